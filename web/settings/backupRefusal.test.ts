// A refused backup in the interface language: the English table of the
// storage code and the page's translations say the same, and a refusal is
// worded from its parts with the operation's prefix kept.
import i18next from "i18next";
import { beforeAll, describe, expect, test } from "vitest";
import { setupTranslations } from "../shell/i18n";
import { en } from "../shell/i18n/en";
import { BACKUP_FAULT_TEXTS, BackupFault, findBackupFault } from "../storage/backupCheck";
import { refusalText } from "./backupRefusal";

beforeAll(() => setupTranslations());

const invoice = { list: "invoices", index: 3, number: "FV-7/2025" } as const;

describe("a refusal's text", () => {
  test("the English translations are the storage code's texts", () => {
    expect(en.backup.faults).toEqual(BACKUP_FAULT_TEXTS);
  });

  test.each([
    ["en", 'Failed to restore backup: invoices[3] (number "FV-7/2025"): total is not a number'],
    ["sk", 'Failed to restore backup: invoices[3] (číslo "FV-7/2025"): total nie je číslo'],
    ["cz", 'Failed to restore backup: invoices[3] (číslo "FV-7/2025"): total není číslo'],
  ])("in %s keeps the operation's prefix", async (language, want) => {
    await i18next.changeLanguage(language);
    const fault = new BackupFault("notNumber", invoice, "total");
    const error = new Error(`Failed to restore backup: ${fault.message}`, { cause: fault });
    expect(refusalText(error, i18next.t)).toBe(want);
  });

  test("names both records of a duplicate", async () => {
    await i18next.changeLanguage("sk");
    const fault = findBackupFault({
      company: { name: "A" },
      clients: [
        { id: 4, name: "X" },
        { id: 4, name: "Y" },
      ],
      invoices: [],
      invoice_items: [],
    })!;
    expect(refusalText(fault, i18next.t)).toBe("clients[1] (id 4): id 4 má aj clients[0] (id 4)");
  });

  test("any other failure is left to the caller", () => {
    expect(refusalText(new Error("Failed to restore backup: Unknown error"), i18next.t)).toBeNull();
    expect(refusalText("disk I/O error", i18next.t)).toBeNull();
  });
});
