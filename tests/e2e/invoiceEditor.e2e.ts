// The invoice editor in the real window over a real company database: new
// invoices of a Slovak and a Czech company, rows, live totals, the checks,
// saving with the next number, editing, copying, a refused number, a double
// click, Enter in a field, and imported values and figures that must survive
// a save.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { openCopy, openEditor, waitForForm } from "./lib/editor";
import * as page from "./lib/page";
import { captureScreen, inkAndPaper, type Area } from "./lib/screen";
import { startSession, waitForBrand, type Session } from "./lib/session";

const NBSP = "\u00a0";
const DB = "sqlite:company_1.db";
const HOSTILE = '<img src=x onerror="document.title=1"><b>Poznámka</b>';

/** A local calendar day as a date field holds it. */
function day(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

describe("the invoice editor", () => {
  let s: Session;

  async function sql(query: string, values: unknown[] = []) {
    const r = await s.invoke("plugin:sql|execute", { db: DB, query, values });
    expect(r.err, `${query}: ${String(r.err)}`).toBeUndefined();
    return r.ok as [number, number];
  }
  async function select<T = Record<string, unknown>>(query: string, values: unknown[] = []) {
    const r = await s.invoke("plugin:sql|select", { db: DB, query, values });
    expect(r.err, `${query}: ${String(r.err)}`).toBeUndefined();
    return r.ok as T[];
  }
  const counter = async () =>
    (await select<{ n: number }>("SELECT next_invoice_number AS n FROM company"))[0].n;

  /** Inserts an invoice with items as an import or a restore could leave it. */
  async function insertInvoice(
    header: Record<string, unknown>,
    items: Record<string, unknown>[],
  ): Promise<number> {
    const row = {
      client_id: 1,
      issue_date: "2025-03-01",
      due_date: "2025-03-15",
      subtotal: 0,
      vat_amount: 0,
      total: 0,
      ...header,
    };
    const keys = Object.keys(row);
    const [, id] = await sql(
      `INSERT INTO invoices (${keys.join(", ")}) VALUES (${keys.map(() => "?").join(", ")})`,
      Object.values(row),
    );
    await s.run(
      `for (const item of args[2]) await window.__QUILLORA__.invoke("plugin:sql|execute", {
         db: args[0],
         query: "INSERT INTO invoice_items (invoice_id, description, quantity, unit, unit_price, vat_rate, line_total, sort_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
         values: [args[1], item.description ?? "Item", item.quantity ?? 1, item.unit === undefined ? "ks" : item.unit,
                  item.unit_price ?? 10, item.vat_rate ?? 23, item.line_total ?? 0, item.sort_order ?? 0] });`,
      DB,
      id,
      items,
    );
    return id;
  }

  const heading = () => page.heading(s);
  const notices = () => page.notices(s);
  const waitForNotice = (text: string) => page.waitForNotice(s, text);
  const waitForHeading = (text: string) => page.waitForHeading(s, text);
  /** Waits until earlier notices are gone, so that a notice waited for is a new one. */
  async function noNotices() {
    await s.driver.wait(async () => (await notices()).length === 0, 15_000);
  }

  const field = (name: string) => s.driver.findElement(By.css(`#invoice-form [name="${name}"]`));
  /** Replaces a field's text by typing, as a user would. */
  async function typeInto(name: string, text: string) {
    const input = await field(name);
    await input.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
    if (text !== "") await input.sendKeys(text);
  }
  const valueOf = (name: string) =>
    s.run<string>("return document.querySelector(`#invoice-form [name='${args[0]}']`).value", name);
  /** The choices a select offers and the text it shows now. */
  const selectView = (name: string) =>
    s.run<{ offered: string[]; shown: string }>(
      `const select = document.querySelector("#invoice-form [name='" + args[0] + "']");
       return { offered: Array.from(select.options).filter(o => !o.hidden).map(o => o.textContent),
                shown: select.selectedOptions[0]?.textContent ?? "" };`,
      name,
    );
  async function pick(name: string, optionText: string) {
    const options = await (await field(name)).findElements(By.css("option"));
    for (const option of options) {
      if ((await option.getText()) === optionText) return option.click();
    }
    throw new Error(`no option ${optionText} in ${name}`);
  }
  const messageUnder = (name: string) =>
    s.run<string | null>(
      "return document.querySelector(`#invoice-form [name='${args[0]}']`).parentElement.querySelector('.helper-text')?.textContent ?? null",
      name,
    );
  const rowCount = () =>
    s.run<number>("return document.querySelectorAll('#invoice-form tbody tr').length");
  const lineTotals = () =>
    s.run<string[]>(
      "return Array.from(document.querySelectorAll('#invoice-form tbody td.right-align')).map(td => td.textContent)",
    );
  const totals = () =>
    s.run<string[]>(
      "return Array.from(document.querySelectorAll('#invoice-form .invoice-totals > *')).map(e => e.textContent)",
    );
  /** The first button of the page whose text holds `text`. */
  async function button(text: string) {
    const buttons = await s.driver.findElements(By.css("main button"));
    for (const b of buttons) if ((await b.getAttribute("textContent")).includes(text)) return b;
    throw new Error(`no button ${text}`);
  }
  const deleteButtons = () => s.driver.findElements(By.css("#invoice-form tbody button"));
  const saveButton = () =>
    s.driver.findElement(By.css('button[type="submit"][form="invoice-form"]'));
  const save = async () => (await saveButton()).click();

  beforeAll(async () => {
    s = await startSession();
    await waitForBrand(s, "My Company");
    await sql("INSERT INTO clients (name) VALUES ('Alfa s.r.o.'), (?)", ["<b>Beta</b> a.s."]);
    await s.reload();
    await waitForBrand(s, "My Company");
  });
  afterAll(async () => {
    await s?.stop();
  });

  test("a new invoice of a Slovak company: defaults, rows, live totals, checks, saved as INV-0001", async () => {
    const now = new Date();
    await openEditor(s);
    await waitForForm(s);
    expect(await heading()).toBe("Nová faktúra");
    expect(await valueOf("issue_date")).toBe(day(now));
    expect(await valueOf("due_date")).toBe(day(new Date(now.getTime() + 336 * 3600 * 1000)));
    expect(await valueOf("delivery_date")).toBe("");
    expect(await selectView("client_id")).toEqual({
      offered: ["<b>Beta</b> a.s.", "Alfa s.r.o."],
      shown: "<b>Beta</b> a.s.",
    });
    expect((await selectView("payment_method")).shown).toBe("Bankový prevod");
    expect(await selectView("items.0.vat_rate")).toEqual({
      offered: ["0%", "5%", "19%", "23%"],
      shown: "23%",
    });
    expect(await rowCount()).toBe(1);
    expect(await totals()).toEqual([
      `Základ dane: 0,00${NBSP}€`,
      `DPH 23%: 0,00${NBSP}€`,
      `Spolu: 0,00${NBSP}€`,
    ]);

    // Rows come and go without a submit.
    expect(await (await deleteButtons())[0].isEnabled()).toBe(false);
    await (await button("Pridať položku")).click();
    await (await button("Pridať položku")).click();
    expect(await rowCount()).toBe(3);
    await (await deleteButtons())[1].click();
    await (await deleteButtons())[0].click();
    expect(await rowCount()).toBe(1);
    expect(await (await deleteButtons())[0].isEnabled()).toBe(false);
    expect(await heading()).toBe("Nová faktúra");
    expect(await notices()).toEqual([]);

    await typeInto("items.0.quantity", "0.5");
    await typeInto("items.0.unit_price", "2.01");
    expect(await lineTotals()).toEqual([`1,00${NBSP}€`]);
    expect(await totals()).toEqual([
      `Základ dane: 1,00${NBSP}€`,
      `DPH 23%: 0,23${NBSP}€`,
      `Spolu: 1,24${NBSP}€`,
    ]);

    // Amounts as the program prints them: a decimal comma, blanks between thousands.
    await typeInto("items.0.quantity", "1,5");
    await typeInto("items.0.unit_price", `1${NBSP}000,50`);
    expect(await lineTotals()).toEqual([`1${NBSP}500,75${NBSP}€`]);
    expect(await totals()).toEqual([
      `Základ dane: 1${NBSP}500,75${NBSP}€`,
      `DPH 23%: 345,17${NBSP}€`,
      `Spolu: 1${NBSP}845,92${NBSP}€`,
    ]);

    // What is no number, or has a third decimal, gets a message in the
    // interface language, and the figures count it as 0.
    await typeInto("items.0.quantity", "0,125");
    await typeInto("items.0.unit_price", "1,2,3");
    await save();
    expect(await messageUnder("items.0.quantity")).toBe("Najviac dve desatinné miesta");
    expect(await messageUnder("items.0.unit_price")).toBe(
      "Zadajte číslo, napríklad 12,50 alebo 1 000",
    );
    expect(await totals()).toEqual([
      `Základ dane: 0,00${NBSP}€`,
      `DPH 23%: 0,00${NBSP}€`,
      `Spolu: 0,00${NBSP}€`,
    ]);

    await typeInto("items.0.quantity", "0");
    await save();
    expect(await messageUnder("items.0.description")).toBe("Description is required");
    expect(await messageUnder("items.0.quantity")).toBe("Quantity must be greater than 0");
    expect(await s.run("return document.activeElement.name")).toBe("items.0.description");
    await typeInto("items.0.quantity", "3");
    expect(await messageUnder("items.0.quantity")).toBeNull();

    await typeInto("items.0.description", "Konzultácie");
    await typeInto("items.0.unit_price", "0.1");
    await typeInto("notes", HOSTILE);
    await save();
    await waitForNotice("Invoice created successfully");
    await waitForHeading("Nástenka");
    expect(
      await s.run<string[]>(
        "return Array.from(document.querySelectorAll('main tbody tr td:first-child')).map(td => td.textContent)",
      ),
    ).toEqual(["INV-0001"]);
    expect(await s.run("return document.title")).not.toBe("1");

    expect(await select("SELECT * FROM invoices")).toEqual([
      expect.objectContaining({
        invoice_number: "INV-0001",
        client_id: 2,
        issue_date: day(now),
        delivery_date: null,
        payment_date: null,
        payment_method: "bank_transfer",
        currency: "EUR",
        subtotal: 0.3,
        vat_amount: 0.07,
        total: 0.37,
        notes: HOSTILE,
        status: "draft",
      }),
    ]);
    expect(
      await select(
        "SELECT description, quantity, unit, unit_price, vat_rate, line_total, sort_order FROM invoice_items",
      ),
    ).toEqual([
      {
        description: "Konzultácie",
        quantity: 3,
        unit: "ks",
        unit_price: 0.1,
        vat_rate: 23,
        line_total: 3 * 0.1,
        sort_order: 0,
      },
    ]);
    expect(await counter()).toBe(2);
  });

  test("editing keeps the number and the payment date", async () => {
    await noNotices();
    await sql("UPDATE invoices SET status = 'paid', payment_date = '2026-01-10'");
    const [{ id }] = await select<{ id: number }>("SELECT id FROM invoices");
    await openEditor(s, id);
    await waitForForm(s);
    expect(await heading()).toBe("Upraviť faktúru");
    expect(await valueOf("notes")).toBe(HOSTILE);
    await s.driver.findElement(By.xpath("//form//label[span='Odoslané']/span")).click();
    await typeInto("notes", "Upravené");
    await save();
    await waitForNotice("Invoice updated successfully");
    await waitForHeading("Nástenka");
    expect(
      await select("SELECT invoice_number, status, payment_date, notes FROM invoices"),
    ).toEqual([
      { invoice_number: "INV-0001", status: "sent", payment_date: "2026-01-10", notes: "Upravené" },
    ]);
    expect(await counter()).toBe(2);
  });

  test("a copy takes today's dates and a new number; the source stays", async () => {
    await noNotices();
    await sql("UPDATE invoices SET delivery_date = '2026-01-02'");
    const [source] = await select<{ id: number }>("SELECT * FROM invoices");
    const sourceItems = await select("SELECT * FROM invoice_items");
    const now = new Date();
    await openCopy(s, source.id);
    await waitForForm(s);
    expect(await heading()).toBe("Nová faktúra");
    expect(await valueOf("issue_date")).toBe(day(now));
    expect(await valueOf("delivery_date")).toBe("");
    expect(await valueOf("notes")).toBe("Upravené");
    expect(await valueOf("items.0.description")).toBe("Konzultácie");
    expect(
      await s.run("return document.querySelector('#invoice-form [name=status]:checked').value"),
    ).toBe("draft");
    await save();
    await waitForNotice("Invoice created successfully");
    await waitForHeading("Nástenka");

    const [copy] = await select("SELECT * FROM invoices WHERE id != ?", [source.id]);
    expect(copy).toMatchObject({
      invoice_number: "INV-0002",
      status: "draft",
      delivery_date: null,
      payment_date: null,
      notes: "Upravené",
    });
    expect(await select("SELECT * FROM invoices WHERE id = ?", [source.id])).toEqual([source]);
    expect(await select("SELECT * FROM invoice_items WHERE invoice_id = ?", [source.id])).toEqual(
      sourceItems,
    );

    // The copy slot was emptied: the next editor is a new invoice.
    await openEditor(s);
    await waitForForm(s);
    expect(await valueOf("notes")).toBe("");
  });

  test("a number an imported invoice holds is passed over: the save takes the next one", async () => {
    await noNotices();
    await insertInvoice({ invoice_number: "INV-0003" }, [{}]);
    await openEditor(s);
    await waitForForm(s);
    await typeInto("items.0.description", "Druhý pokus");
    await save();
    await waitForNotice("Invoice created successfully");
    await waitForHeading("Nástenka");
    expect(
      await select(
        "SELECT invoice_number FROM invoices WHERE invoice_number LIKE 'INV-000%' ORDER BY id",
      ),
    ).toEqual([
      { invoice_number: "INV-0001" },
      { invoice_number: "INV-0002" },
      { invoice_number: "INV-0003" },
      { invoice_number: "INV-0004" },
    ]);
    expect(await counter()).toBe(5);
  });

  test("a double click saves one invoice and takes one number", async () => {
    await noNotices();
    const before = (await select("SELECT id FROM invoices")).length;
    await openEditor(s);
    await waitForForm(s);
    await typeInto("items.0.description", "Jedna");
    // A pointer action does not scroll: the button is brought into the window first.
    const save = await saveButton();
    await s.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", save);
    await s.driver.actions().doubleClick(save).perform();
    await waitForNotice("Invoice created successfully");
    await waitForHeading("Nástenka");
    expect(await select("SELECT id FROM invoices")).toHaveLength(before + 1);
    expect(await counter()).toBe(6);
  });

  test("an imported invoice with prices of more decimals saves without a message, its figures as stored", async () => {
    await noNotices();
    // 261 × 1602.195 is 418172.895, which the document states as 418172.90;
    // its subtotal is the sum of its lines, a cent above the program's 418391.26.
    const id = await insertInvoice(
      {
        invoice_number: "ISDOC-2",
        currency: "CZK",
        payment_method: "bank_transfer",
        notes: "Dovoz",
        subtotal: 418391.27,
        vat_amount: 87862.17,
        total: 506253.44,
        original_isdoc: "<Invoice/>",
        isdoc_meta: '{"documentType":1}',
      },
      [
        {
          description: "Služby",
          quantity: 261,
          unit_price: 1602.195,
          vat_rate: 21,
          line_total: 418172.9,
        },
        {
          description: "Materiál",
          quantity: 1000,
          unit_price: 0.21837,
          vat_rate: 21,
          line_total: 218.37,
          sort_order: 1,
        },
      ],
    );
    const header = "SELECT * FROM invoices WHERE id = ?";
    const items =
      "SELECT description, quantity, unit, unit_price, vat_rate, line_total, sort_order FROM invoice_items WHERE invoice_id = ? ORDER BY sort_order";
    const [storedHeader, storedItems] = [await select(header, [id]), await select(items, [id])];
    await openEditor(s, id);
    await waitForForm(s);
    expect(await valueOf("items.0.unit_price")).toBe(`1${NBSP}602,195`);
    expect(await valueOf("items.1.unit_price")).toBe("0,21837");
    await save();
    await waitForNotice("Invoice updated successfully");
    await waitForHeading("Nástenka");
    expect(await select(header, [id])).toEqual(storedHeader);
    expect(await select(items, [id])).toEqual(storedItems);
  });

  test("an imported payment method and VAT rate are kept on save; a NULL unit shows empty", async () => {
    await noNotices();
    const id = await insertInvoice({ invoice_number: "ISDOC-1", payment_method: "Bank transfer" }, [
      { description: "Dovoz", vat_rate: 15, unit: null },
    ]);
    await openEditor(s, id);
    await waitForForm(s);
    expect(await selectView("payment_method")).toEqual({
      offered: ["Bankový prevod", "Hotovosť", "Platobná karta"],
      shown: "Bank transfer",
    });
    expect(await selectView("items.0.vat_rate")).toEqual({
      offered: ["0%", "5%", "19%", "23%"],
      shown: "15%",
    });
    expect(await valueOf("items.0.unit")).toBe("");
    expect(await s.run("return document.getElementById('invoice-form').textContent")).not.toContain(
      "null",
    );
    await save();
    await waitForNotice("Invoice updated successfully");
    await waitForHeading("Nástenka");
    expect(
      await select(
        "SELECT i.invoice_number, i.payment_method, t.vat_rate FROM invoices i JOIN invoice_items t ON t.invoice_id = i.id WHERE i.id = ?",
        [id],
      ),
    ).toEqual([{ invoice_number: "ISDOC-1", payment_method: "Bank transfer", vat_rate: 15 }]);

    // Another choice replaces them.
    await noNotices();
    await openEditor(s, id);
    await waitForForm(s);
    await pick("payment_method", "Hotovosť");
    await pick("items.0.vat_rate", "5%");
    await save();
    await waitForNotice("Invoice updated successfully");
    expect(
      await select(
        "SELECT i.payment_method, t.vat_rate FROM invoices i JOIN invoice_items t ON t.invoice_id = i.id WHERE i.id = ?",
        [id],
      ),
    ).toEqual([{ payment_method: "cash", vat_rate: 5 }]);
  });

  test("odd stored values and thousands of items open; the save still checks them", async () => {
    await noNotices();
    const id = await insertInvoice(
      { invoice_number: "ODD-1", issue_date: "2025-02-30", currency: "EURO", notes: HOSTILE },
      [{ description: "Záporné", quantity: -1 }],
    );
    await sql(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1999)
       INSERT INTO invoice_items (invoice_id, description, quantity, unit, unit_price, vat_rate, line_total, sort_order)
       SELECT ?, 'Riadok ' || i, 1, 'ks', 10, 23, 10, i FROM n`,
      [id],
    );
    const stored = await select("SELECT * FROM invoices WHERE id = ?", [id]);
    await openEditor(s, id);
    await waitForForm(s);
    // The item rows are drawn as they are scrolled to: a few first, every one at the end.
    expect(await rowCount()).toBeLessThan(2000);
    for (let i = 0; i < 40 && (await rowCount()) < 2000; i++) {
      await s.run("window.scrollTo(0, document.body.scrollHeight)");
      await new Promise((r) => setTimeout(r, 200));
    }
    expect(await rowCount()).toBe(2000);
    expect(await valueOf("issue_date")).toBe("");
    expect(await valueOf("notes")).toBe(HOSTILE);
    expect((await totals()).at(-1)).toBe(`Spolu: 24${NBSP}575,40${NBSP}EURO`);
    await save();
    await page.waitUntil(() => messageUnder("issue_date"), "Issue date is required");
    expect(await messageUnder("items.0.quantity")).toBe("Quantity must be greater than 0");
    expect(await heading()).toBe("Upraviť faktúru");
    expect(await select("SELECT * FROM invoices WHERE id = ?", [id])).toEqual(stored);
  });

  test("a new invoice of a Czech company: Czech rates and crowns", async () => {
    await sql("UPDATE company SET locale = 'cz'");
    await s.reload();
    await waitForBrand(s, "My Company");
    await openEditor(s);
    await waitForForm(s);
    expect(await heading()).toBe("Nová faktura");
    expect(await selectView("items.0.vat_rate")).toEqual({
      offered: ["0%", "12%", "21%"],
      shown: "21%",
    });
    await typeInto("items.0.description", "Služby");
    await typeInto("items.0.unit_price", "1000");
    expect(await totals()).toEqual([
      `Základ daně: 1${NBSP}000,00${NBSP}Kč`,
      `DPH 21%: 210,00${NBSP}Kč`,
      `Celkem: 1${NBSP}210,00${NBSP}Kč`,
    ]);
    await (await saveButton()).click();
    await waitForNotice("Invoice created successfully");
    expect(
      await select("SELECT currency, total FROM invoices WHERE invoice_number = 'INV-0006'"),
    ).toEqual([{ currency: "CZK", total: 1210 }]);
  });

  test("an empty date field looks empty, and an empty delivery date stays empty to the detail page and the PDF", async () => {
    await sql("UPDATE company SET locale = 'sk'");
    await s.reload();
    await waitForBrand(s, "My Company");
    await openEditor(s);
    await waitForForm(s);
    /** The share of dark pixels the display shows inside a field: its text. */
    async function inkIn(name: string): Promise<number> {
      const window = await s.driver.manage().window().getRect();
      const r = await s.run<Area>(
        "const r = document.querySelector(`#invoice-form [name='${args[0]}']`).getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };",
        name,
      );
      const area = {
        x: Math.round(window.x + r.x),
        y: Math.round(window.y + r.y),
        width: Math.round(r.width),
        height: Math.round(r.height) - 2, // not the underline
      };
      return inkAndPaper(captureScreen(), area).ink;
    }
    const inked = async (name: string) => (await inkIn(name)) > 0.01;

    // The web view fills an empty date field with today's date; none of it may show.
    await page.waitUntil(() => inked("issue_date"), true);
    expect(await valueOf("delivery_date")).toBe("");
    expect(await inked("delivery_date")).toBe(false);

    // A cleared issue date looks empty under its message.
    const issue = await field("issue_date");
    await issue.click();
    const { BACK_SPACE, ARROW_RIGHT } = Key;
    await issue.sendKeys(BACK_SPACE, ARROW_RIGHT, BACK_SPACE, ARROW_RIGHT, BACK_SPACE);
    expect(await valueOf("issue_date")).toBe("");
    await save();
    await page.waitUntil(() => messageUnder("issue_date"), "Issue date is required");
    await page.waitUntil(() => inked("issue_date"), false);

    // A fresh form, saved with its empty delivery date.
    await openEditor(s);
    await waitForForm(s);
    await typeInto("items.0.description", "Prázdny dátum");
    await typeInto("items.0.unit_price", "10");
    await save();
    await waitForNotice("Invoice created successfully");
    const [saved] = await select<{
      invoice_number: string;
      issue_date: string;
      delivery_date: null;
    }>("SELECT invoice_number, issue_date, delivery_date FROM invoices ORDER BY id DESC LIMIT 1");
    expect(saved).toEqual({
      invoice_number: expect.any(String),
      issue_date: day(new Date()),
      delivery_date: null,
    });

    // The detail page shows the issue date under the delivery label, not today's.
    await page.openInvoiceDetail(s, saved.invoice_number);
    const blocks = await s.run<string[][]>(
      "return Array.from(document.querySelectorAll('.invoice-date-block')).map(b => Array.from(b.querySelectorAll('p')).map(p => p.textContent))",
    );
    expect(blocks[2]).toEqual(["Dátum dodania", blocks[0][1]]);

    // Bold text is drawn with a bold face: wider than the same text at the regular weight.
    const widths = await s.run<number[]>(
      `const strong = document.querySelector('.invoice-information-card strong');
       const plain = document.createElement('span');
       plain.textContent = strong.textContent;
       strong.after(plain);
       const widths = [strong.getBoundingClientRect().width, plain.getBoundingClientRect().width];
       plain.remove();
       return widths;`,
    );
    expect(widths[0]).toBeGreaterThan(widths[1] * 1.03);

    // The classic PDF has no delivery row for an invoice without a delivery date.
    await s.run("document.querySelector('.invoice-export-card button.export-pdf').click()");
    const pdf = join(s.home.downloads, `${saved.invoice_number.replace(/\//g, "_")}.pdf`);
    await page.waitUntil(async () => existsSync(pdf), true, 60_000);
    const text = execFileSync("pdftotext", [pdf, "-"]).toString();
    expect(text).toContain("Dátum vystavenia");
    expect(text).not.toContain("Dátum zd. plnenia");
  });

  test("Enter in a single-line field saves nothing; the save button saves once", async () => {
    await noNotices();
    const before = await select("SELECT id FROM invoices");
    const number = await counter();
    await openEditor(s);
    await waitForForm(s);
    await typeInto("items.0.description", "Bez Enteru");
    // Had an Enter saved, the page would have left the form for the dashboard
    // with the values typed so far. (The last test: the number it takes is
    // one the tests above do not count on.)
    for (const [name, text] of [
      ["items.0.quantity", "2"],
      ["items.0.unit", "h"],
      ["items.0.unit_price", "15"],
      ["notes", "Po Enteri"],
      ["issue_date", ""],
    ]) {
      if (text !== "") await typeInto(name, text);
      await (await field(name)).sendKeys(Key.ENTER);
    }
    expect(await heading()).toBe("Nová faktúra");
    expect(await notices()).toEqual([]);
    await save();
    await waitForNotice("Invoice created successfully");
    await waitForHeading("Nástenka");
    const added = await select<{ id: number; notes: string }>(
      "SELECT id, notes FROM invoices ORDER BY id",
    );
    expect(added).toHaveLength(before.length + 1);
    expect(added.at(-1)?.notes).toBe("Po Enteri");
    expect(
      await select("SELECT quantity, unit, unit_price FROM invoice_items WHERE invoice_id = ?", [
        added.at(-1)?.id,
      ]),
    ).toEqual([{ quantity: 2, unit: "h", unit_price: 15 }]);
    expect(await counter()).toBe(number + 1);
  });
});
