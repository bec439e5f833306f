// The PDF preview of an invoice: a layer over the whole window whose frame
// holds the PDF as a data URL, shown by the web view's own PDF viewer. The
// page that opens it is handed the renderer by the app (documents are another
// feature), as a `BuildPreviewUrl`.
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { Button, useFocusTrap } from "../shell/kit";
import { useNotify, type Notify } from "../shell/notify";
import { messageOf } from "../bridge/rejection";
import type { Company, InvoiceWithItems } from "../storage/types";

/**
 * Renders the invoice in the company's layout and answers the PDF as a
 * "data:application/pdf;base64," URL; reports a payment QR it could not draw
 * and goes on without it; rejects when the PDF cannot be made.
 */
export type BuildPreviewUrl = (
  invoice: InvoiceWithItems,
  company: Company,
  notify: Notify,
) => Promise<string>;

export interface PdfPreviewOverlayProps {
  url: string;
  title: string;
  onClose: () => void;
}

/**
 * The preview as a dialog over the page: Escape closes it, as a click on the
 * dark layer or the close button does, and Tab stays inside it while it is
 * open (the keyboard focus goes back to what opened it after). Keys pressed
 * inside the PDF viewer are the viewer's. The frame's load event never fires
 * for a PDF, so nothing here waits for it.
 */
export function PdfPreviewOverlay({ url, title, onClose }: PdfPreviewOverlayProps) {
  const titleId = useId();
  const layer = useRef<HTMLDivElement>(null);
  useFocusTrap(layer, true);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div
      ref={layer}
      className="pdf-preview-overlay"
      role="dialog"
      aria-modal="true"
      aria-labelledby={titleId}
      tabIndex={-1}
      style={{
        position: "fixed",
        inset: 0,
        zIndex: 9999,
        background: "rgba(0, 0, 0, 0.8)",
        padding: 20,
        display: "flex",
        flexDirection: "column",
      }}
      onClick={onClose}
    >
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center" }}>
        <h5 id={titleId} style={{ color: "white", margin: 0 }}>
          {title}
        </h5>
        <Button
          variant="ghost"
          aria-label="close"
          onClick={(event) => {
            event.stopPropagation();
            onClose();
          }}
        >
          <i className="material-icons" style={{ color: "white" }}>
            close
          </i>
        </Button>
      </div>
      <div
        className="pdf-preview-frame"
        style={{
          flex: 1,
          marginTop: 10,
          background: "#525659",
          borderRadius: 4,
          overflow: "hidden",
        }}
        onClick={(event) => event.stopPropagation()}
      >
        <iframe
          src={url}
          title="PDF Preview"
          style={{ width: "100%", height: "100%", border: "none" }}
          allowFullScreen
        />
      </div>
    </div>
  );
}

export interface PdfPreview {
  /** While a preview is being prepared every preview button is disabled. */
  preparing: boolean;
  /** The data URL shown, or null while the overlay is closed. */
  url: string | null;
  /**
   * Reads the invoice with `read` (null: "Invoice not found") and opens the
   * overlay with its PDF; failures are reported, never thrown. Does nothing
   * without a company or while another preview is being prepared.
   */
  open: (company: Company | null, read: () => Promise<InvoiceWithItems | null>) => Promise<void>;
  close: () => void;
}

/** The preview state of a page: preparing flag, the URL shown, open and close. */
export function usePdfPreview(buildPreviewUrl: BuildPreviewUrl): PdfPreview {
  const [preparing, setPreparing] = useState(false);
  const [url, setUrl] = useState<string | null>(null);
  // A second click before the buttons are drawn disabled must not start another.
  const preparingNow = useRef(false);
  const notify = useNotify();

  const open = useCallback<PdfPreview["open"]>(
    async (company, read) => {
      if (!company || preparingNow.current) return;
      preparingNow.current = true;
      setPreparing(true);
      try {
        const invoice = await read();
        if (!invoice) {
          notify.error("Invoice not found");
          return;
        }
        setUrl(await buildPreviewUrl(invoice, company, notify));
      } catch (error) {
        console.error("Failed to generate PDF preview:", error);
        notify.error(messageOf(error, "Failed to generate PDF preview. Please try again."));
      } finally {
        preparingNow.current = false;
        setPreparing(false);
      }
    },
    [buildPreviewUrl, notify],
  );

  const close = useCallback(() => setUrl(null), []);
  return { preparing, url, open, close };
}
