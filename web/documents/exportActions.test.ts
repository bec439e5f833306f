// @vitest-environment jsdom
// The export card's runner against a fake bridge: which notice each outcome
// gives, that the busy flag always ends, and what the card's PDF and DOCX
// actions hand the host (exports.host.test.ts runs the Markdown and ISDOC
// actions against the real one).
import { afterEach, beforeEach, describe, expect, test, vi, type Mock } from "vitest";
import { createTranslations } from "../shell/i18n";
import { createNotices, type Notices } from "../shell/notify";
import { EXPORT_ACTIONS, runExport, type ExportAction, type ExportId } from "./exportActions";
import { documentCompany, documentInvoice } from "./testing/invoiceRecords";

const { t } = createTranslations();
const WARNING = "The template /gone.docx could not be read. The default template was used instead.";

let answers: Record<string, () => Promise<unknown>>;
let invoke: Mock;
let success: Mock;
let error: Mock;
let shown: Mock;

let notify: Notices;
beforeEach(() => {
  notify = createNotices();
  answers = {
    "plugin:documents|render_pdf": () =>
      Promise.resolve({ bytes: new Uint8Array([0x25]).buffer, meta: {} }),
    "plugin:documents|render_docx": () =>
      Promise.reject(
        "Template errors:\n- Unclosed tag at unclosed_tag\n\nPlease check your template file.",
      ),
    "plugin:path|resolve_directory": () => Promise.resolve("/run/q"),
    "plugin:fs|save_download": () => Promise.resolve("/home/u/Downloads/saved"),
  };
  invoke = vi.fn((cmd: string) => answers[cmd]?.() ?? Promise.reject(`Command ${cmd} not found`));
  window.__QUILLORA__ = { invoke };
  success = vi.spyOn(notify, "success").mockReturnValue("id");
  error = vi.spyOn(notify, "error").mockReturnValue("id");
  shown = vi.spyOn(notify, "show").mockReturnValue("id");
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  delete window.__QUILLORA__;
});

const action = (id: ExportId) => EXPORT_ACTIONS.find((a) => a.id === id) as ExportAction;

async function run(
  act: Pick<ExportAction, "operation" | "successKey" | "consoleText" | "fallback">,
  company = documentCompany(),
) {
  const busy: boolean[] = [];
  await runExport(act, documentInvoice(), company, notify, t, (b) => busy.push(b));
  expect(busy).toEqual([true, false]);
}

describe("runExport", () => {
  const fake = (operation: ExportAction["operation"]) => ({
    operation,
    successKey: "invoice.exportDocx",
    consoleText: "Failed to export DOCX:",
    fallback: "Failed to export DOCX. Please try again.",
  });

  test.each([
    {
      name: "success names the export and the place",
      operation: async () => undefined,
      want: { success: [[`${t("invoice.exportDocx")} ${t("common.save")}`]] },
    },
    {
      name: "the default template in place of the company's shows the warning, not success",
      operation: async () => ({ warning: WARNING }),
      want: { shown: [[WARNING, { duration: 6000 }]] },
    },
    {
      name: "an Error shows its message",
      operation: () => Promise.reject(new Error("Failed to generate DOCX file: disk full")),
      want: { error: [["Failed to generate DOCX file: disk full"]] },
    },
    {
      name: "a plain string from the host shows the fallback",
      operation: () => Promise.reject("database is locked"),
      want: { error: [["Failed to export DOCX. Please try again."]] },
    },
  ])("$name", async ({ operation, want }) => {
    await run(fake(operation));
    expect({
      success: success.mock.calls,
      shown: shown.mock.calls,
      error: error.mock.calls,
    }).toEqual({ success: [], shown: [], error: [], ...want });
    expect(vi.mocked(console.error).mock.calls.map((c) => c[0])).toEqual(
      want.error ? ["Failed to export DOCX:"] : [],
    );
  });
});

describe("the card's actions", () => {
  test("the PDF is rendered in the company's layout, classic when unset", async () => {
    await run(action("pdf"), documentCompany({ pdf_layout: "modern" }));
    await run(action("pdf"), documentCompany({ pdf_layout: undefined }));
    expect(
      invoke.mock.calls
        .filter((c) => c[0] === "plugin:documents|render_pdf")
        .map((c) => (c[1] as { layout: string }).layout),
    ).toEqual(["modern", "classic"]);
    expect(success).toHaveBeenCalledTimes(2);
  });

  test("a template error reaches the user whole, nested under the DOCX+PDF chain", async () => {
    const template =
      "Template errors:\n- Unclosed tag at unclosed_tag\n\nPlease check your template file.";
    await run(action("docx"));
    await run(action("docxPdf"));
    expect(error.mock.calls).toEqual([
      [template],
      [`Failed to download files: Failed to export DOCX and PDF: ${template}`],
    ]);
    expect(success).not.toHaveBeenCalled();
  });
});
