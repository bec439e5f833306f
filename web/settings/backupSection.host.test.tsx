// @vitest-environment jsdom
// The backup card of the advanced tab against the real host: the export is
// saved by the host's download command and its notice waits for the file; a
// file too large to read is refused in the interface language.
import { act, cleanup, fireEvent, waitFor } from "@testing-library/react";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MAX_FILE_BYTES } from "../lib/files";
import { createTranslations } from "../shell/i18n";
import { createNotices, type Notices } from "../shell/notify";
import { renderPage } from "../shell/testing/renderPage";
import type { BackupFile } from "../storage/backup";
import type { AppStorage } from "../storage/storage";
import { hostPerFile, newStorage, quietConsole } from "../storage/testing/fixtures";
import { BackupSection } from "./BackupSection";

const harness = hostPerFile({ install: true });

let storage: AppStorage;
let notify: Notices;
const downloads = () => join(dirname(dirname(harness.host.configFolder)), "Downloads");
const notices = () => [...document.querySelectorAll(".notice-message")].map((n) => n.textContent);

beforeEach(async () => {
  quietConsole();
  notify = createNotices();
  storage = newStorage(harness.bridge);
  await storage.initRegistry();
  await storage.initDatabase();
  await storage.updateCompany({ name: "Firma s.r.o." });
  rmSync(downloads(), { recursive: true, force: true });
});
afterEach(() => {
  cleanup();
  act(() => notify.dismiss());
  rmSync(downloads(), { recursive: true, force: true });
});

function showSection(language = "en", onBackupRead = vi.fn()) {
  const translations = createTranslations({ language });
  renderPage(<BackupSection onBackupRead={onBackupRead} />, {
    storage,
    notices: notify,
    translations,
  });
  return onBackupRead;
}

describe("export", () => {
  const name = () => `firma_s_r_o__backup_${new Date().toISOString().slice(0, 10)}`;

  test("the notice names the file the host saved, which is whole in Downloads when it shows", async () => {
    // What Downloads holds at the moment each success notice is given.
    const atNotice: Record<string, unknown>[] = [];
    const success = notify.success;
    vi.spyOn(notify, "success").mockImplementation((message, options) => {
      const files = existsSync(downloads()) ? readdirSync(downloads()).sort() : [];
      const last = files[files.length - 1];
      const backup = last
        ? (JSON.parse(readFileSync(join(downloads(), last), "utf8")) as BackupFile)
        : null;
      atNotice.push({ files, company: backup?.company.name });
      return success(message, options);
    });
    showSection();
    const exportBackup = document.querySelector<HTMLButtonElement>("button.export-backup")!;

    fireEvent.click(exportBackup);
    await waitFor(() => expect(notices()).toEqual([`Backup exported: ${name()}.json`]));
    // A second export is saved beside the first, and its notice says under which name.
    fireEvent.click(exportBackup);
    await waitFor(() => expect(notices()).toContain(`Backup exported: ${name()} (1).json`));
    expect(atNotice).toEqual([
      { files: [`${name()}.json`], company: "Firma s.r.o." },
      { files: [`${name()} (1).json`, `${name()}.json`], company: "Firma s.r.o." },
    ]);
  });

  test("a save the host refuses shows the failure, never the success", async () => {
    // Downloads cannot be written: a file stands where the folder belongs.
    mkdirSync(dirname(downloads()), { recursive: true });
    writeFileSync(downloads(), "");
    showSection();
    fireEvent.click(document.querySelector<HTMLButtonElement>("button.export-backup")!);
    await waitFor(() => expect(notices()).toEqual(["Failed to export data"]));
    expect(console.error).toHaveBeenCalledWith(
      "Failed to export data:",
      // The system's reason, in the desktop's language.
      expect.stringContaining(`failed to write ${downloads()}: `),
    );
    expect(readFileSync(downloads(), "utf8")).toBe("");
  });
});

describe("a chosen file over the size the program reads", () => {
  test.each([
    ["sk", "Súbor zálohy je väčší ako 50 MiB a nebol načítaný."],
    ["cz", "Soubor zálohy je větší než 50 MiB a nebyl načten."],
    ["en", "The backup file is larger than 50 MiB and was not read."],
  ])("is refused unread in %s", async (language, want) => {
    const onBackupRead = showSection(language);
    const read = vi.fn(async () => "{}");
    const file = Object.assign(new File(["{}"], "big.json"), { text: read });
    Object.defineProperty(file, "size", { value: MAX_FILE_BYTES + 1 });
    fireEvent.change(document.querySelector("input[name=backup_file]")!, {
      target: { files: [file] },
    });
    await waitFor(() => expect(notices()).toEqual([want]));
    expect(read).not.toHaveBeenCalled();
    expect(onBackupRead).not.toHaveBeenCalled();
  });
});
