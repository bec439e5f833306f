// Clients in the real window: create, edit and delete through the pages, the
// messages under the fields, the refused delete of a client with invoices, and
// the register lookup against a stub of the service on loopback.
import { By, Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startLookupStub, type LookupStub } from "../../web/lib/lookup/testing/lookupStub";
import * as page from "./lib/page";
import { makeHome, startSession, waitForBrand, type Session } from "./lib/session";

const DB = "sqlite:company_1.db";

describe("clients", () => {
  let s: Session;
  let stub: LookupStub | undefined;

  beforeAll(async () => {
    stub = await startLookupStub();
    const home = makeHome();
    home.env.QUILLORA_LOOKUP_ORIGIN = stub.origin;
    s = await startSession(home);
    await waitForBrand(s, "My Company");
  });
  afterAll(async () => {
    await s?.stop();
    stub?.close();
  });

  const field = (name: string) =>
    s.driver.findElement(By.css(`#client-form input[name="${name}"]`));
  /** Replaces a field's text by typing, as a user would (clear() bypasses React). */
  async function typeInto(name: string, text: string) {
    const input = await field(name);
    await input.sendKeys(Key.chord(Key.CONTROL, "a"));
    await input.sendKeys(Key.BACK_SPACE);
    await input.sendKeys(text);
  }
  const valueOf = (name: string) =>
    s.run<string>(
      "return document.querySelector(`#client-form input[name=${args[0]}]`).value",
      name,
    );
  const messageUnder = (name: string) =>
    s.run<string | null>(
      "return document.querySelector(`#client-form input[name=${args[0]}]`).closest('.input-field').querySelector('.helper-text')?.textContent ?? null",
      name,
    );
  const heading = () => page.heading(s);
  /** Clicks the first button under `scope` whose text holds `text`. */
  const clickButton = (text: string, scope = "main") =>
    s.run(
      "Array.from(document.querySelectorAll(args[1] + ' button')).find(b => b.textContent.includes(args[0])).click()",
      text,
      scope,
    );
  const waitForNotice = (text: string) => page.waitForNotice(s, text);
  const waitForHeading = (text: string) => page.waitForHeading(s, text);
  async function openClients() {
    await s.run(
      "Array.from(document.querySelectorAll('#nav-mobile a')).find(a => a.textContent.trim() === 'Klienti').click()",
    );
    await waitForHeading("Klienti");
  }
  const rows = () =>
    s.run<string[][]>(
      "return Array.from(document.querySelectorAll('main tbody tr')).map(r => Array.from(r.cells).slice(0, 4).map(c => c.textContent))",
    );
  const dialogOpen = () => s.run<boolean>("return !!document.querySelector('[role=dialog]')");

  test("messages under the fields, a register lookup fills the form, the client is created", async () => {
    await openClients();
    await clickButton("Pridať klienta");
    await waitForHeading("Pridať klienta");

    await field("ico").sendKeys("123", Key.TAB);
    expect(await messageUnder("ico")).toBe("IČO must be 8 digits");
    await field("phone").sendKeys("12/34", Key.TAB);
    expect(await messageUnder("phone")).toBe("Phone can only contain digits, spaces, +, -, (, )");
    await clickButton("Uložiť");
    expect(await messageUnder("name")).toBe("Client name is required");
    expect(await s.run("return document.activeElement.name")).toBe("name");

    await typeInto("ico", "CZ 2707 4358");
    await clickButton("Vyhľadať IČO");
    await waitForNotice("Údaje doplnené z registra.");
    expect(
      await Promise.all(
        ["ico", "name", "address", "city", "postal_code", "country", "dic", "ic_dph"].map(valueOf),
      ),
    ).toEqual([
      "27074358",
      "Firma s.r.o.",
      "Na Poříčí 1041",
      "Praha",
      "11000",
      "Czech Republic",
      "CZ27074358",
      "CZ27074358",
    ]);

    await typeInto("phone", "+420 123 456 789");
    await clickButton("Uložiť");
    await waitForNotice("Client created successfully");
    await waitForHeading("Nástenka");
    await openClients();
    expect(await rows()).toEqual([["Firma s.r.o.", "-", "+420 123 456 789", "27074358"]]);
  });

  test("an existing client is edited from its row", async () => {
    await s.run("document.querySelector('main tbody tr td').click()");
    await waitForHeading("Upraviť klienta");
    await s.driver.wait(async () => (await valueOf("name")) === "Firma s.r.o.", 10_000);
    await typeInto("name", "Firma a.s.");
    await clickButton("Uložiť");
    await waitForNotice("Client updated successfully");
    await waitForHeading("Nástenka");
    await openClients();
    expect((await rows()).map((row) => row[0])).toEqual(["Firma a.s."]);
  });

  test("a client with invoices is not deleted; without them it is", async () => {
    const insert = await s.invoke("plugin:sql|execute", {
      db: DB,
      query:
        "INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, subtotal, vat_amount, total) " +
        "VALUES ('INV-0001', (SELECT MIN(id) FROM clients), '2025-01-01', '2025-01-15', 0, 0, 0)",
      values: [],
    });
    expect(insert.err, String(insert.err)).toBeUndefined();

    await s.run("document.querySelector('main tbody tr td:last-child button:last-child').click()");
    expect(await dialogOpen()).toBe(true);
    expect(await heading()).toBe("Klienti");
    await clickButton("Vymazať", "[role=dialog]");
    await waitForNotice("Klienta nie je možné vymazať, pretože má faktúry.");
    expect(await dialogOpen()).toBe(true);
    await s.run("document.querySelector('[role=dialog] a.modal-close').click()");
    expect(await dialogOpen()).toBe(false);
    expect(await rows()).toHaveLength(1);

    const removed = await s.invoke("plugin:sql|execute", {
      db: DB,
      query: "DELETE FROM invoices",
      values: [],
    });
    expect(removed.err, String(removed.err)).toBeUndefined();
    await s.run("document.querySelector('main tbody tr td:last-child button:last-child').click()");
    await clickButton("Vymazať", "[role=dialog]");
    await waitForNotice("Client deleted successfully");
    expect(await dialogOpen()).toBe(false);
    expect(await rows()).toEqual([]);
  });

  test("a message that goes at the press of Uložiť moves nothing: the one click saves", async () => {
    await clickButton("Pridať klienta");
    await waitForHeading("Pridať klienta");
    await field("name").sendKeys("Tlačidlo s.r.o.");
    await field("ico").sendKeys("1234567", Key.TAB);
    expect(await messageUnder("ico")).toBe("IČO must be 8 digits");
    await typeInto("ico", "12345678");

    // The press takes the focus from the field: its message goes before the button comes up.
    const save = await s.driver.findElement(By.css("main button[type=submit][form=client-form]"));
    const { pressed, released } = await page.pressThenRelease(s, save, () =>
      s.driver.wait(async () => (await messageUnder("ico")) === null, 10_000),
    );
    expect(released).toEqual(pressed);
    await waitForNotice("Client created successfully");
    await openClients();
    expect(await rows()).toEqual([["Tlačidlo s.r.o.", "-", "-", "12345678"]]);
  });
});
