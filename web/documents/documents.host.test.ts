// @vitest-environment jsdom
// Every document command from the page's side through the real documents
// plugin (the window-less bridge harness): the page's own functions, the real
// command names and argument keys, so a drift between page and host fails here.
import { existsSync } from "node:fs";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { recordDownloads, type Download } from "./testing/downloads";
import { hostFixture } from "../bridge/testing/hostFixture";
import { createNotices, type Notices } from "../shell/notify";
import type { Company, InvoiceWithItems } from "../storage/types";
import { readHostFile, resolveTempDirectory, writeHostFile } from "../bridge/hostFiles";
import { companyRecord } from "../storage/testing/records";
import { buildInvoicePreviewUrl } from "./pdf";
import { downloadDocx, downloadDocxAndPdf, generateDocx } from "./docx";

const company = (over: Partial<Record<keyof Company, unknown>> = {}): Company =>
  companyRecord({ interface_language: "en", pdf_layout: "modern", qr_code_type: null, ...over });

const invoice = {
  id: 7,
  invoice_number: "INV-25-007",
  issue_date: "2025-03-01",
  due_date: "2025-03-15",
  currency: "EUR",
  subtotal: 100,
  vat_amount: 23,
  total: 123,
  items: [{ description: "Work", quantity: 1, unit: "h", unit_price: 100, vat_rate: 23 }],
  client: { name: "Client a.s." },
} as unknown as InvoiceWithItems;

const decoded = (dataUrl: string) => Buffer.from(dataUrl.slice(dataUrl.indexOf(",") + 1), "base64");

const t = hostFixture({ install: true });
let errorNotice: ReturnType<typeof vi.spyOn>;

