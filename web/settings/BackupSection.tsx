import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { useTranslation } from "react-i18next";
import { askConfirm } from "../lib/dialogs";
import { isTooLarge } from "../lib/files";
import { Button, Input, useFocusTrap } from "../shell/kit";
import { useNotify } from "../shell/notify";
import { messageOf } from "../bridge/rejection";
import { interfaceLocaleTag } from "../shell/i18n";
import { useAppStore } from "../shell/store";
import type { BackupFile } from "../storage/backup";
import { leftOutFields } from "../storage/backupCheck";
import { useStorage } from "../storage/context";
import { refusalText } from "./backupRefusal";
import type { CompanyOperations } from "./companyOperations";
import { SectionHeading } from "./parts";

export type ImportMode = "new" | "restore";

/** The import dialog's state; the page keeps it while it stays open, so the mode survives an import. */
export interface ImportState {
  backup: BackupFile | null;
  shown: boolean;
  mode: ImportMode;
  name: string;
}

export const initialImportState: ImportState = {
  backup: null,
  shown: false,
  mode: "new",
  name: "",
};

const countOf = (list: unknown) => (Array.isArray(list) ? list.length : 0);

interface ImportDialogProps {
  state: ImportState;
  importing: boolean;
  onChange: (change: Partial<ImportState>) => void;
  onImport: () => void;
}

