// @vitest-environment jsdom
// The export card's e-mail hand-off against a fake bridge whose mail program
// does not open: the notice the user reads, in the interface language.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { createNotices, type Notices } from "../shell/notify";
import { createAppStore } from "../shell/store";
import { renderPage } from "../shell/testing/renderPage";
import { ExportCard } from "./ExportCard";
import { documentCompany, documentInvoice } from "./testing/invoiceRecords";

let notify: Notices;
let opener: () => Promise<unknown>;

beforeEach(() => {
  notify = createNotices();
  const answers: Record<string, () => Promise<unknown>> = {
    "plugin:documents|render_pdf": () =>
      Promise.resolve({ bytes: new Uint8Array([0x25]).buffer, meta: {} }),
    "plugin:fs|save_download": () => Promise.resolve("/home/u/Downloads/INV-0042.pdf"),
    "plugin:opener|open_url": () => opener(),
  };
  window.__QUILLORA__ = {
    invoke: vi.fn((cmd: string) => answers[cmd]?.() ?? Promise.reject(`Command ${cmd} not found`)),
  };
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  act(() => notify.dismiss());
  vi.restoreAllMocks();
});

async function sendEmail(language: string) {
  const store = createAppStore();
  store.setters.setCompany(documentCompany());
  renderPage(<ExportCard invoice={documentInvoice()} />, { store, notices: notify, language });
  fireEvent.click(document.querySelector("button.send-email")!);
  fireEvent.click(screen.getByRole("dialog").querySelector("button.send-email-now")!);
  const notices = () => [...document.querySelectorAll(".notice-message")].map((n) => n.textContent);
  await waitFor(() => expect(notices()).not.toEqual([]));
  return notices();
}

test.each([
  {
    language: "sk",
    host: "No program is set up to open mailto: addresses",
    want:
      "Na tomto počítači nie je nastavený žiadny e-mailový program, preto sa správa nedala otvoriť. " +
      "Súbory faktúry sú v priečinku Stiahnuté; priložte ich k správe sami.",
  },
  {
    language: "cz",
    host: "No program is set up to open mailto: addresses",
    want:
      "Na tomto počítači není nastaven žádný e-mailový program, proto nešlo zprávu otevřít. " +
      "Soubory faktury jsou ve složce Stažené soubory; přiložte je ke zprávě sami.",
  },
  {
    language: "en",
    host: "No program is set up to open mailto: addresses",
    want:
      "No e-mail program is set up on this computer, so no message could be opened. " +
      "The invoice files are in your Downloads folder; attach them to a message yourself.",
  },
  {
    language: "sk",
    host: "Failed to open url mailto:novak@example.sk: Permission denied",
    want:
      "E-mailový program sa nepodarilo otvoriť. " +
      "Súbory faktúry sú v priečinku Stiahnuté; priložte ich k správe sami.",
  },
])("in $language, a mail program that does not open: $host", async ({ language, host, want }) => {
  opener = () => Promise.reject(host);
  expect(await sendEmail(language)).toEqual([want]);
});
