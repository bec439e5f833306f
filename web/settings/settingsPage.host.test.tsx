// @vitest-environment jsdom
// The settings page over real company databases in the host harness: what the
// window tests cannot easily provoke (lookups, failures in the middle of a
// company operation, two operations at once) and the gallery's marks.
import { act, cleanup, fireEvent, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createTranslations, type Translations } from "../shell/i18n";
import { lookupCompanyByIco } from "../lib/lookup/lookup";
import { createNotices, type Notices } from "../shell/notify";
import { appStateOf, createAppStore, type AppStore } from "../shell/store";
import { renderPage } from "../shell/testing/renderPage";
import type { StorageBridge } from "../storage/sql";
import type { AppStorage } from "../storage/storage";
import { hostPerFile, newStorage, quietConsole } from "../storage/testing/fixtures";
import { CompanySettingsPage } from "./CompanySettingsPage";
import { PdfLayoutGallery } from "./PdfLayoutGallery";

vi.mock("../lib/lookup/lookup", () => ({
  lookupCompanyByIco: vi.fn(),
  lookupVatNumber: vi.fn(),
}));

const harness = hostPerFile();

let appStore: AppStore;
let notify: Notices;
let translations: Translations;
const store = () => appStateOf(appStore);
const notices = () => [...document.querySelectorAll(".notice-message")].map((n) => n.textContent);
const input = (name: string) => document.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
const radio = (name: string, value: string) =>
  document.querySelector<HTMLInputElement>(`input[name="${name}"][value="${value}"]`)!;
const button = (selector: string) => document.querySelector<HTMLButtonElement>(selector)!;

/** Loads the active company into the store as the start-up does, then shows the page. */
async function showPage(storage: AppStorage) {
  // English notices: the page follows the company's interface language.
  await storage.updateCompany({ interface_language: "en" });
  const s = store();
  s.setCompany(await storage.getCompany());
  s.setActiveCompanyRegistry(await storage.getActiveCompany());
  renderPage(<CompanySettingsPage />, { storage, store: appStore, notices: notify, translations });
  await waitFor(() => expect(store().allCompanies.length).toBeGreaterThan(0));
}

// The field types whose Enter a form counts when it has no submit button.
const ENTER_FIELDS = new Set(["text", "search", "url", "tel", "email", "password", "number"]);

/**
 * What Enter in a text field does in a browser, which jsdom does not: it
 * clicks the first submit button of the field's form unless that one is
 * disabled, or, with no such button, submits a form with no other text field.
 */
function pressEnter(field: HTMLInputElement) {
  const form = field.form;
  if (!form) return;
  const controls = [...form.elements] as HTMLInputElement[];
  const submitter = controls.find((control) => control.type === "submit");
  if (submitter) {
    if (!submitter.disabled) submitter.click();
  } else if (controls.filter((control) => ENTER_FIELDS.has(control.type)).length === 1) {
    form.requestSubmit();
  }
}

/** A bridge that fails the reads `fail` picks, like a host that lost a file meanwhile. */
function failingReads(bridge: StorageBridge, fail: (db: string, query: string) => boolean) {
  return {
    isDesktopShell: bridge.isDesktopShell,
    invoke: <T,>(cmd: string, args: Record<string, unknown>) =>
      cmd === "plugin:sql|select" && fail(String(args.db), String(args.query))
        ? Promise.reject("error returned from database: (code: 10) disk I/O error")
        : bridge.invoke<T>(cmd, args),
  } satisfies StorageBridge;
}

beforeEach(() => {
  quietConsole();
  appStore = createAppStore();
  notify = createNotices();
  translations = createTranslations({ language: "en" });
});
afterEach(() => {
  cleanup();
  act(() => notify.dismiss());
  vi.mocked(lookupCompanyByIco).mockReset();
});

