// @vitest-environment jsdom
// The page side of invoice PDFs and the payment QR failures the renderer
// reports, against a fake bridge that records what the host is asked and
// answers like the documents plugin (documents.host.test.ts sends the same
// calls to the real plugin).
import { afterEach, beforeEach, describe, expect, test, vi, type Mock } from "vitest";
import { createNotices, type Notices } from "../shell/notify";
import type { InvoiceWithItems } from "../storage/types";
import { companyRecord } from "../storage/testing/records";
import { buildInvoicePreviewUrl, exportInvoicePdf, renderInvoicePdf } from "./pdf";
import { pdfLayouts } from "../lib/pdfLayouts";
import { QR_FAILURE_TAILS, QR_NOTHING_TO_PAY } from "./paymentQr";

const PDF_BYTES = [0x25, 0x50, 0x44, 0x46, 0x2d, 0xff, 0x00];

const company = companyRecord;

const invoice = {
  id: 7,
  invoice_number: "INV-25-007",
  total: 120,
  currency: "EUR",
  items: [],
} as unknown as InvoiceWithItems;

let invoke: Mock;
let pdfAnswer: () => Promise<unknown>;
let errorNotice: ReturnType<typeof vi.spyOn>;
let warn: ReturnType<typeof vi.spyOn>;
let consoleError: ReturnType<typeof vi.spyOn>;
let downloads: string[];

const callsOf = (cmd: string) =>
  invoke.mock.calls.filter((c) => c[0] === cmd).map((c) => c[1] as Record<string, unknown>);

let notify: Notices;
beforeEach(() => {
  notify = createNotices();
  pdfAnswer = () => Promise.resolve({ bytes: new Uint8Array(PDF_BYTES).buffer, meta: {} });
  invoke = vi.fn((cmd: string, _args?: unknown, options?: { headers: { name: string } }) => {
    if (cmd === "plugin:documents|render_pdf") return pdfAnswer();
    if (cmd === "plugin:fs|save_download") {
      downloads.push(decodeURIComponent(options?.headers.name ?? ""));
      return Promise.resolve("/home/u/Downloads/saved");
    }
    return Promise.reject(`Command ${cmd} not found`);
  });
  window.__QUILLORA__ = { invoke };
  errorNotice = vi.spyOn(notify, "error").mockReturnValue("id");
  vi.spyOn(notify, "success").mockReturnValue("id");
  warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
  consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
  downloads = [];
});

afterEach(() => {
  vi.restoreAllMocks();
  delete window.__QUILLORA__;
});

describe("the kind a renderer's QR failure is reported for", () => {
  beforeEach(() => {
    pdfAnswer = () =>
      Promise.resolve({ bytes: new ArrayBuffer(1), meta: { qrFailure: "Failed to generate" } });
  });

  test("a kind no builder knows raises nothing", async () => {
    await exportInvoicePdf(invoice, company({ qr_code_type: "swiss-qr" }), notify);
    expect(errorNotice).not.toHaveBeenCalled();
    expect(downloads).toEqual(["INV-25-007.pdf"]);
  });

  test("a Czech company without a stored kind has QR Platba", async () => {
    await exportInvoicePdf(invoice, company({ qr_code_type: null, locale: "cz" }), notify);
    expect(errorNotice.mock.calls).toEqual([
      ["Failed to generate QR Platba QR code. The PDF will be generated without it."],
    ]);
  });
});

describe("a failed QR is reported with the caller's tail and the document goes on", () => {
  beforeEach(() => {
    // render_pdf draws the PDF without the picture and says why.
    pdfAnswer = () =>
      Promise.resolve({
        bytes: new Uint8Array(PDF_BYTES).buffer,
        meta: { qrFailure: "Failed to generate Pay-by-Square QR code" },
      });
  });

  test.each([
    {
      caller: "PDF download",
      run: () => exportInvoicePdf(invoice, company(), notify),
      text: "Failed to generate Pay by Square QR code. The PDF will be generated without it.",
    },
    {
      caller: "PDF preview",
      run: () => buildInvoicePreviewUrl(invoice, company(), notify),
      text: "Failed to generate Pay by Square QR code. Preview will continue without it.",
    },
    {
      caller: "e-mail attachment (QR Platba)",
      run: () =>
        renderInvoicePdf(
          invoice,
          company({ qr_code_type: "qr-platba" }),
          notify,
          undefined,
          QR_FAILURE_TAILS.emailAttachment,
        ),
      text: "Failed to generate QR Platba QR code. The email attachments will not contain one.",
    },
  ])("$caller", async ({ run, text }) => {
    await run();
    expect(errorNotice.mock.calls).toEqual([[text]]);
    expect(warn).toHaveBeenCalledWith(
      "QR code generation failed, continuing without QR code:",
      expect.any(Error),
    );
    expect(consoleError).toHaveBeenCalledWith(
      expect.stringMatching(/^Failed to generate .*:$/),
      "Failed to generate Pay-by-Square QR code",
    );
  });

  test.each([
    { caller: "PDF download", run: () => exportInvoicePdf(invoice, company(), notify) },
    { caller: "PDF preview", run: () => buildInvoicePreviewUrl(invoice, company(), notify) },
  ])("the $caller takes the QR from the renderer in one call", async ({ run }) => {
    await run();
    expect(callsOf("plugin:documents|payment_qr")).toEqual([]);
    expect(callsOf("plugin:documents|render_pdf")).toHaveLength(1);
  });

  test("the builder's error carries its fixed text, and its console line names the cause", async () => {
    await exportInvoicePdf(invoice, company({ qr_code_type: "epc069-12" }), notify);
    expect((warn.mock.calls[0]?.[1] as Error).message).toBe("Failed to generate EPC QR code");
    expect(consoleError).toHaveBeenCalledWith(
      "Failed to generate EPC QR code:",
      "Failed to generate Pay-by-Square QR code",
    );
  });
});

