// @vitest-environment jsdom
// The page side of the DOCX exports against a fake bridge: the names of the temporary files,
// and how the failures of each step nest into the one message the user sees
// (documents.host.test.ts runs the same functions against the real host).
import { afterEach, beforeEach, describe, expect, test, vi, type Mock } from "vitest";
import { createNotices, type Notices } from "../shell/notify";
import type { InvoiceWithItems } from "../storage/types";
import { companyRecord } from "../storage/testing/records";
import { downloadDocx, downloadDocxAndPdf, generateDocx, temporaryFileStem } from "./docx";

const invoice = { id: 1, invoice_number: "2025.001", items: [] } as unknown as InvoiceWithItems;

let answers: Record<string, () => Promise<unknown>>;
let invoke: Mock;

let notify: Notices;
beforeEach(() => {
  notify = createNotices();
  answers = {
    "plugin:documents|render_docx": () =>
      Promise.resolve({ bytes: new Uint8Array([0x50, 0x4b]).buffer, meta: {} }),
    "plugin:path|resolve_directory": () => Promise.resolve("/run/q"),
    "plugin:fs|write_file": () => Promise.resolve(null),
    convert_docx_to_pdf: () =>
      Promise.reject(
        "Failed to execute LibreOffice. Make sure it's installed and in PATH: program not found",
      ),
  };
  invoke = vi.fn((cmd: string) => answers[cmd]?.() ?? Promise.reject(`Command ${cmd} not found`));
  window.__QUILLORA__ = { invoke };
  vi.spyOn(notify, "error").mockReturnValue("id");
  vi.spyOn(notify, "success").mockReturnValue("id");
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  URL.createObjectURL = vi.fn(() => "blob:q");
  URL.revokeObjectURL = vi.fn();
});

afterEach(() => {
  vi.restoreAllMocks();
  delete window.__QUILLORA__;
});

test.each([
  ["2025.001", "2025.001"],
  ["../../etc/x", "___.._etc_x"],
  ["a\\b", "a_b"],
  [".hidden", "_hidden"],
  ["tab\there\u007f", "tab_here_"],
  ["", "invoice"],
])("the temporary file of invoice %j is %j", (number, stem) => {
  expect(temporaryFileStem(number)).toBe(stem);
});

describe("failures nest into one message", () => {
  test("no office suite: the whole chain, nothing downloaded or removed", async () => {
    await expect(downloadDocxAndPdf(invoice, companyRecord(), notify)).rejects.toThrow(
      "Failed to download files: Failed to export DOCX and PDF: Failed to convert DOCX to PDF: " +
        "Failed to execute LibreOffice. Make sure it's installed and in PATH: program not found",
    );
    expect(invoke.mock.calls.map((c) => c[0])).toEqual([
      "plugin:path|resolve_directory",
      "plugin:documents|render_docx",
      "plugin:fs|write_file",
      "convert_docx_to_pdf",
    ]);
    expect(invoke.mock.calls[2][2]).toEqual({
      headers: { path: encodeURIComponent("/run/q/2025.001.docx"), options: "{}" },
    });
  });
});

// The e-mail hand-off reports a missing QR once for all its attachments; a DOCX made on its own
// still reports it in its own notice.
test.each([
  { name: "generateDocx", run: () => generateDocx(invoice, companyRecord(), notify) },
  { name: "downloadDocx", run: () => downloadDocx(invoice, companyRecord(), notify) },
])("$name reports a QR the host could not draw once", async ({ run }) => {
  answers["plugin:documents|render_docx"] = () =>
    Promise.resolve({
      bytes: new Uint8Array([0x50, 0x4b]).buffer,
      meta: { qrFailure: "Failed to generate Pay-by-Square QR code" },
    });
  answers["plugin:fs|save_download"] = () => Promise.resolve("/home/u/Downloads/2025.001.docx");
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  await run();
  expect(vi.mocked(notify.error).mock.calls).toEqual([
    ["Failed to generate Pay by Square QR code. The document will be generated without it."],
  ]);
});
