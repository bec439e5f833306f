// @vitest-environment jsdom
// Every document command from the page's side through the real documents
// plugin (the window-less bridge harness): the page's own functions, the real
// command names and argument keys, so a drift between page and host fails here.
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { startHost, type Host } from "../bridge/testing/harness";
import { notify } from "../shell/notify";
import type { Company, InvoiceWithItems } from "../storage/types";
import { companyRecord } from "./testing/records";
import { buildInvoicePreviewUrl, generatePaymentQr, QR_FAILURE_TAILS } from "./index";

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

let host: Host;
let errorNotice: ReturnType<typeof vi.spyOn>;

beforeAll(async () => {
  host = await startHost();
  host.install();
}, 30_000);

afterAll(async () => {
  await host.stop();
});

beforeEach(() => {
  vi.restoreAllMocks();
  errorNotice = vi.spyOn(notify, "error").mockReturnValue("id");
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

describe("payment_qr", () => {
  test.each(["pay-by-square", "qr-platba", "epc069-12"])("draws the %s picture", async (kind) => {
    const picture = await generatePaymentQr(
      invoice,
      company({ qr_code_type: kind }),
      QR_FAILURE_TAILS.docx,
    );
    expect(picture).toMatch(/^data:image\/png;base64,/);
    expect([...decoded(picture ?? "").subarray(1, 4)]).toEqual([0x50, 0x4e, 0x47]); // "PNG"
    expect(errorNotice).not.toHaveBeenCalled();
  });

  test("a failure is the notification with the caller's tail", async () => {
    const picture = await generatePaymentQr(
      invoice,
      company({ iban: "" }),
      QR_FAILURE_TAILS.emailAttachment,
    );
    expect(picture).toBeUndefined();
    expect(errorNotice.mock.calls).toEqual([
      ["Failed to generate Pay by Square QR code. The email attachments will not contain one."],
    ]);
  });
});

describe("render_pdf", () => {
  test("renders the PDF with the company's QR picture in the chosen layout and language", async () => {
    const pdf = decoded(await buildInvoicePreviewUrl(invoice, company()));
    expect(pdf.subarray(0, 5).toString()).toBe("%PDF-");
    expect(pdf.includes("/Subtype /Image")).toBe(true);
    expect(errorNotice).not.toHaveBeenCalled();
  });

  test("a QR the host cannot draw is reported once and the PDF comes without it", async () => {
    const before = host.calls.length;
    const pdf = decoded(
      await buildInvoicePreviewUrl(invoice, company({ qr_code_type: "epc069-12", swift: "" })),
    );
    expect(pdf.subarray(0, 5).toString()).toBe("%PDF-");
    expect(pdf.includes("/Subtype /Image")).toBe(false);
    expect(errorNotice.mock.calls).toEqual([
      ["Failed to generate EPC QR QR code. Preview will continue without it."],
    ]);
    // One round trip: the renderer draws the QR itself.
    expect(host.calls.slice(before).map((c) => c.cmd)).toEqual(["plugin:documents|render_pdf"]);
  });
});
