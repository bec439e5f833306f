// @vitest-environment jsdom
// The backup import dialog closes on Escape as the other dialogs do, except
// while its import runs.
import { cleanup, fireEvent } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { renderPage } from "../shell/testing/renderPage";
import type { BackupFile } from "../storage/backup";
import { ImportDialog } from "./BackupSection";

afterEach(cleanup);

const backup = {
  version: "1.0",
  exported_at: "2026-03-01T10:00:00.000Z",
  company: { name: "Firma" },
  clients: [],
  invoices: [],
  invoice_items: [],
} as unknown as BackupFile;

test.each([
  { name: "Escape hides it", key: "Escape", importing: false, hidden: true },
  { name: "another key does not", key: "Enter", importing: false, hidden: false },
  { name: "Escape waits while the import runs", key: "Escape", importing: true, hidden: false },
])("$name", ({ key, importing, hidden }) => {
  const onChange = vi.fn();
  renderPage(
    <ImportDialog
      state={{ backup, shown: true, mode: "new", name: "" }}
      importing={importing}
      onChange={onChange}
      onImport={vi.fn()}
    />,
  );
  expect(document.querySelector(".import-dialog")).not.toBeNull();
  fireEvent.keyDown(document.activeElement ?? document, { key });
  if (hidden) expect(onChange).toHaveBeenCalledExactlyOnceWith({ shown: false });
  else expect(onChange).not.toHaveBeenCalled();
});
