// The invoice list's ISDOC import in the real window: the file input gets the
// standard's sample, a PDF that carries one, and a PDF that carries none
// through WebDriver's send-keys; the list then shows what was stored.
import { resolve } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, expect, test } from "vitest";
import {
  notices,
  openFromBar,
  select,
  sql,
  tableRows,
  waitForHeading,
  waitForNotice,
  waitUntil,
} from "./lib/page";
import { repoRoot, startSession, waitForBrand, type Session } from "./lib/session";

const standards = resolve(repoRoot, "tests/data/isdoc");
const IMPORTED = "Importovať ISDOC Úspešne";

let s: Session;
beforeAll(async () => {
  s = await startSession();
  await waitForBrand(s, "My Company");
  await openFromBar(s, "Faktúry");
  await waitForHeading(s, "Faktúry");
});
afterAll(async () => {
  await s?.stop();
});

const rows = () => tableRows(s, 2);
/**
 * Gives the file input a file, once the notices of the last one are gone (the
 * pointer leaves them first, since they stay while it is over them).
 */
async function choose(file: string): Promise<void> {
  await s.driver.actions().move({ x: 5, y: 850 }).perform();
  await waitUntil(() => notices(s), []);
  await s.driver.findElement(By.css("input[name=isdoc_file]")).sendKeys(resolve(standards, file));
}

const count = async (table: string) =>
  (await select<{ n: number }>(s, `SELECT count(*) AS n FROM ${table}`))[0].n;

test("an ISDOC file and a PDF carrying one become invoices with their clients; the same file twice is read twice", async () => {
  expect(await s.run("return document.querySelector('button.import-isdoc').textContent")).toBe(
    "file_uploadImportovať ISDOC",
  );

  await choose("sample.isdoc");
  await waitForNotice(s, IMPORTED);
  await waitUntil(rows, [["FV-111999/2011", "Ministerstvo financí ČR"]]);
  expect(await s.run("return document.querySelector('input[name=isdoc_file]').value")).toBe("");

  // The same file again is read again: its invoice number is taken now, so the
  // database refuses it, the notice names the number, and neither the invoice
  // nor a second client is stored.
  await choose("sample.isdoc");
  await waitForNotice(s, "An invoice with the number FV-111999/2011 already exists.");
  expect([await count("invoices"), await count("clients")]).toEqual([1, 1]);
  // Once the first one is gone, the same file imports again.
  await sql(s, "DELETE FROM invoices");
  await choose("sample.isdoc");
  await waitForNotice(s, IMPORTED);

  await choose("invoice-with-isdoc.pdf");
  await waitForNotice(s, IMPORTED);
  await waitUntil(async () => (await rows()).length, 2);
  expect((await rows()).sort()).toEqual([
    ["FV-1/2021", "Odběratel 1"],
    ["FV-111999/2011", "Ministerstvo financí ČR"],
  ]);
  // The third import found the client the first one created.
  expect(await select(s, "SELECT name FROM clients ORDER BY id")).toEqual([
    { name: "Ministerstvo financí ČR" },
    { name: "Odběratel 1" },
  ]);
});

test("a PDF without an embedded ISDOC document is refused and stores nothing", async () => {
  await choose("pdf-without-isdoc.pdf");
  await waitForNotice(s, "No embedded ISDOC found in the selected PDF.");
  expect([await count("invoices"), await count("clients")]).toEqual([2, 2]);
  expect((await rows()).length).toBe(2);
  expect(await s.run("return document.querySelector('button.import-isdoc').disabled")).toBe(false);
});
