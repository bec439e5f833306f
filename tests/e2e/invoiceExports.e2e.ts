// The invoice detail page's export card and e-mail dialog in the real window:
// the five downloads land in the test HOME's Downloads under the invoice
// number (DOCX+PDF through the real LibreOffice, with the default template and
// with a user's own), failures show their notice, and the e-mail hand-off
// downloads the chosen files and gives the mail program, a recording mailto:
// handler, exactly the expected URI. The window runs on a Slovak desktop, whose
// decimal mark is ",": the ISDOC keeps a fractional item's decimals as written.
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { clickByText, notices, openInvoiceDetail, sql, waitForNotice, waitUntil } from "./lib/page";
import { startSession, waitForBrand, type Session } from "./lib/session";

const COMPANY = "Moja firma s.r.o.";
const SAVED = ': Uložené v "Stiahnuté"';
/** The URI of the hand-off for INV-0042, every part percent-encoded. */
const MAILTO =
  "mailto:novak%2Bfaktury@example.sk?subject=Invoice%20INV-0042&body=" +
  "Dear%20Nov%C3%A1k%20%26%20syn%2C%0A%0APlease%20find%20attached%20invoice%20INV-0042.%0A%0A" +
  "Invoice%20Details%3A%0A-%20Invoice%20Number%3A%20INV-0042%0A-%20Issue%20Date%3A%202025-03-01" +
  "%0A-%20Due%20Date%3A%202025-03-15%0A-%20Total%20Amount%3A%20298.5%20EUR%0A%0A" +
  "Best%20regards%2C%0AMoja%20firma%20s.r.o.";

