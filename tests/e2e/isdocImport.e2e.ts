// The invoice list's ISDOC import in the real window: the file input gets the
// standard's sample, a PDF that carries one, and a PDF that carries none
// through WebDriver's send-keys; the list then shows what was stored. The
// window runs on a Slovak desktop, whose decimal mark is ",": the documents'
// "351.40" and "0.25" must still be read as written.
import { readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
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

/** The stored totals and lines of an invoice, the lines in their order. */
async function stored(number: string) {
  const [totals] = await select(
    s,
    "SELECT subtotal, vat_amount, total FROM invoices WHERE invoice_number = ?",
    [number],
  );
  const lines = await select(
    s,
    `SELECT quantity, unit_price, line_total FROM invoice_items
     WHERE invoice_id = (SELECT id FROM invoices WHERE invoice_number = ?) ORDER BY sort_order`,
    [number],
  );
  return { totals, lines };
}

test("an ISDOC file and a PDF carrying one become invoices with their clients; the same file twice is read twice", async () => {
  expect(await s.run("return document.querySelector('button.import-isdoc').textContent")).toBe(
    "file_uploadImportovať ISDOC",
  );

  await choose("sample.isdoc");
  await waitForNotice(s, IMPORTED);
  await waitUntil(rows, [["FV-111999/2011", "Ministerstvo financí ČR"]]);
  expect(await s.run("return document.querySelector('input[name=isdoc_file]').value")).toBe("");
  expect(await stored("FV-111999/2011")).toEqual({
    totals: { subtotal: 351.4, vat_amount: 45.18, total: 396.58 },
    lines: [
      // quantity × unit price, which rounds to the document's 107.93
      { quantity: 100, unit_price: 1.0793, line_total: 100 * 1.0793 },
      { quantity: 1000, unit_price: 0.21837, line_total: 218.37 },
      { quantity: 1, unit_price: 25.1, line_total: 25.1 },
    ],
  });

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

test("a quarter of a unit is imported as 0.25 of it", async () => {
  // The sample with its last line sold as a quarter at four times the price: the same amounts.
  const quarter = readFileSync(resolve(standards, "sample.isdoc"), "utf8")
    .replace("<ID>FV-111999/2011</ID>", "<ID>FV-QUARTER</ID>")
    .replace(
      '<InvoicedQuantity unitCode="Ks">1</InvoicedQuantity>',
      '<InvoicedQuantity unitCode="Ks">0.25</InvoicedQuantity>',
    )
    .replace("<UnitPrice>25.1</UnitPrice>", "<UnitPrice>100.4</UnitPrice>")
    .replace(
      "<UnitPriceTaxInclusive>26.355</UnitPriceTaxInclusive>",
      "<UnitPriceTaxInclusive>105.42</UnitPriceTaxInclusive>",
    );
  const file = join(s.home.documents, "quarter.isdoc");
  writeFileSync(file, quarter);
  await choose(file);
  await waitForNotice(s, IMPORTED);
  const { totals, lines } = await stored("FV-QUARTER");
  expect(totals).toEqual({ subtotal: 351.4, vat_amount: 45.18, total: 396.58 });
  expect(lines[2]).toEqual({ quantity: 0.25, unit_price: 100.4, line_total: 25.1 });
});
