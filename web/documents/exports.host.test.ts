// @vitest-environment jsdom
// The exports and the ISDOC import from the page's side, through the real
// documents plugin and real company databases (the window-less harness).
import { File as NodeFile } from "node:buffer";
import { readFileSync } from "node:fs";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync } from "node:zlib";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { createTranslations } from "../shell/i18n";
import { createNotices, type Notices } from "../shell/notify";
import type { AppStorage } from "../storage/storage";
import {
  dumpCompanyDatabase,
  hostPerFile,
  newStorage,
  quietConsole,
} from "../storage/testing/fixtures";
import type { Client, InvoiceItem } from "../storage/types";
import { downloadIsdoc, downloadMarkdown, generateIsdocXml } from "./textExports";
import { EXPORT_ACTIONS, runExport } from "./exportActions";
import {
  findMatchingClient,
  importIsdocFile,
  importIsdocFromXml,
  importIsdocText,
  isPdfFile,
} from "./isdocImport";
import { MAX_FILE_BYTES } from "../lib/files";
import { downloadBlobs } from "../bridge/download";
import { recordDownloads, type Download } from "./testing/downloads";
import { documentClient, documentCompany, documentInvoice } from "./testing/invoiceRecords";

const standards = resolve(dirname(fileURLToPath(import.meta.url)), "../../tests/data/isdoc");
/**
 * An ISDOC document followed by 64 MiB of blanks, deflated to a few dozen KiB,
 * as an attachment: inflating it stops at the limit.
 */
function bombPdf(): Uint8Array {
  const isdoc = Buffer.from(
    '<Invoice xmlns="http://isdoc.cz/namespace/2013"><AccountingCustomerParty><Party/></AccountingCustomerParty></Invoice>',
  );
  const data = deflateSync(Buffer.concat([isdoc, Buffer.alloc(64 * 1024 * 1024, " ")]));
  return Buffer.concat([
    Buffer.from("%PDF-1.7\n1 0 obj\n<< /Type /EmbeddedFile /Filter /FlateDecode >>\nstream\n"),
    data,
    Buffer.from("\nendstream\nendobj\n"),
  ]);
}

/** A chosen file; jsdom's File cannot be read, Node's can. */
const chosenFile = (content: string | Uint8Array, name: string, type = "") =>
  new NodeFile([content], name, { type }) as unknown as File;
const standardFile = (name: string) => chosenFile(readFileSync(resolve(standards, name)), name);

// The host renders PDFs and inflates streams up to their limit; a busy machine needs more than
// the default five seconds for some of these.
vi.setConfig({ testTimeout: 30_000 });

const t = hostPerFile({ install: true });
// Made before the host's bridge is installed, so that declaring its language asks the host nothing.
const translations = createTranslations();
let storage: AppStorage;
let downloads: Download[];

let notify: Notices;
beforeEach(async () => {
  notify = createNotices();
  quietConsole();
  downloads = recordDownloads(() => t.host.calls.length);
  storage = newStorage(t.bridge);
  await storage.initRegistry();
  await storage.initDatabase();
});

describe("exports", () => {
  test("Markdown and ISDOC download under the invoice number", async () => {
    await downloadMarkdown(documentInvoice(), documentCompany());
    await downloadIsdoc(documentInvoice(), documentCompany());
    expect(downloads.map((d) => d.name)).toEqual(["INV-0042.md", "INV-0042.isdoc"]);
    const markdown = await downloads[0].text;
    expect(markdown.split("\n").slice(0, 3)).toEqual([
      "# Faktúra INV-0042",
      "",
      "## Číslo faktúry: INV-0042",
    ]);
    expect(markdown).toContain(
      "| Programovanie (DPH 23%) | 2 | h | 100,00\u00a0€ | 200,00\u00a0€ |",
    );
    const isdoc = await downloads[1].text;
    expect(isdoc).toContain("<Note>R&amp;D &lt;work&gt;</Note>");
    expect(isdoc).toContain("<VariableSymbol>0042</VariableSymbol>");
  });

  test("files saved at once all arrive, each answered with its own path", async () => {
    const downloadsFolder = join(dirname(dirname(t.host.configFolder)), "Downloads");
    const names = ["FA/2025/7.pdf", "FA/2025/7.pdf", "FA/2025/7.pdf", "FV-7/2025.md", "a\\b.isdoc"];
    const paths = await downloadBlobs(
      names.map((fileName, at) => ({ blob: new Blob([`file ${at}`]), fileName })),
    );
    expect(paths.map((path) => basename(path)).sort()).toEqual([
      "FA_2025_7 (1).pdf",
      "FA_2025_7 (2).pdf",
      "FA_2025_7.pdf",
      "FV-7_2025.md",
      "a_b.isdoc",
    ]);
    paths.forEach((path, at) => {
      expect(dirname(path)).toBe(downloadsFolder);
      expect(readFileSync(path, "utf8")).toBe(`file ${at}`);
    });
  });

  test("the export card's notices: the export's name and the place, or the error", async () => {
    const success = vi.spyOn(notify, "success").mockReturnValue("id");
    const error = vi.spyOn(notify, "error").mockReturnValue("id");
    const action = (id: string) => EXPORT_ACTIONS.find((a) => a.id === id)!;
    const busy: boolean[] = [];
    const run = (id: string, currency = "EUR") =>
      runExport(
        action(id),
        documentInvoice({ currency }),
        documentCompany(),
        notify,
        translations.t,
        (b) => busy.push(b),
      );
    await run("markdown");
    await run("isdoc");
    await run("markdown", "€");
    expect(busy).toEqual([true, false, true, false, true, false]);
    const saved = translations.t("common.save");
    expect(success.mock.calls).toEqual([
      [`${translations.t("invoice.exportMarkdown")} ${saved}`],
      [`${translations.t("invoice.exportIsdoc")} ${saved}`],
    ]);
    expect(error.mock.calls).toEqual([["Invalid currency code: €"]]);
    expect(console.error).toHaveBeenCalledWith("Failed to export Markdown:", expect.any(Error));
    expect(downloads.map((d) => d.name)).toEqual(["INV-0042.md", "INV-0042.isdoc"]);
  });
});

