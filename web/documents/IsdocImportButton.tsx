import { useRef, useState, type ChangeEvent } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../shell/kit";
import { useNotify } from "../shell/notify";
import { messageOf } from "../bridge/rejection";
import { useAppStore } from "../shell/store";
import { useStorage } from "../storage/context";
import { importIsdocFile } from "./isdocImport";

/**
 * The invoice list's ISDOC import: one ISDOC or XML file, or a PDF that
 * carries one, stored as a new invoice; then the invoices and clients are
 * read again, since the import may have created a client.
 */
export function IsdocImportButton() {
  const { t } = useTranslation();
  const storage = useStorage();
  const { setInvoices, setClients } = useAppStore();
  const notify = useNotify();
  const [importing, setImporting] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  const importChosen = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const file = input.files?.[0];
    if (!file) return;
    setImporting(true);
    try {
      await importIsdocFile(file, storage);
      const [invoices, clients] = await Promise.all([storage.getInvoices(), storage.getClients()]);
      setInvoices(invoices);
      setClients(clients);
      notify.success(`${t("invoice.importIsdoc")} ${t("common.success")}`);
    } catch (error) {
      console.error("Failed to import ISDOC:", error);
      notify.error(messageOf(error, "Failed to import ISDOC. Please try again."));
    } finally {
      setImporting(false);
      // Emptied, so that choosing the same file again is a change again.
      input.value = "";
    }
  };

  return (
    <>
      <input
        ref={fileInput}
        type="file"
        name="isdoc_file"
        accept=".isdoc,.xml,.pdf,application/pdf"
        style={{ display: "none" }}
        onChange={(event) => void importChosen(event)}
      />
      <Button
        className="blue lighten-1 import-isdoc"
        style={{ marginRight: 8 }}
        disabled={importing}
        onClick={() => fileInput.current?.click()}
      >
        <i className="material-icons left" aria-hidden="true">
          file_upload
        </i>
        {t(importing ? "invoice.importingIsdoc" : "invoice.importIsdoc")}
      </Button>
    </>
  );
}
