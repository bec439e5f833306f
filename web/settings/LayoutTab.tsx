import { useTranslation } from "react-i18next";
import { Button, Input, RadioGroup } from "../shell/kit";
import type { PdfLayout } from "../storage/types";
import type { CompanyFormState } from "./companyForm";
import { PdfLayoutGallery } from "./PdfLayoutGallery";
import { Checkbox } from "./parts";

/** A field the `layout` tab saves the moment it changes; `undefined` is written as NULL. */
export type InstantField = "locale" | "interface_language" | "qr_code_type";

export interface LayoutTabProps {
  values: CompanyFormState;
  errors: ReadonlyMap<string, string>;
  pdfLayout: PdfLayout;
  onSave: (field: InstantField, value: string | undefined) => void;
  onPickTemplate: () => void;
  onLayoutChange: (layout: PdfLayout) => void;
}

const LOCALE_OPTIONS = [
  { value: "sk", label: "Slovakia (SK) - Slovenčina" },
  { value: "cz", label: "Czech Republic (CZ) - Čeština" },
];

/** Country, English interface, QR kind, Word template and PDF layout, each saved at once. */
export function LayoutTab({
  values,
  errors,
  pdfLayout,
  onSave,
  onPickTemplate,
  onLayoutChange,
}: LayoutTabProps) {
  const { t } = useTranslation();
  const qrOptions = [
    { value: "pay-by-square", label: t("company.qrCodePayBySquare") },
    { value: "qr-platba", label: t("company.qrCodeQRPlatba") },
    { value: "epc069-12", label: t("company.qrCodeEPC") },
  ];
  return (
    <div className="layout-tab">
      <div
        className="card-panel"
        style={{
          marginBottom: 20,
          display: "flex",
          gap: 12,
          alignItems: "flex-start",
          background: "#0d1b2a",
          color: "#e3f2fd",
          border: "1px solid rgba(118, 169, 250, 0.5)",
          borderRadius: 8,
        }}
      >
        <i className="material-icons" style={{ color: "#64b5f6", marginTop: 2 }} aria-hidden="true">
          info
        </i>
        <span>{t("company.layoutAutoSaveHint")}</span>
      </div>
      <div className="row">
        <div className="col s12">
          <RadioGroup
            label={t("company.locale")}
            name="locale"
            error={errors.get("locale")}
            options={LOCALE_OPTIONS}
            value={values.locale}
            onChange={(event) => onSave("locale", event.target.value)}
          />
        </div>
      </div>
      <Checkbox
        name="english_interface"
        checked={values.interface_language === "en"}
        onChange={(checked) => onSave("interface_language", checked ? "en" : undefined)}
      >
        English Interface
      </Checkbox>
      <p className="caption">
        Use English language for the app interface while keeping country-specific settings (ICO,
        DIC, bank account formats, etc.)
      </p>
      <p>{"\u00a0"}</p>
      <div className="row">
        <div className="col s12">
          <RadioGroup
            label={t("company.qrCodeType")}
            name="qr_code_type"
            error={errors.get("qr_code_type")}
            options={qrOptions}
            value={values.qr_code_type}
            onChange={(event) => onSave("qr_code_type", event.target.value)}
          />
        </div>
      </div>
      <br />
      <div className="row">
        <div className="col s12" style={{ marginTop: 20 }}>
          <h6>{t("company.templatePath")}</h6>
          <p>{"\u00a0"}</p>
          <div className="row" style={{ marginBottom: 10 }}>
            <Input
              className="col s12 l9"
              name="template_path"
              label={t("company.selectTemplatePath")}
              error={errors.get("template_path")}
              placeholder="/path/to/template.dotx"
              value={values.template_path}
              disabled
              readOnly
            />
            {/* Beside the path only where a quarter of the row holds the whole label. */}
            <div
              className="col s12 l3"
              style={{ display: "flex", alignItems: "flex-end", paddingBottom: 10 }}
            >
              <Button
                className="blue browse-template"
                style={{ width: "100%" }}
                onClick={onPickTemplate}
              >
                <i className="material-icons left" aria-hidden="true">
                  folder
                </i>
                {t("company.browseTemplate")}
              </Button>
            </div>
          </div>
        </div>
      </div>
      <div className="row">
        <div className="col s12">
          <PdfLayoutGallery selectedLayout={pdfLayout} onLayoutChange={onLayoutChange} />
        </div>
      </div>
    </div>
  );
}