describe("an invoice with nothing left to pay carries no code, and the user is told why", () => {
  let shown: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    shown = vi.spyOn(notify, "show").mockReturnValue("id");
    // render_pdf draws no picture for a settled or credit invoice and gives the builder's cause.
    pdfAnswer = () =>
      Promise.resolve({
        bytes: new Uint8Array(PDF_BYTES).buffer,
        meta: { qrFailure: "Failed to generate QR Platba", qrFailureCause: QR_NOTHING_TO_PAY },
      });
  });

  test.each([
    {
      caller: "PDF download",
      run: () => exportInvoicePdf(invoice, company({ qr_code_type: "qr-platba" }), notify),
      text: "The invoice has nothing left to pay, so it carries no QR Platba QR code. The PDF will be generated without it.",
    },
    {
      caller: "PDF preview",
      run: () => buildInvoicePreviewUrl(invoice, company({ qr_code_type: "qr-platba" }), notify),
      text: "The invoice has nothing left to pay, so it carries no QR Platba QR code. Preview will continue without it.",
    },
  ])("$caller", async ({ run, text }) => {
    await run();
    expect(shown.mock.calls).toEqual([[text]]);
    expect(errorNotice).not.toHaveBeenCalled();
    expect(consoleError).not.toHaveBeenCalled();
    expect(warn).not.toHaveBeenCalled();
  });

  test("another cause is still a failure", async () => {
    pdfAnswer = () =>
      Promise.resolve({
        bytes: new Uint8Array(PDF_BYTES).buffer,
        meta: {
          qrFailure: "Failed to generate QR Platba",
          qrFailureCause: "IBAN is required for QR Platba",
        },
      });
    await exportInvoicePdf(invoice, company({ qr_code_type: "qr-platba" }), notify);
    expect(shown).not.toHaveBeenCalled();
    expect(errorNotice.mock.calls).toEqual([
      ["Failed to generate QR Platba QR code. The PDF will be generated without it."],
    ]);
  });
});

describe("exportInvoicePdf", () => {
  test("renders with the QR and the label language, and downloads under the invoice number", async () => {
    await exportInvoicePdf(invoice, company({ interface_language: "en" }), notify, "compact");
    expect(callsOf("plugin:documents|render_pdf")).toEqual([
      {
        invoice,
        company: expect.objectContaining({ id: 1 }),
        layout: "compact",
        language: "en",
      },
    ]);
    expect(downloads).toEqual(["INV-25-007.pdf"]);
  });

  const preview = (pdf_layout: string) => () =>
    buildInvoicePreviewUrl(invoice, company({ pdf_layout }), notify);
  test.each([
    {
      name: "no layout given",
      run: () => exportInvoicePdf(invoice, company({ pdf_layout: "modern" }), notify),
      layout: "classic",
    },
    {
      name: "unknown layout given",
      run: () => exportInvoicePdf(invoice, company(), notify, "fancy"),
      layout: "classic",
    },
    { name: "preview, empty stored layout", run: preview(""), layout: "classic" },
    { name: "preview, unknown stored layout", run: preview("x"), layout: "classic" },
    { name: "preview, stored modern", run: preview("modern"), layout: "modern" },
  ])("layout: $name gives $layout", async ({ run, layout }) => {
    await run();
    expect(callsOf("plugin:documents|render_pdf")[0]?.layout).toBe(layout);
  });

  test("a rendering failure is logged, nothing is downloaded, and the user gets the fixed message", async () => {
    pdfAnswer = () => Promise.reject("Failed to load the font");
    await expect(exportInvoicePdf(invoice, company(), notify)).rejects.toThrow(
      /^Failed to generate PDF\. Please try again\.$/,
    );
    expect(consoleError).toHaveBeenCalledWith("Failed to generate PDF:", "Failed to load the font");
    expect(downloads).toEqual([]);
  });
});

test("the preview is the rendered PDF as a data URL", async () => {
  const url = await buildInvoicePreviewUrl(invoice, company(), notify);
  expect(url.startsWith("data:application/pdf;base64,")).toBe(true);
  const bytes = Buffer.from(url.slice(url.indexOf(",") + 1), "base64");
  expect([...bytes]).toEqual(PDF_BYTES);
});

test("the layout catalogue lists classic, modern, compact with English texts", () => {
  expect(Object.values(pdfLayouts).map((l) => [l.id, l.name])).toEqual([
    ["classic", "Classic"],
    ["modern", "Modern"],
    ["compact", "Compact"],
  ]);
  expect(pdfLayouts.compact.description).toBe("Space-efficient layout for smaller invoices");
});
