// @vitest-environment jsdom
// The PDF preview is a dialog as the others are: Escape closes it, and the
// keyboard stays inside it while it is open.
import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { PdfPreviewOverlay } from "./pdfPreview";

afterEach(cleanup);

test("Escape closes the preview; Tab stays inside it and the focus goes back to its opener after", () => {
  const onClose = vi.fn();
  function Page({ open }: { open: boolean }) {
    return (
      <>
        <button>PDF Preview</button>
        <button>Row behind</button>
        {open && (
          <PdfPreviewOverlay
            url="data:application/pdf;base64,"
            title="Náhľad PDF"
            onClose={onClose}
          />
        )}
      </>
    );
  }
  const { getByText, getByRole, rerender } = render(<Page open={false} />);
  getByText("PDF Preview").focus();
  rerender(<Page open />);
  const close = getByRole("button", { name: "close" });
  expect(getByRole("dialog", { name: "Náhľad PDF" }).contains(close)).toBe(true);
  expect(document.activeElement).toBe(close);
  fireEvent.keyDown(close, { key: "Tab" });
  fireEvent.keyDown(close, { key: "Tab", shiftKey: true });
  expect(document.activeElement).toBe(close);
  getByText("Row behind").focus();
  expect(document.activeElement).toBe(close);

  fireEvent.keyDown(close, { key: "Enter" });
  expect(onClose).not.toHaveBeenCalled();
  fireEvent.keyDown(document.body, { key: "Escape" });
  expect(onClose).toHaveBeenCalledTimes(1);
  rerender(<Page open={false} />);
  expect(document.activeElement).toBe(getByText("PDF Preview"));
});
