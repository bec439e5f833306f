import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button, Card, Modal } from "../shell/kit";
import { useNotify } from "../shell/notify";
import { messageOf } from "../bridge/rejection";
import { useAppStore } from "../shell/store";
import type { InvoiceWithItems } from "../storage/types";
import { generateDocx } from "./docx";
import {
  hasClientEmail,
  mailFailureText,
  prepareInvoiceEmail,
  type EmailExportOptions,
} from "./email";
import { EXPORT_ACTIONS, runExport, type ExportId } from "./exportActions";

type EmailOption = keyof EmailExportOptions;

const EMAIL_OPTIONS: { option: EmailOption; label: string }[] = [
  { option: "includePDF", label: "invoice.includePDF" },
  { option: "includeDOCX", label: "invoice.includeDOCX" },
  { option: "includeISDOC", label: "invoice.includeISDOC" },
];

const EMAIL_BUILDERS = { docx: generateDocx };

/**
 * The detail page's export card: the five downloads, each with a busy flag of
 * its own so different exports may run side by side, and the e-mail button
 * with its dialog. The dialog keeps the chosen attachments while the page is
 * shown.
 */
export function ExportCard({ invoice }: { invoice: InvoiceWithItems }) {
  const { t, i18n } = useTranslation();
  const { company } = useAppStore();
  const notify = useNotify();
  const [busy, setBusy] = useState<Partial<Record<ExportId, boolean>>>({});
  const [dialogOpen, setDialogOpen] = useState(false);
  const [sending, setSending] = useState(false);
  const [options, setOptions] = useState<Required<EmailExportOptions>>({
    includePDF: true,
    includeDOCX: false,
    includeISDOC: false,
  });
  const withEmail = hasClientEmail(invoice);
  const closeDialog = useCallback(() => setDialogOpen(false), []);

  const send = async () => {
    if (!company) return;
    if (!hasClientEmail(invoice)) {
      notify.error(t("invoice.noClientEmail"));
      return;
    }
    setSending(true);
    try {
      await prepareInvoiceEmail(invoice, company, notify, options, EMAIL_BUILDERS);
      notify.success(t("invoice.emailSent"));
      setDialogOpen(false);
    } catch (error) {
      console.error("Failed to send email:", error);
      notify.error(
        mailFailureText(error, t) ?? messageOf(error, "Failed to prepare email. Please try again."),
      );
    } finally {
      setSending(false);
    }
  };

  return (
    <Card className="invoice-export-card">
      <h6>{t("invoice.exportOptions")}</h6>
      <div className="export-buttons">
        {EXPORT_ACTIONS.map((action) => (
          <Button
            key={action.id}
            size="sm"
            className={`export-${action.id}`}
            title={action.tooltip}
            disabled={busy[action.id] === true}
            onClick={() => {
              if (!company) return;
              // `t` keeps the language the card was drawn in; the instance's own
              // translator gives the language shown when the export ends.
              void runExport(action, invoice, company, notify, i18n.t, (running) =>
                setBusy((flags) => ({ ...flags, [action.id]: running })),
              );
            }}
          >
            <i className="material-icons left" aria-hidden="true">
              {action.icon}
            </i>
            {busy[action.id] ? t("invoice.exporting") : action.label}
          </Button>
        ))}
      </div>
      <Button
        size="sm"
        className="blue send-email"
        disabled={!withEmail}
        onClick={() => setDialogOpen(true)}
      >
        <i className="material-icons left" aria-hidden="true">
          email
        </i>
        {t("invoice.sendEmail")}
      </Button>
      {!withEmail && (
        <p
          className="grey-text no-client-email"
          style={{ fontSize: "0.8rem", marginTop: -4, marginBottom: 8 }}
        >
          {t("invoice.noClientEmail")}
        </p>
      )}
      <Modal isOpen={dialogOpen} onClose={closeDialog} title={t("invoice.sendEmail")} size="sm">
        <div className="email-dialog">
          <p>{t("invoice.emailOptions")}</p>
          <div style={{ margin: "20px 0" }}>
            {EMAIL_OPTIONS.map(({ option, label }) => (
              <p key={option}>
                <label>
                  <input
                    type="checkbox"
                    className="filled-in"
                    name={option}
                    checked={options[option]}
                    onChange={(event) => {
                      const checked = event.target.checked;
                      setOptions((chosen) => ({ ...chosen, [option]: checked }));
                    }}
                  />
                  <span>{t(label)}</span>
                </label>
              </p>
            ))}
          </div>
          <div className="grey-text" style={{ fontSize: "0.9rem", marginBottom: 20 }}>
            <p>
              <strong>{t("invoice.client")}:</strong> {invoice.client.name}
            </p>
            <p>
              <strong>Email:</strong> {invoice.client.email}
            </p>
          </div>
          <div style={{ borderTop: "1px solid #e0e0e0", paddingTop: 16 }}>
            <Button
              variant="ghost"
              className="cancel-email"
              style={{ marginRight: 8 }}
              onClick={closeDialog}
            >
              {t("common.cancel")}
            </Button>
            <Button
              className="blue send-email-now"
              disabled={sending || !Object.values(options).some(Boolean)}
              onClick={() => void send()}
            >
              <i className="material-icons left" aria-hidden="true">
                email
              </i>
              {t(sending ? "invoice.sendingEmail" : "invoice.sendEmail")}
            </Button>
          </div>
        </div>
      </Modal>
    </Card>
  );
}