describe("settings page", () => {
  test("waits for a company with a spinner and fills the form when one arrives", async () => {
    const storage = newStorage(harness.bridge);
    renderPage(<CompanySettingsPage />, {
      storage,
      store: appStore,
      notices: notify,
      translations,
      showNotices: false,
    });
    expect(
      document.querySelector(".preloader-wrapper.big.active .spinner-blue-only"),
    ).not.toBeNull();
    expect(document.body.textContent).toBe("Loading company settings...");
    // The list is read all the same.
    await waitFor(() => expect(store().allCompanies.map((c) => c.name)).toEqual(["My Company"]));
    const company = await storage.getCompany();
    act(() => store().setCompany({ ...company!, locale: "cz", interface_language: null }));
    expect(input("name").value).toBe("My Company");
    // The interface follows the company's country.
    await waitFor(() => expect(translations.language).toBe("cz"));
  });

  test("a register lookup fills the fields it found, keeps the others, and enables the save", async () => {
    const storage = newStorage(harness.bridge);
    await showPage(storage);
    expect(button("button.save-profile").disabled).toBe(true);
    fireEvent.change(input("dic"), { target: { value: "2020202020" } });
    fireEvent.change(input("ico"), { target: { value: "27074358" } });
    fireEvent.change(input("dic"), { target: { value: "2020202020" } });
    vi.mocked(lookupCompanyByIco).mockResolvedValue({
      ico: "27074358",
      name: "Firma s.r.o.",
      city: "Praha",
      dic: "",
    });
    fireEvent.click(document.querySelectorAll<HTMLButtonElement>("button.lookup-button")[0]);
    await waitFor(() => expect(notices()).toContain("Company data filled from registry."));
    expect([input("name").value, input("city").value, input("dic").value]).toEqual([
      "Firma s.r.o.",
      "Praha",
      "2020202020",
    ]);
    expect(button("button.save-profile").disabled).toBe(false);
  });

  test.each([
    { field: "name", blank: "   ", message: "Company name is required" },
    { field: "invoice_prefix", blank: " ", message: "Invoice prefix is required" },
  ])("a blank $field is refused and nothing is saved", async ({ field, blank, message }) => {
    const storage = newStorage(harness.bridge);
    await showPage(storage);
    const before = await storage.getCompany();
    fireEvent.change(input("city"), { target: { value: "Košice" } });
    fireEvent.change(input(field), { target: { value: blank } });
    fireEvent.click(button("button.save-profile"));
    await waitFor(() => expect(notices()).toEqual([`Validation errors:${field}: ${message}`]));
    expect(document.activeElement).toBe(input(field));
    expect(input(field).closest(".input-field")?.querySelector(".helper-text")?.textContent).toBe(
      message,
    );
    expect(await storage.getCompany()).toEqual(before);
  });

  test("a message that comes or goes at a blur moves nothing: its line is kept, the panel waits for a save", async () => {
    const storage = newStorage(harness.bridge);
    await showPage(storage);
    const line = input("ico").closest(".input-field")!.querySelector(".field-message")!;
    const panel = () => document.querySelector(".error-panel")?.textContent ?? null;
    fireEvent.change(input("ico"), { target: { value: "1234567" } });
    fireEvent.blur(input("ico"));
    expect([line.textContent, panel()]).toEqual(["IČO must be 8 digits (SK format)", null]);
    fireEvent.change(input("ico"), { target: { value: "12345678" } });
    // The press on the save button takes the focus away.
    fireEvent.blur(input("ico"));
    expect(input("ico").closest(".input-field")!.querySelector(".field-message")).toBe(line);
    expect([line.textContent, panel()]).toEqual(["", null]);
    fireEvent.click(button("button.save-profile"));
    await waitFor(() => expect(notices()).toEqual(["Company settings saved successfully!"]));
    expect((await storage.getCompany())?.ico).toBe("12345678");

    // A save refused lists what stopped it above the form.
    fireEvent.change(input("ico"), { target: { value: "1234567" } });
    fireEvent.click(button("button.save-profile"));
    expect(panel()).toBe(
      "warningPlease fix the following errors:ico: IČO must be 8 digits (SK format)",
    );
  });

  test("Enter in a new company's name creates it, as Create does; no form lies in another", async () => {
    const storage = newStorage(harness.bridge);
    await showPage(storage);
    const profile = await storage.getCompany();
    const nested = () => document.querySelectorAll("form form").length;
    for (const tab of ["basic", "layout", "advanced"]) {
      fireEvent.click(button(`.settings-tab[data-tab=${tab}]`));
      expect(nested(), tab).toBe(0);
    }
    fireEvent.click(button("button.add-company"));
    expect(nested()).toBe(0);

    // A blank name creates nothing, by Enter as by the button.
    fireEvent.change(input("new_company_name"), { target: { value: "   " } });
    pressEnter(input("new_company_name"));
    await act(async () => {});
    expect(notices()).toEqual([]);

    fireEvent.change(input("new_company_name"), { target: { value: "Nová s.r.o." } });
    pressEnter(input("new_company_name"));
    await waitFor(() => expect(notices()).toEqual(["Spoločnosť bola vytvorená: Nová s.r.o."]));
    expect((await storage.getAllCompanies()).map((c) => c.name)).toEqual([
      "My Company",
      "Nová s.r.o.",
    ]);
    expect(await storage.getCompany("company_1.db")).toEqual(profile);
  });

  test("a switch whose reads fail leaves page, registry and connection on the company shown", async () => {
    const storage0 = newStorage(harness.bridge);
    const other = await storage0.createNewCompany("Druhá");
    const storage = newStorage(
      failingReads(
        harness.bridge,
        (db, query) => db === `sqlite:${other.db_file}` && /FROM invoices/.test(query),
      ),
    );
    await showPage(storage);
    fireEvent.click(document.querySelector(".settings-tab[data-tab=advanced]")!);
    const row = document.querySelector<HTMLElement>(
      `.collection-item[data-company-id="${other.id}"]`,
    )!;
    fireEvent.click(row);
    // A second click while the first switch runs starts nothing.
    fireEvent.click(row);
    // The host's refusal is a plain text, so the notice is the page's own sentence.
    await waitFor(() => expect(notices()).toEqual(["Failed to switch company"]));
    expect(store().company?.name).toBe("My Company");
    expect((await storage.getActiveCompany())?.name).toBe("My Company");
    expect(storage.getCurrentDbFile()).toBe("company_1.db");
  });

  test("an instant setting made while a switch runs is written into the company shown", async () => {
    const other = await newStorage(harness.bridge).createNewCompany("Druhá");
    // The other company's file opens only when the test lets it.
    let open = () => undefined as void;
    const opened = new Promise<void>((resolve) => (open = resolve));
    const storage = newStorage({
      isDesktopShell: harness.bridge.isDesktopShell,
      invoke: async <T,>(cmd: string, args: Record<string, unknown>) => {
        if (cmd === "plugin:sql|load" && args.db === `sqlite:${other.db_file}`) await opened;
        return harness.bridge.invoke<T>(cmd, args);
      },
    });
    await showPage(storage);
    fireEvent.click(document.querySelector(".settings-tab[data-tab=advanced]")!);
    fireEvent.click(document.querySelector(`.collection-item[data-company-id="${other.id}"]`)!);
    await waitFor(() => expect(storage.getCurrentConnection()).toBeNull());

    fireEvent.click(document.querySelector(".settings-tab[data-tab=layout]")!);
    fireEvent.click(document.querySelector('input[name="qr_code_type"][value="epc069-12"]')!);
    open();
    await waitFor(() => expect(store().company?.name).toBe("Druhá"));
    // The notice is drawn in the language on screen, which the switch may have changed.
    await waitFor(() =>
      expect(notices()).toEqual(
        expect.arrayContaining([expect.stringMatching(/^(Changes saved|Zmeny boli uložené)$/)]),
      ),
    );

    const kinds = async (dbFile: string) => (await storage.getCompany(dbFile))?.qr_code_type;
    expect(await kinds("company_1.db")).toBe("epc069-12");
    expect(await kinds(other.db_file)).toBe("pay-by-square");
    expect(store().company?.qr_code_type).toBe("pay-by-square");
  });

  test("another country stores its own payment code with it; a code picked by hand stays while the country does", async () => {
    const storage = newStorage(harness.bridge);
    await showPage(storage);
    const stored = async () =>
      (
        await harness
          .raw("company_1.db")
          .select<{ locale: string; qr_code_type: string | null }>(
            "SELECT locale, qr_code_type FROM company WHERE id = 1",
          )
      )[0];
    const shownKind = () =>
      document.querySelector<HTMLInputElement>('input[name="qr_code_type"]:checked')?.value;
    const saveProfile = async (city: string) => {
      fireEvent.click(button(".settings-tab[data-tab=basic]"));
      fireEvent.change(input("city"), { target: { value: city } });
      fireEvent.click(button("button.save-profile"));
      await waitFor(() => expect(notices()).toContain("Company settings saved successfully!"));
      act(() => notify.dismiss());
      fireEvent.click(button(".settings-tab[data-tab=layout]"));
    };

    fireEvent.click(button(".settings-tab[data-tab=layout]"));
    expect([await stored(), shownKind()]).toEqual([
      { locale: "sk", qr_code_type: null },
      "pay-by-square",
    ]);
    fireEvent.click(radio("locale", "cz"));
    await waitFor(async () =>
      expect(await stored()).toEqual({ locale: "cz", qr_code_type: "qr-platba" }),
    );
    expect(shownKind()).toBe("qr-platba");
    await saveProfile("Brno");
    expect(await stored()).toEqual({ locale: "cz", qr_code_type: "qr-platba" });

    fireEvent.click(radio("qr_code_type", "epc069-12"));
    await waitFor(async () => expect((await stored()).qr_code_type).toBe("epc069-12"));
    await saveProfile("Praha");
    expect([await stored(), shownKind()]).toEqual([
      { locale: "cz", qr_code_type: "epc069-12" },
      "epc069-12",
    ]);

    fireEvent.click(radio("locale", "sk"));
    await waitFor(async () =>
      expect(await stored()).toEqual({ locale: "sk", qr_code_type: "pay-by-square" }),
    );
    expect(shownKind()).toBe("pay-by-square");
  });

  test("the dialog dates the backup, lists the fields it leaves out; a wrong value is refused by record and field", async () => {
    const storage = newStorage(harness.bridge);
    await showPage(storage);
    fireEvent.click(document.querySelector(".settings-tab[data-tab=advanced]")!);
    const text = JSON.stringify({
      version: "2.0",
      exported_at: "2025-03-01T10:15:30.123Z",
      company: { name: "X", slogan: "new" },
      clients: [{ id: 1, name: "A", nickname: "a" }],
      invoices: [
        {
          id: 1,
          invoice_number: "FV-7/2025",
          client_id: 1,
          issue_date: "2025-03-01",
          due_date: "2025-03-15",
          subtotal: 100,
          vat_amount: 23,
          total: "abc",
          foo: 1,
        },
      ],
      invoice_items: [],
    });
    // jsdom's files cannot give their text; the web view's can.
    const file = Object.assign(new File([text], "x.json"), { text: async () => text });
    fireEvent.change(input("backup_file"), { target: { files: [file] } });
    await waitFor(() =>
      expect(document.querySelector(".import-dialog"), notices().join()).not.toBeNull(),
    );
    // In the interface language's form (English here), not the machine's locale.
    expect(document.querySelector(".import-dialog p")?.textContent).toMatch(
      /^Backup from: 01\/03\/2025, \d\d:\d\d:30Company: X/,
    );
    expect(document.querySelector(".import-left-out")?.textContent).toBe(
      "These fields will be left out: company.slogan, clients.nickname, invoices.foo",
    );
    expect(input("import_name").value).toBe("X (Imported)");
    // The keyboard works in the dialog, not on the page behind it.
    // The dialog takes the focus once it has drawn, which a busy machine may leave for later.
    await waitFor(() =>
      expect(document.querySelector(".import-dialog")!.contains(document.activeElement)).toBe(true),
    );
    fireEvent.click(button("button.run-import"));
    await waitFor(() =>
      expect(notices()).toContain(
        'Failed to create company from backup: invoice FV-7/2025: the field "total" is not a number',
      ),
    );
    expect(document.querySelector(".import-dialog")).not.toBeNull();
    expect((await storage.getAllCompanies()).map((c) => c.name)).toEqual(["My Company"]);
    expect(store().company?.name).toBe("My Company");
  });

  test("a notice given after a change of language is in the new language", async () => {
    const storage = newStorage(harness.bridge);
    await showPage(storage);
    fireEvent.click(button('button[data-tab="layout"]'));
    // The English interface turned off: the Slovak company's own language.
    fireEvent.click(input("english_interface"));
    await waitFor(() => expect(notices()).toEqual(["Zmeny boli uložené"]));
    expect(translations.language).toBe("sk");
    act(() => notify.dismiss());

    fireEvent.click(input("english_interface"));
    await waitFor(() => expect(notices()).toEqual(["Changes saved"]));
    act(() => notify.dismiss());
    // A new company has no interface language of its own: Slovak again.
    fireEvent.click(button('button[data-tab="advanced"]'));
    fireEvent.click(button("button.add-company"));
    fireEvent.change(input("new_company_name"), { target: { value: "Tretia s.r.o." } });
    fireEvent.click(button("button.create-company"));
    await waitFor(() => expect(notices()).toEqual(["Spoločnosť bola vytvorená: Tretia s.r.o."]));
  });
});

