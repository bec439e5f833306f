import { useTranslation } from "react-i18next";
import { pdfLayouts } from "../lib/pdfLayouts";
import { pressable } from "../shell/kit";
import type { PdfLayout } from "../storage/types";

export interface PdfLayoutGalleryProps {
  selectedLayout: PdfLayout;
  /** Called on every click on a card (or Enter or Space on it), the selected one included. */
  onLayoutChange: (layout: PdfLayout) => void;
}

/** A cell of each miniature's table: the texts are fixed English in every language. */
function Row({ className, cells }: { className: string; cells: readonly string[] }) {
  return (
    <div className={className}>
      {cells.map((cell) => (
        <div key={cell} className="col">
          {cell}
        </div>
      ))}
    </div>
  );
}

/** A mock invoice whose look comes from the gallery's style rules alone. */
function Miniature({ layout }: { layout: PdfLayout }) {
  const compact = layout === "compact";
  const variant = layout === "classic" ? "" : ` ${layout}`;
  const party = (label: string, value: string) =>
    compact ? (
      <div className="preview-row compact">
        <span className="preview-label">{`${label} ${value}`}</span>
      </div>
    ) : (
      <div className="preview-row">
        <span className="preview-label">{label}</span>
        <span className="preview-value">{value}</span>
      </div>
    );
  return (
    <>
      <div className={`preview-header-${layout}`}>
        <span className="preview-title">INVOICE</span>
        <span className="preview-number">INV-001</span>
      </div>
      <div className={compact ? "preview-body compact" : "preview-body"}>
        {party("From:", "Company")}
        {party("To:", "Client")}
        <div className={compact ? "preview-table compact" : "preview-table"}>
          <Row
            className={`preview-table-row header${variant}`}
            cells={["Description", "Qty", "Price"]}
          />
          <Row
            className={compact ? "preview-table-row compact" : "preview-table-row"}
            cells={["Item 1", "1", "$100"]}
          />
        </div>
        <div className={`preview-total${variant}`}>Total: $100</div>
      </div>
    </>
  );
}

/** The invoice PDF layouts as cards; a click reports the card's layout, saving is the caller's. */
export function PdfLayoutGallery({ selectedLayout, onLayoutChange }: PdfLayoutGalleryProps) {
  const { t } = useTranslation();
  return (
    <div className="pdf-layout-gallery">
      <label className="pdf-gallery-label">{t("company.pdfLayout") || "PDF Layout"}</label>
      <div className="pdf-layout-grid">
        {Object.values(pdfLayouts).map(({ id, name, description }) => {
          const selected = id === selectedLayout;
          return (
            <div
              key={id}
              data-layout={id}
              className={selected ? "pdf-layout-card selected" : "pdf-layout-card"}
              aria-pressed={selected}
              {...pressable(() => onLayoutChange(id))}
            >
              <div className="pdf-layout-preview">
                <div className="pdf-preview-content">
                  <Miniature layout={id} />
                </div>
              </div>
              <div className="pdf-layout-info">
                <h3 className="pdf-layout-name">{name}</h3>
                <p className="pdf-layout-description">{description}</p>
                {selected && (
                  <div className="pdf-layout-selected">
                    <i className="material-icons">check_circle</i>
                    Selected
                  </div>
                )}
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}