describe("export card and e-mail dialog", () => {
  let s: Session;

  beforeAll(async () => {
    s = await startSession();
    await waitForBrand(s, "My Company");
    await sql(
      s,
      "UPDATE company SET name = ?, ico = ?, dic = ?, iban = ?, swift = ?, address = ?, city = ? WHERE id = 1",
      [
        COMPANY,
        "12345678",
        "2023456789",
        "SK3112000000198742637541",
        "TATRSKBX",
        "Hlavná 12",
      ].concat(["Bratislava"]),
    );
    await sql(s, "INSERT INTO clients (name, email, ico) VALUES (?, ?, ?), (?, NULL, ?)", [
      ...["Novák & syn", "novak+faktury@example.sk", "87654321"],
      ...["Bez pošty s.r.o.", "11223344"],
    ]);
    const insertInvoice = `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date,
        currency, subtotal, vat_amount, total, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'sent')`;
    await sql(
      s,
      insertInvoice,
      ["INV-0042", 1, "2025-03-01", "2025-03-15", "EUR", 250, 48.5].concat([298.5]),
    );
    await sql(s, insertInvoice, ["INV-0043", 2, "2025-03-02", "2025-03-16", "EUR", 100, 23, 123]);
    // As a damaged backup might leave it: the Markdown export refuses the currency.
    await sql(s, insertInvoice, ["ODD-1", 2, "2025-03-03", "2025-03-17", "€", 10, 0, 10]);
    const insertItem = `INSERT INTO invoice_items (invoice_id, description, quantity, unit,
        unit_price, vat_rate, line_total, sort_order) VALUES (?, ?, ?, ?, ?, ?, ?, 0)`;
    await sql(s, insertItem, [1, "Programovanie", 2.5, "h", 100, 23, 250]);
    await sql(s, insertItem, [2, "Konzultácia", 1, "h", 100, 23, 100]);
    await sql(s, insertItem, [3, "Drobnosť", 1, "ks", 10, 0, 10]);
    await sql(s, insertInvoice, ["FA/2025/7", 2, "2025-03-04", "2025-03-18", "EUR", 100, 23, 123]);
    await sql(s, insertItem, [4, "Servis", 1, "h", 100, 23, 100]);
    // A quarter of an hour at a price with five decimals: 0.25 x 15.18435 = 3.80 and 23 % VAT.
    await sql(s, insertInvoice, [
      "INV-0044",
      1,
      "2025-03-05",
      "2025-03-19",
      "EUR",
      3.8,
      0.87,
      4.67,
    ]);
    await sql(s, insertItem, [5, "Konzultácia", 0.25, "h", 15.18435, 23, 3.8]);
    await s.reload();
    await waitForBrand(s, COMPANY);
  });
  afterAll(async () => {
    await s?.stop();
  });
  beforeEach(() => {
    for (const file of readdirSync(s.home.downloads)) rmSync(join(s.home.downloads, file));
  });

  const downloads = () => readdirSync(s.home.downloads).sort();
  const downloaded = (name: string) => readFileSync(join(s.home.downloads, name));
  /** The export button's label, and "(disabled)" after it while it is. */
  const exportButton = (id: string) =>
    s.run<string>(
      "const b = document.querySelector('.invoice-export-card button.export-' + args[0]); return b.textContent + (b.disabled ? ' (disabled)' : '');",
      id,
    );
  const click = (selector: string) => s.run("document.querySelector(args[0]).click()", selector);

  const openDetail = (number: string) => openInvoiceDetail(s, number);

  test("each export downloads its files under the invoice number with its notice", async () => {
    await openDetail("INV-0043");
    expect(
      await s.run<string[]>(
        "return Array.from(document.querySelectorAll('.invoice-export-card button')).map(b => b.textContent)",
      ),
    ).toEqual([
      "picture_as_pdfPDF",
      "descriptionDOCX",
      "file_copyDOCX+PDF",
      "codeMarkdown",
      "receipt_longISDOC",
      "emailOdoslať e-mailom",
    ]);
    // Each icon is a glyph of the bundled font: a name it lacks is drawn as a word.
    const iconWidths = await s.run<number[]>(
      "return Array.from(document.querySelectorAll('.invoice-export-card button i')).map(i => i.getBoundingClientRect().width)",
    );
    for (const width of iconWidths) expect(width).toBeLessThan(30);

    // LibreOffice takes seconds; meanwhile the window paints the busy button.
    await click(".invoice-export-card button.export-docxPdf");
    await waitUntil(() => exportButton("docxPdf"), "file_copyExportovanie... (disabled)");
    const done = `Exportovať DOCX + PDF ${SAVED}`;
    await waitUntil(async () => (await notices(s)).includes(done), true, 120_000);
    expect(await exportButton("docxPdf")).toBe("file_copyDOCX+PDF");
    await waitUntil(downloads, ["INV-0043.docx", "INV-0043.pdf"], 60_000);
    expect(downloaded("INV-0043.docx").subarray(0, 2).toString()).toBe("PK");
    expect(downloaded("INV-0043.pdf").subarray(0, 5).toString()).toBe("%PDF-");
    for (const file of downloads()) rmSync(join(s.home.downloads, file));

    const others: [string, string][] = [
      ["pdf", "Exportovať PDF"],
      ["docx", "Exportovať DOCX"],
      ["markdown", "Exportovať Markdown"],
      ["isdoc", "Exportovať ISDOC"],
    ];
    for (const [id, name] of others) {
      await click(`.invoice-export-card button.export-${id}`);
      await waitForNotice(s, `${name} ${SAVED}`);
    }
    await waitUntil(downloads, ["INV-0043.docx", "INV-0043.isdoc", "INV-0043.md", "INV-0043.pdf"]);
    expect(downloaded("INV-0043.pdf").subarray(0, 5).toString()).toBe("%PDF-");
    expect(downloaded("INV-0043.docx").subarray(0, 2).toString()).toBe("PK");
    expect(downloaded("INV-0043.md").toString()).toContain("# Faktúra INV-0043");
    expect(downloaded("INV-0043.isdoc").toString()).toContain("<ID>INV-0043</ID>");
    expect((await notices(s)).filter((n) => !n.endsWith(SAVED))).toEqual([]);

    // No e-mail address: the button is off and the note says why.
    expect(await s.run("return document.querySelector('button.send-email').disabled")).toBe(true);
    expect(
      await s.run(
        "return document.querySelector('.invoice-export-card .no-client-email').textContent",
      ),
    ).toBe("Klient nemá nastavený email");
  });

  test("five exports started together all arrive, each notice once its files are there", async () => {
    await openDetail("FA/2025/7");
    // The notices of the test before must not count as this one's.
    await waitUntil(() => notices(s), [], 30_000);
    await s.run(
      "for (const id of ['pdf', 'docx', 'docxPdf', 'markdown', 'isdoc']) document.querySelector('.invoice-export-card button.export-' + id).click()",
    );
    // A notice shows only once the host has written its files, so whenever one is seen
    // they are already in Downloads.
    const needs: [string, string[]][] = [
      ["Exportovať PDF", [".pdf"]],
      ["Exportovať DOCX", [".docx"]],
      ["Exportovať DOCX + PDF", [".docx", ".pdf"]],
      ["Exportovať Markdown", [".md"]],
      ["Exportovať ISDOC", [".isdoc"]],
    ];
    const seen = new Set<string>();
    await waitUntil(
      async () => {
        const shown = await notices(s);
        const files = downloads();
        for (const [name, endings] of needs) {
          if (!shown.includes(`${name} ${SAVED}`)) continue;
          seen.add(name);
          for (const ending of endings) expect(files.some((f) => f.endsWith(ending))).toBe(true);
        }
        expect(shown.filter((n) => !n.endsWith(SAVED))).toEqual([]);
        return seen.size;
      },
      5,
      120_000,
    );
    expect(downloads()).toEqual([
      "FA_2025_7 (1).docx",
      "FA_2025_7 (1).pdf",
      "FA_2025_7.docx",
      "FA_2025_7.isdoc",
      "FA_2025_7.md",
      "FA_2025_7.pdf",
    ]);
    expect(downloaded("FA_2025_7.md").toString()).toContain("# Faktúra FA/2025/7");
    expect(downloaded("FA_2025_7.isdoc").toString()).toContain("<ID>FA/2025/7</ID>");
  });

  test("the ISDOC of a fractional item keeps its quantity's and prices' decimals", async () => {
    await openDetail("INV-0044");
    await click(".invoice-export-card button.export-isdoc");
    await waitForNotice(s, `Exportovať ISDOC ${SAVED}`);
    await waitUntil(downloads, ["INV-0044.isdoc"]);
    const xml = downloaded("INV-0044.isdoc").toString();
    const values = (element: string) =>
      [...xml.matchAll(new RegExp(`<${element}(?: [^>]*)?>([^<]*)</${element}>`, "g"))].map(
        (m) => m[1],
      );
    expect(
      Object.fromEntries(
        [
          "InvoicedQuantity",
          "UnitPrice",
          "UnitPriceTaxInclusive",
          "LineExtensionAmount",
          "TaxExclusiveAmount",
          "PayableAmount",
        ].map((element) => [element, values(element)]),
      ),
    ).toEqual({
      InvoicedQuantity: ["0.25"],
      UnitPrice: ["15.18435"],
      // 15.18435 x 1.23, to the decimals the price and the rate give it
      UnitPriceTaxInclusive: ["18.6767505"],
      LineExtensionAmount: ["3.80"],
      TaxExclusiveAmount: ["3.80"],
      PayableAmount: ["4.67"],
    });
  });

  test("DOCX+PDF with the user's own Word template", async () => {
    // The user's template: a Word document with a picture of its own, here the
    // DOCX the default template made for INV-0043 (it holds no placeholders).
    await openDetail("INV-0043");
    await click(".invoice-export-card button.export-docx");
    await waitForNotice(s, `Exportovať DOCX ${SAVED}`);
    await waitUntil(downloads, ["INV-0043.docx"]);
    const template = join(s.home.documents, "moja šablóna.docx");
    copyFileSync(join(s.home.downloads, "INV-0043.docx"), template);
    rmSync(join(s.home.downloads, "INV-0043.docx"));
    await sql(s, "UPDATE company SET template_path = ? WHERE id = 1", [template]);
    await s.reload();
    await waitForBrand(s, COMPANY);

    await openDetail("INV-0042");
    await click(".invoice-export-card button.export-docxPdf");
    const done = `Exportovať DOCX + PDF ${SAVED}`;
    await waitUntil(async () => (await notices(s)).includes(done), true, 120_000);
    await waitUntil(downloads, ["INV-0042.docx", "INV-0042.pdf"], 60_000);
    const pdf = join(s.home.downloads, "INV-0042.pdf");
    expect(execFileSync("pdftotext", [pdf, "-"]).toString()).toContain("INV-0043");
    // The template's own picture, inside its package, prints.
    const pictures = execFileSync("pdfimages", ["-list", pdf]).toString().trim().split("\n");
    expect(pictures.length - 2).toBeGreaterThan(0);
    await sql(s, "UPDATE company SET template_path = NULL WHERE id = 1");
    await s.reload();
    await waitForBrand(s, COMPANY);
  });

  test("failures: the error's message, and the default template's warning in place of success", async () => {
    await openDetail("ODD-1");
    await click(".invoice-export-card button.export-markdown");
    await waitForNotice(s, "Invalid currency code: €");

    const template = join(s.home.documents, "vanished.docx");
    await sql(s, "UPDATE company SET template_path = ? WHERE id = 1", [template]);
    await s.reload();
    await waitForBrand(s, COMPANY);
    await openDetail("INV-0043");
    await click(".invoice-export-card button.export-docx");
    await waitForNotice(
      s,
      `The template ${template} could not be read. The default template was used instead.`,
    );
    await waitUntil(downloads, ["INV-0043.docx"]);
    expect(await notices(s)).not.toContain(`Exportovať DOCX ${SAVED}`);
    await sql(s, "UPDATE company SET template_path = NULL WHERE id = 1");
    await s.reload();
    await waitForBrand(s, COMPANY);
  });

  test("the e-mail dialog keeps its choice, downloads the chosen files and opens the mailto: URI", async () => {
    await openDetail("INV-0042");
    const dialogOpen = () => s.run<boolean>("return !!document.querySelector('.email-dialog')");
    const boxes = () =>
      s.run<boolean[]>(
        "return ['includePDF', 'includeDOCX', 'includeISDOC'].map(n => document.querySelector('input[name=' + n + ']').checked)",
      );
    const sendDisabled = () =>
      s.run<boolean>("return document.querySelector('button.send-email-now').disabled");

    await click("button.send-email");
    expect(await boxes()).toEqual([true, false, false]);
    expect(
      await s.run("return document.querySelector('.email-dialog .grey-text').textContent"),
    ).toBe("Odberateľ: Novák & synEmail: novak+faktury@example.sk");
    await click("input[name=includePDF]");
    expect(await sendDisabled()).toBe(true);
    await click("button.cancel-email");
    expect(await dialogOpen()).toBe(false);
    await click("button.send-email");
    expect(await boxes()).toEqual([false, false, false]);
    expect(await sendDisabled()).toBe(true);

    await click("input[name=includePDF]");
    await click("input[name=includeDOCX]");
    await click("input[name=includeISDOC]");
    expect(await sendDisabled()).toBe(false);
    await click("button.send-email-now");
    await waitForNotice(s, "Email pripravený");
    expect(await dialogOpen()).toBe(false);
    await waitUntil(downloads, ["INV-0042.docx", "INV-0042.isdoc", "INV-0042.pdf"]);
    await waitUntil(
      async () => (existsSync(s.home.mailed) ? readFileSync(s.home.mailed, "utf8") : ""),
      `${MAILTO}\n`,
    );
    await clickByText(s, "Odoslať e-mailom", ".invoice-export-card");
    expect(await boxes()).toEqual([true, true, true]);
  });
});