/** The import dialog and its overlay, drawn under the page heading while a backup is held. */
export function ImportDialog({ state, importing, onChange, onImport }: ImportDialogProps) {
  const { t, i18n } = useTranslation();
  const { backup, mode, name } = state;
  const dialog = useRef<HTMLDivElement>(null);
  const open = state.shown && backup !== null;
  useFocusTrap(dialog, open);
  // Escape does what a click on the overlay does, as in the other dialogs.
  useEffect(() => {
    if (!open || importing) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onChange({ shown: false });
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [open, importing, onChange]);
  if (!state.shown || !backup) return null;
  const hide = () => onChange({ shown: false });
  const leftOut = leftOutFields(backup);
  return (
    <>
      <div
        ref={dialog}
        className="modal import-dialog"
        role="dialog"
        aria-modal="true"
        tabIndex={-1}
        style={{ display: "flex", opacity: 1, top: "10%", zIndex: 1003 }}
      >
        <div className="modal-content">
          <h4>{t("company.importData")}</h4>
          <p>
            <strong>Backup from:</strong>{" "}
            {new Date(backup.exported_at).toLocaleString(interfaceLocaleTag(i18n.language))}
            <br />
            <strong>Company:</strong> {String(backup.company?.name ?? "")}
            <br />
            <strong>Clients:</strong> {countOf(backup.clients)}
            <br />
            <strong>Invoices:</strong> {countOf(backup.invoices)}
          </p>
          {leftOut.length > 0 && (
            <p className="import-left-out">{t("backup.leftOut", { fields: leftOut.join(", ") })}</p>
          )}
          <p style={{ marginTop: 20 }}>
            <label>
              <input
                type="radio"
                className="with-gap"
                name="importMode"
                value="new"
                checked={mode === "new"}
                onChange={() => onChange({ mode: "new" })}
              />
              <span>{t("company.createFromBackup")}</span>
            </label>
          </p>
          {mode === "new" && (
            <div style={{ marginTop: 15, marginLeft: 30 }}>
              <Input
                name="import_name"
                label={t("company.enterCompanyNameForBackup")}
                value={name}
                placeholder="My Company 2024"
                onChange={(event) => onChange({ name: event.target.value })}
              />
            </div>
          )}
          <p style={{ marginTop: 10 }}>
            <label>
              <input
                type="radio"
                className="with-gap"
                name="importMode"
                value="restore"
                checked={mode === "restore"}
                onChange={() => onChange({ mode: "restore" })}
              />
              <span>{t("company.restoreFromBackup")}</span>
            </label>
          </p>
          {mode === "restore" && (
            <p style={{ marginLeft: 30, color: "#f44336", fontSize: "0.9em" }}>
              <i className="material-icons warning-icon" aria-hidden="true">
                warning
              </i>
              {t("company.confirmRestore")}
            </p>
          )}
        </div>
        <div className="modal-footer">
          <Button
            className="grey cancel-import"
            disabled={importing}
            onClick={() => onChange({ shown: false, backup: null, name: "" })}
          >
            {t("common.cancel")}
          </Button>
          <Button
            className="blue run-import"
            style={{ marginLeft: 10 }}
            disabled={importing || (mode === "new" && name.trim() === "")}
            onClick={onImport}
          >
            {importing ? "Importing..." : t("common.import")}
          </Button>
        </div>
      </div>
      <div
        className="modal-overlay"
        style={{ display: "block", opacity: 0.5, zIndex: 1002 }}
        onClick={() => {
          if (!importing) hide();
        }}
      />
    </>
  );
}

/** The import the dialog describes, as a new company or over the current one, and its running flag. */
export function useBackupImport(
  state: ImportState,
  setState: (change: Partial<ImportState>) => void,
  operations: CompanyOperations,
) {
  const { t } = useTranslation();
  const storage = useStorage();
  const { setCompany, setClients, setInvoices } = useAppStore();
  const notify = useNotify();
  const [importing, setImporting] = useState(false);

  const handleImportBackup = () =>
    operations.exclusive(async () => {
      const { backup, mode, name } = state;
      if (!backup) return;
      if (mode === "new" && name.trim() === "") {
        notify.error("Please enter a company name");
        return;
      }
      if (mode === "restore" && !(await askConfirm(t("company.confirmRestore")))) return;
      setImporting(true);
      try {
        if (mode === "new") {
          const entry = await storage.createCompanyFromBackup(name.trim(), backup);
          await operations.loadCompanyList();
          await operations.activate(entry.id);
          notify.success((tr) => `${tr("company.companyCreated")}: ${name}`);
        } else {
          await storage.restoreBackup(backup);
          const [company, clients, invoices] = await Promise.all([
            storage.getCompany(),
            storage.getClients(),
            storage.getInvoices(),
          ]);
          setCompany(company);
          setClients(clients);
          setInvoices(invoices);
          notify.success((tr) => tr("company.backupImported"));
        }
        setState({ shown: false, backup: null, name: "" });
      } catch (error) {
        console.error("Failed to import data:", error);
        notify.error(refusalText(error, t) ?? messageOf(error, "Failed to import data"));
      } finally {
        setImporting(false);
      }
    });

  return { importing, handleImportBackup };
}

/** The backup part of the `advanced` tab: export, and the file chooser that opens the import dialog. */
export function BackupSection({ onBackupRead }: { onBackupRead: (backup: BackupFile) => void }) {
  const { t } = useTranslation();
  const storage = useStorage();
  const notify = useNotify();
  const fileInput = useRef<HTMLInputElement>(null);

  // The notice waits for the host: it names the file the host wrote, which is
  // whole in Downloads by then.
  const handleExportBackup = async () => {
    try {
      const path = await storage.exportToFile();
      const fileName = path.slice(path.lastIndexOf("/") + 1);
      notify.success((tr) => `${tr("company.backupExported")}: ${fileName}`);
    } catch (error) {
      console.error("Failed to export data:", error);
      notify.error(messageOf(error, "Failed to export data"));
    }
  };

  const handleBackupFileSelected = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const file = input.files?.[0];
    if (!file) return;
    try {
      if (isTooLarge(file.size)) {
        notify.error((tr) => tr("backup.tooLarge"));
        return;
      }
      onBackupRead(await storage.importFromFile(file));
    } catch (error) {
      console.error("Failed to read backup file:", error);
      notify.error(t("company.invalidBackupFile"));
    } finally {
      input.value = "";
    }
  };

  const paragraph = { color: "#666", marginBottom: 15 };
  return (
    <div className="backup-section">
      <SectionHeading icon="backup">
        {t("company.exportData")} / {t("company.importData")}
      </SectionHeading>
      <div style={{ marginBottom: 20 }}>
        <p style={paragraph}>{t("company.backupDescription")}</p>
        <Button className="blue export-backup" onClick={() => void handleExportBackup()}>
          <i className="material-icons left" aria-hidden="true">
            download
          </i>
          {t("company.exportBackup")}
        </Button>
      </div>
      <div className="divider" style={{ margin: "20px 0" }} />
      <div>
        <p style={paragraph}>{t("company.importDescription")}</p>
        <input
          ref={fileInput}
          type="file"
          accept=".json"
          name="backup_file"
          style={{ display: "none" }}
          onChange={(event) => void handleBackupFileSelected(event)}
        />
        <Button className="green import-backup" onClick={() => fileInput.current?.click()}>
          <i className="material-icons left" aria-hidden="true">
            upload
          </i>
          {t("company.importBackup")}
        </Button>
      </div>
    </div>
  );
}