describe("ISDOC import", () => {
  const stored = async (id: number) => {
    const invoice = await storage.getInvoiceWithItems(id);
    if (!invoice) throw new Error(`invoice ${id} is not stored`);
    return invoice;
  };

  test("the standard's sample and the real PDF import with the values their files hold", async () => {
    const fromXml = await stored(await importIsdocFile(standardFile("sample.isdoc"), storage));
    expect(fromXml).toMatchObject({
      invoice_number: "FV-111999/2011",
      issue_date: "2013-02-28",
      // The bank transfer still due, not the cash receipt of an advance listed first.
      due_date: "2013-03-13",
      delivery_date: "2013-02-28",
      payment_method: "Bank transfer",
      currency: "CZK",
      subtotal: 351.4,
      // The VAT of the whole invoice, not of what is left after the deducted advances; the
      // advances pay it all, so it is stored paid.
      vat_amount: 45.18,
      total: 396.58,
      status: "paid",
      original_isdoc: readFileSync(resolve(standards, "sample.isdoc"), "utf8"),
      client: { name: "Ministerstvo financí ČR", ico: "00006947", address: "Letenská 15" },
    });
    expect(
      fromXml.items.map((i) => [i.description, i.quantity, i.line_total, i.sort_order]),
    ).toEqual([
      // Where quantity × unit price rounds to the line amount, the line total is that product, as
      // the program stores the lines it makes (here 107.92999999999999).
      ["Kapesník papírový NAPPAX NP458", 100, 100 * 1.0793, 1],
      ["Papír barevný XERTEC 120g/L", 1000, 218.37, 2],
      ["Služba ve zvláštní sazbě, ekologická přeprava", 1, 25.1, 3],
    ]);
    expect(JSON.parse(fromXml.isdoc_meta ?? "")).toMatchObject({
      document: { uuid: "7B4C5BE0-288C-11D2-8E62-004095452B84", tax_point_date: "2013-02-28" },
      references: { additional: [] },
      settlement: { already_claimed_tax_inclusive_amount: 368.97, payable_amount: 0 },
    });

    const fromPdf = await stored(
      await importIsdocFile(standardFile("invoice-with-isdoc.pdf"), storage),
    );
    expect(fromPdf).toMatchObject({
      invoice_number: "FV-1/2021",
      due_date: "2021-04-15",
      payment_method: "Bank transfer",
      currency: "CZK",
      total: 6655,
      client: { name: "Odběratel 1", ico: "11122233" },
    });
    expect(fromPdf.status).toBe("sent");
    expect(fromPdf.original_isdoc).toContain("<ID>FV-1/2021</ID>");
    expect(fromPdf.items).toHaveLength(13);
  });

  test("export and import give back the invoice, delivery date included", async () => {
    const clientId = await storage.createClient(documentClient({ name: "Iný názov" }));
    const original = documentInvoice({ client: documentClient({ id: clientId }) });
    const xml = await generateIsdocXml(original, documentCompany());
    const back = await stored(await importIsdocText(xml, storage));
    expect(back.client_id).toBe(clientId); // matched by IČO although the names differ
    for (const key of [
      "invoice_number",
      "issue_date",
      "due_date",
      "delivery_date",
      "currency",
      "subtotal",
      "vat_amount",
      "total",
      "notes",
    ] as const) {
      expect(back[key], key).toEqual(original[key]);
    }
    expect(back.payment_method).toBe("Bank transfer");
    // Everything of an item but its ids.
    const lines = (items: InvoiceItem[]) =>
      items.map(({ id: _id, invoice_id: _of, ...rest }) => rest);
    expect(lines(back.items)).toEqual(lines(original.items));
    expect(await storage.getClients()).toHaveLength(1);
  });

  test("a refused invoice leaves no new client behind", async () => {
    await importIsdocFile(standardFile("sample.isdoc"), storage);
    const before = await dumpCompanyDatabase(t.raw, "company_1.db");
    const sameNumber = readFileSync(resolve(standards, "sample.isdoc"), "utf8")
      .replaceAll("Ministerstvo financí ČR", "Another customer")
      .replaceAll("00006947", "99999999");
    await expect(importIsdocText(sameNumber, storage)).rejects.toThrow(/already exists/);
    expect(await dumpCompanyDatabase(t.raw, "company_1.db")).toEqual(before);
  });

  test("the same file imported twice is refused with the number it holds", async () => {
    const xml = readFileSync(resolve(standards, "sample.isdoc"), "utf8");
    const first = await stored(await importIsdocText(xml, storage));
    const before = await dumpCompanyDatabase(t.raw, "company_1.db");
    for (const again of [
      () => importIsdocText(xml, storage),
      () => importIsdocFile(standardFile("sample.isdoc"), storage),
    ]) {
      await expect(again()).rejects.toThrow(
        new Error(`An invoice with the number ${first.invoice_number} already exists.`),
      );
    }
    expect(await dumpCompanyDatabase(t.raw, "company_1.db")).toEqual(before);
  });

  test.each([
    ["not XML", "hello", "text/plain", "Not an ISDOC Invoice document"],
    [
      "truncated",
      "<Invoice xmlns='http://isdoc.cz/namespace/2013'><ID>1</ID><Accounting",
      "",
      "Not an ISDOC Invoice document",
    ],
    ["no customer", "<Invoice><ID>1</ID></Invoice>", "", "ISDOC missing AccountingCustomerParty"],
    [
      "bad date",
      "<Invoice><IssueDate>2025-13-01</IssueDate><AccountingCustomerParty><Party/></AccountingCustomerParty></Invoice>",
      "",
      'Invalid ISDOC IssueDate: "2025-13-01" is not a YYYY-MM-DD date',
    ],
    [
      "PDF without ISDOC",
      readFileSync(resolve(standards, "pdf-without-isdoc.pdf")),
      "application/pdf",
      "No embedded ISDOC found in the selected PDF.",
    ],
    [
      "cut PDF",
      readFileSync(resolve(standards, "invoice-with-isdoc.pdf")).subarray(0, 20_000),
      "application/pdf",
      "No embedded ISDOC found in the selected PDF.",
    ],
    [
      "a decompression bomb",
      bombPdf(),
      "application/pdf",
      "No embedded ISDOC found in the selected PDF.",
    ],
  ])(
    "%s is refused with a clear message and nothing stored",
    async (_name, content, type, message) => {
      const before = await dumpCompanyDatabase(t.raw, "company_1.db");
      const file = chosenFile(content, type === "application/pdf" ? "bad.pdf" : "bad.isdoc", type);
      await expect(importIsdocFile(file, storage)).rejects.toThrow(message);
      expect(await dumpCompanyDatabase(t.raw, "company_1.db")).toEqual(before);
    },
  );

  test("a file over 50 MiB is refused before it is read", async () => {
    const huge = {
      size: MAX_FILE_BYTES + 1,
      text: () => Promise.reject(new Error("read")),
    } as unknown as Blob;
    const calls = t.host.calls.length;
    await expect(importIsdocFromXml(huge, storage)).rejects.toThrow(
      "The selected file is larger than 50 MiB.",
    );
    expect(t.host.calls.length).toBe(calls);
  });
});

