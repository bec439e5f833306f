import { useTranslation } from "react-i18next";
import { Card } from "../shell/kit";

/** The application's version; equals the version of the application configuration. */
export const appVersion = "1.0.0";

const SECTIONS: readonly { heading: string; text?: string; items: readonly string[] }[] = [
  {
    heading: "help.gettingStarted",
    text: "help.gettingStartedText",
    items: [
      "help.gettingStartedList.createCompany",
      "help.gettingStartedList.addCompanyInfo",
      "help.gettingStartedList.addClient",
      "help.gettingStartedList.createInvoice",
    ],
  },
  {
    heading: "help.invoiceManagement",
    text: "help.invoiceManagementText",
    items: [
      "help.invoiceManagementList.multiItems",
      "help.invoiceManagementList.pdfLayouts",
      "help.invoiceManagementList.docxTemplates",
      "help.invoiceManagementList.isdoc",
      "help.invoiceManagementList.markdown",
      "help.invoiceManagementList.emailSend",
    ],
  },
  {
    heading: "help.exportFeatures",
    text: "help.exportFeaturesText",
    items: ["help.exportFeaturesList.qr", "help.exportFeaturesList.storage"],
  },
  {
    heading: "help.qrCodes",
    text: "help.qrCodesText",
    items: ["help.qrCodesList.payBySquare", "help.qrCodesList.qrPlatba", "help.qrCodesList.epc"],
  },
  {
    heading: "help.tips",
    items: [
      "help.tipsList.isdocImport",
      "help.tipsList.invoicePrefixes",
      "help.tipsList.paymentStatus",
      "help.tipsList.copyInvoices",
      "help.tipsList.backup",
      "help.tipsList.multiCompany",
      "help.tipsList.companyPerYear",
    ],
  },
];

/** Static help: the version and a short guide in the current interface language. */
export function HelpPage() {
  const { t } = useTranslation();
  return (
    <div className="help-page">
      <div className="row">
        <div className="col s12">
          <h4>{t("help.title")}</h4>
        </div>
      </div>
      <Card>
        <h5>{t("help.version")}</h5>
        <p style={{ fontSize: 18, fontWeight: "bold", color: "#1976d2" }}>{appVersion}</p>
      </Card>
      {SECTIONS.map((section) => (
        <Card key={section.heading}>
          <h5>{t(section.heading)}</h5>
          {section.text && <p>{t(section.text)}</p>}
          <ul className="browser-default help-list" style={{ marginLeft: 20, paddingLeft: 0 }}>
            {section.items.map((item) => (
              <li key={item}>{t(item)}</li>
            ))}
          </ul>
        </Card>
      ))}
      <Card>
        <h5>{t("help.support")}</h5>
        <p>{t("help.supportText")}</p>
      </Card>
    </div>
  );
}
