// A failed import in the interface language: the operation's lead-in and the
// fault, with the records of the file named in words.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createTranslations } from "../shell/i18n";
import { en } from "../shell/i18n/en";
import { IMPORT_LEAD_INS } from "../storage/backup";
import { BACKUP_FAULT_TEXTS, BackupFault, findBackupFault } from "../storage/backupCheck";
import { failure } from "../storage/failure";
import { refusalText } from "./backupRefusal";

// The storage's failures log their cause.
beforeEach(() => void vi.spyOn(console, "error").mockImplementation(() => {}));
afterEach(() => vi.restoreAllMocks());

const invoice = { list: "invoices", index: 3, number: "FV-7/2025" } as const;

/** The error the storage's restore or create-from-backup throws for `cause`. */
const importFailure = (operation: keyof typeof IMPORT_LEAD_INS, cause: unknown) =>
  failure(IMPORT_LEAD_INS[operation], "Error importing:", cause);

describe("a refusal's text", () => {
  test("every fault the storage code finds has a text, and the English lead-ins are its own", () => {
    expect(Object.keys(en.backup.faults)).toEqual(Object.keys(BACKUP_FAULT_TEXTS));
    expect(en.backup.restoreFailed).toBe(`${IMPORT_LEAD_INS.restore}{{reason}}`);
    expect(en.backup.createFailed).toBe(`${IMPORT_LEAD_INS.create}{{reason}}`);
  });

  test.each([
    ["en", 'Failed to restore backup: invoice FV-7/2025: the field "total" is not a number'],
    ["sk", "Obnovenie zálohy zlyhalo: faktúra FV-7/2025: pole „total“ nie je číslo"],
    ["cz", "Obnovení zálohy selhalo: faktura FV-7/2025: pole „total“ není číslo"],
  ])("in %s gives the operation's lead-in in the same language", (language, want) => {
    const { t } = createTranslations({ language });
    const fault = new BackupFault("notNumber", invoice, "total");
    expect(refusalText(importFailure("restore", fault), t)).toBe(want);
  });

  test.each([
    {
      name: "an invoice of a client missing from the file",
      fault: new BackupFault(
        "unknownClient",
        { list: "invoices", index: 0, number: "FV-0001" },
        "client_id",
        { value: "999" },
      ),
      sk: "Obnovenie zálohy zlyhalo: faktúra FV-0001 patrí klientovi, ktorý v súbore nie je",
      cz: "Obnovení zálohy selhalo: faktura FV-0001 patří klientovi, který v souboru není",
      en: "Failed to restore backup: invoice FV-0001 belongs to a client that is not in the file",
    },
    {
      name: "two clients with one id, found in the file",
      fault: findBackupFault({
        company: { name: "A" },
        clients: [
          { id: 4, name: "Zeta a.s." },
          { id: 4, name: "Ábel s.r.o." },
        ],
        invoices: [],
        invoice_items: [],
      }),
      sk: "Obnovenie zálohy zlyhalo: klient „Ábel s.r.o.“ má rovnaký identifikátor (4) ako klient „Zeta a.s.“",
      cz: "Obnovení zálohy selhalo: klient „Ábel s.r.o.“ má stejný identifikátor (4) jako klient „Zeta a.s.“",
      en: 'Failed to restore backup: client "Ábel s.r.o." has the same id (4) as client "Zeta a.s."',
    },
    {
      name: "a row without number or name, by its place",
      fault: new BackupFault("unknownInvoice", { list: "invoice_items", index: 1, id: 2 }, "", {
        value: "7",
      }),
      sk: "Obnovenie zálohy zlyhalo: 2. položka faktúry v súbore patrí faktúre, ktorá v súbore nie je",
      cz: "Obnovení zálohy selhalo: 2. položka faktury v souboru patří faktuře, která v souboru není",
      en: "Failed to restore backup: invoice item no. 2 in the file belongs to an invoice that is not in the file",
    },
    {
      name: "no list of invoices",
      fault: new BackupFault("notList", null, "invoices"),
      sk: "Obnovenie zálohy zlyhalo: súbor nemá zoznam faktúr",
      cz: "Obnovení zálohy selhalo: soubor nemá seznam faktur",
      en: "Failed to restore backup: the file holds no list of invoices",
    },
    {
      name: "the company row",
      fault: new BackupFault("missing", { list: "company" }, "name"),
      sk: "Obnovenie zálohy zlyhalo: údaje spoločnosti: chýba pole „name“",
      cz: "Obnovení zálohy selhalo: údaje společnosti: chybí pole „name“",
      en: 'Failed to restore backup: the company\'s data: the field "name" is missing',
    },
  ])("names the records in words: $name", ({ fault, ...want }) => {
    for (const language of ["sk", "cz", "en"] as const) {
      const { t } = createTranslations({ language });
      expect(refusalText(importFailure("restore", fault), t)).toBe(want[language]);
    }
  });

  test.each([
    ["sk", "Vytvorenie spoločnosti zo zálohy zlyhalo: disk I/O error"],
    ["cz", "Vytvoření společnosti ze zálohy selhalo: disk I/O error"],
    ["en", "Failed to create company from backup: disk I/O error"],
  ])("in %s a failure of the database keeps its message after the lead-in", (lang, want) => {
    const { t } = createTranslations({ language: lang });
    expect(refusalText(importFailure("create", new Error("disk I/O error")), t)).toBe(want);
  });

  test("any other failure is left to the caller", () => {
    const { t } = createTranslations();
    expect(refusalText(new Error("Failed to restore backup: Unknown error"), t)).toBeNull();
    expect(refusalText(new Error("Failed to switch company", { cause: "x" }), t)).toBeNull();
    expect(refusalText("disk I/O error", t)).toBeNull();
  });
});