let notify: Notices;
beforeEach(() => {
  notify = createNotices();
  vi.restoreAllMocks();
  errorNotice = vi.spyOn(notify, "error").mockReturnValue("id");
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

describe("render_pdf", () => {
  test("renders the PDF with the company's QR picture in the chosen layout and language", async () => {
    const pdf = decoded(await buildInvoicePreviewUrl(invoice, company(), notify));
    expect(pdf.subarray(0, 5).toString()).toBe("%PDF-");
    expect(pdf.includes("/Subtype /Image")).toBe(true);
    expect(errorNotice).not.toHaveBeenCalled();
  });

  test("a QR the host cannot draw is reported once and the PDF comes without it", async () => {
    const before = t.host.calls.length;
    const pdf = decoded(
      await buildInvoicePreviewUrl(
        invoice,
        company({ qr_code_type: "epc069-12", swift: "" }),
        notify,
      ),
    );
    expect(pdf.subarray(0, 5).toString()).toBe("%PDF-");
    expect(pdf.includes("/Subtype /Image")).toBe(false);
    expect(errorNotice.mock.calls).toEqual([
      ["Failed to generate EPC QR QR code. Preview will continue without it."],
    ]);
    // One round trip: the renderer draws the QR itself.
    expect(t.host.calls.slice(before).map((c) => c.cmd)).toEqual(["plugin:documents|render_pdf"]);
  });

  test("an invoice with nothing left to pay comes without a code, and the notice says why", async () => {
    const shown = vi.spyOn(notify, "show").mockReturnValue("id");
    const credit = { ...invoice, subtotal: -100, vat_amount: -23, total: -123 };
    const pdf = decoded(await buildInvoicePreviewUrl(credit, company(), notify));
    expect(pdf.subarray(0, 5).toString()).toBe("%PDF-");
    expect(pdf.includes("/Subtype /Image")).toBe(false);
    expect(shown.mock.calls).toEqual([
      [
        "The invoice has nothing left to pay, so it carries no Pay by Square QR code. Preview will continue without it.",
      ],
    ]);
    expect(errorNotice).not.toHaveBeenCalled();
  });
});

describe("render_docx and the DOCX plus PDF export", () => {
  let downloads: Download[];

  beforeEach(() => {
    downloads = recordDownloads(() => t.host.calls.length);
  });

  const bytesOf = (download: Download) => Promise.resolve(Buffer.from(download.bytes));

  // The entries are stored uncompressed, so the document's text stands in the file as it is.
  async function downloadedDocx(over: Partial<Record<keyof Company, unknown>>, number?: string) {
    const before = downloads.length;
    await downloadDocx(
      { ...invoice, invoice_number: number ?? invoice.invoice_number },
      company(over),
      notify,
    );
    expect(downloads.slice(before).map((d) => d.name)).toEqual([`${number ?? "INV-25-007"}.docx`]);
    return bytesOf(downloads[before]);
  }

  test("fills the default template with the QR picture", async () => {
    const docx = await downloadedDocx({});
    expect(docx.subarray(0, 2).toString()).toBe("PK");
    expect(docx.includes("INV-25-007")).toBe(true);
    expect(docx.includes("word/media/image_generated_1.png")).toBe(true);
    expect(errorNotice).not.toHaveBeenCalled();
  });

  test("fills the company's own template, or the default with a notice when it cannot be read", async () => {
    const folder = await resolveTempDirectory();
    // A filled document holds no tags: as a template it gives itself back, so its invoice
    // number shows which template was used.
    const own = `${folder}/own-template.docx`;
    await writeHostFile(own, new Uint8Array(await downloadedDocx({})));
    const fromOwn = await downloadedDocx({ template_path: own }, "OTHER-1");
    expect(fromOwn.includes("INV-25-007")).toBe(true);
    expect(fromOwn.includes("OTHER-1")).toBe(false);

    // The template travels as the request's bytes; the records beside them as JSON arguments,
    // which go ahead of the bytes in the body, never in a header: an invoice of thousands of
    // items is far more than a header may hold.
    const sent = vi.spyOn(t.host.bridge, "invoke");
    const items = Array.from({ length: 3000 }, (_, i) => ({
      ...invoice.items[0],
      description: `Položka č. ${i}`,
    }));
    const before = downloads.length;
    await downloadDocx(
      { ...invoice, invoice_number: "OTHER-3", items },
      company({ template_path: own, name: "Ťažká s.r.o." }),
      notify,
    );
    expect(downloads.slice(before).map((d) => d.name)).toEqual(["OTHER-3.docx"]);
    const rendering = sent.mock.calls.filter(([cmd]) => cmd === "plugin:documents|render_docx");
    const [, body, options] = rendering[rendering.length - 1];
    expect(body).toBeInstanceOf(Uint8Array);
    expect(options?.headers).toBeUndefined();
    const records = options?.args as { company: { name: string }; invoice: { items: unknown[] } };
    expect(records.company.name).toBe("Ťažká s.r.o.");
    expect(records.invoice.items).toHaveLength(3000);
    expect(JSON.stringify(records).length).toBeGreaterThan(64 * 1024);
    sent.mockRestore();

    const shown = vi.spyOn(notify, "show").mockReturnValue("id");
    for (const missing of [`${folder}/vanished.docx`, "/etc/hostname"]) {
      const warning = `The template ${missing} could not be read. The default template was used instead.`;
      const before = downloads.length;
      // The download answers the warning for the export card to show in place of its success.
      await expect(
        downloadDocx(
          { ...invoice, invoice_number: "OTHER-2" },
          company({ template_path: missing }),
          notify,
        ),
      ).resolves.toEqual({ warning });
      expect((await bytesOf(downloads[before])).includes("OTHER-2")).toBe(true);
      expect(shown).not.toHaveBeenCalled();
      // The e-mail's attachment has no one to answer it to, so it shows the warning itself.
      await generateDocx(invoice, company({ template_path: missing }), notify);
      expect(shown).toHaveBeenCalledWith(warning, { duration: 6000 });
      shown.mockClear();
    }
  });

  test("a template that is no Word document fails with the reader's text and downloads nothing", async () => {
    const folder = await resolveTempDirectory();
    const broken = `${folder}/broken.docx`;
    await writeHostFile(broken, new TextEncoder().encode("not a zip"));
    await expect(downloadDocx(invoice, company({ template_path: broken }), notify)).rejects.toThrow(
      "Failed to generate DOCX file: The template cannot be read as a ZIP file: Not a zip archive",
    );
    expect(downloads).toEqual([]);
  });

  test("converts with LibreOffice, downloads both under the number and cleans the temporary folder", async () => {
    const number = "../INV 7";
    const before = t.host.calls.length;
    await downloadDocxAndPdf({ ...invoice, invoice_number: number }, company(), notify);
    expect(downloads.map((d) => d.name)).toEqual(["../INV 7.docx", "../INV 7.pdf"]);
    expect((await bytesOf(downloads[1])).subarray(0, 5).toString()).toBe("%PDF-");
    // Written under a name that stays in the folder, converted there, and removed afterwards.
    const folder = await resolveTempDirectory();
    const docxPath = `${folder}/___INV 7.docx`;
    expect(t.host.calls.slice(before).find((c) => c.cmd === "convert_docx_to_pdf")?.args).toEqual({
      docxPath,
      outputDir: folder,
    });
    for (const path of [docxPath, `${folder}/___INV 7.pdf`]) {
      // The reason after the path is the system's text, in the desktop's language.
      await expect(readHostFile(path)).rejects.toMatch(`failed to read ${path}: `);
      expect(existsSync(path)).toBe(false);
    }
  }, 120_000);
});