describe("layout gallery", () => {
  test.each([
    ["modern", ["modern"]],
    ["no-such-layout", []],
  ])("with %s selected it marks %j", (selected, marked) => {
    const onLayoutChange = vi.fn();
    renderPage(
      <PdfLayoutGallery selectedLayout={selected as "modern"} onLayoutChange={onLayoutChange} />,
      { showNotices: false },
    );
    const cards = [...document.querySelectorAll<HTMLElement>(".pdf-layout-card")];
    expect(cards.map((c) => c.dataset.layout)).toEqual(["classic", "modern", "compact"]);
    expect(
      cards.filter((c) => c.classList.contains("selected")).map((c) => c.dataset.layout),
    ).toEqual(marked);
    expect(document.querySelectorAll(".pdf-layout-selected").length).toBe(marked.length);
    fireEvent.click(cards[1]);
    fireEvent.click(cards[1]);
    expect(onLayoutChange.mock.calls).toEqual([["modern"], ["modern"]]);
    // Each card is a button that Tab reaches, pressed when selected, and Enter or Space chooses it.
    expect(
      cards.map((c) => [c.getAttribute("role"), c.tabIndex, c.getAttribute("aria-pressed")]),
    ).toEqual(cards.map((c) => ["button", 0, String(marked.includes(c.dataset.layout!))]));
    fireEvent.keyDown(cards[2], { key: "Enter" });
    fireEvent.keyDown(cards[0], { key: " " });
    expect(onLayoutChange.mock.calls.slice(2)).toEqual([["compact"], ["classic"]]);
  });
});