describe("client matching and the PDF path", () => {
  const client = (id: number, name: string, ico: string | null) =>
    documentClient({ id, name, ico });
  const clients: Client[] = [
    client(1, "Alfa s.r.o.", null),
    client(2, "Beta a.s.", "11111111"),
    client(3, "Gama", "22222222"),
  ];
  test.each([
    { name: "IČO, name differs", customer: { name: "Other", ico: " 22222222 " }, want: 3 },
    { name: "name, case and blanks", customer: { name: "  ALFA S.R.O. ", ico: null }, want: 1 },
    {
      name: "name with IČO on one side",
      customer: { name: "alfa s.r.o.", ico: "33333333" },
      want: 1,
    },
    {
      name: "name, both IČOs differ",
      customer: { name: "Beta a.s.", ico: "33333333" },
      want: undefined,
    },
    { name: "first in order wins", customer: { name: "Alfa s.r.o.", ico: "22222222" }, want: 1 },
    { name: "nothing", customer: { name: "Delta", ico: null }, want: undefined },
  ])("$name", ({ customer, want }) => {
    expect(findMatchingClient(clients, customer)?.id).toBe(want);
  });

  test.each([
    ["a.pdf", "", true],
    ["A.PDF", "", true],
    ["a.bin", "application/pdf", true],
    ["a.isdoc", "", false],
    ["a.xml", "text/xml", false],
  ])("%s of type '%s' goes to the PDF path: %s", (name, type, want) => {
    expect(isPdfFile({ name, type })).toBe(want);
  });
});
