// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createTranslations } from "../shell/i18n";
import { createNotices, type Notices } from "../shell/notify";
import { renderPage } from "../shell/testing/renderPage";
import { appStateOf, createAppStore, type AppStore } from "../shell/store";
import { ClientHasInvoices } from "../storage/operations";
import type { AppStorage } from "../storage/storage";
import { clientRecord } from "../storage/testing/records";
import type { Client } from "../storage/types";
import { ClientEditPage } from "./ClientEditPage";
import { ClientForm } from "./ClientForm";
import { ClientListPage } from "./ClientListPage";
import { lookupCompanyByIco, type CompanyLookupResult } from "../lib/lookup/lookup";

vi.mock("../lib/lookup/lookup", () => ({
  lookupCompanyByIco: vi.fn(),
  lookupVatNumber: vi.fn(),
}));

const HOSTILE = '<img src=x onerror="alert(1)"><b>Ščťž 名前 مرحبا</b>';

const client = (fields: Partial<Client> & { id: number; name: string }): Client =>
  clientRecord(fields.id, fields);

/** The few storage operations the client pages call. */
function fakeStorage(rows: Client[]) {
  const fake = {
    getClients: vi.fn(async () => rows),
    getClient: vi.fn(async (id: number) => rows.find((row) => row.id === id) ?? null),
    createClient: vi.fn(async () => 7),
    updateClient: vi.fn(async () => undefined),
    deleteClient: vi.fn(async () => undefined),
  };
  return { fake, storage: fake as unknown as AppStorage };
}

const field = (name: string) => document.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
const messageOf = (name: string) =>
  field(name).closest(".input-field")!.querySelector(".helper-text")?.textContent ?? null;
/** What the store holds now, and its setters. */
let appStore: AppStore;
let notify: Notices;
const store = () => appStateOf(appStore);
/** The page's providers around a client page, with this file's store and notices, in English unless told. */
const providers = (storage?: AppStorage, language = "en") => ({
  storage,
  store: appStore,
  notices: notify,
  language,
});

const notices = () => [...document.querySelectorAll(".notice-message")].map((n) => n.textContent);

beforeEach(() => {
  appStore = createAppStore();
  notify = createNotices();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  act(() => notify.dismiss());
  vi.restoreAllMocks();
  vi.mocked(lookupCompanyByIco).mockReset();
});

describe("client form", () => {
  test("checks a field at blur, everything at submit, and again at each change after it", () => {
    const onSubmit = vi.fn();
    renderPage(<ClientForm client={null} onSubmit={onSubmit} />, providers());
    fireEvent.change(field("ico"), { target: { value: "123" } });
    expect(messageOf("ico")).toBeNull();
    fireEvent.blur(field("ico"));
    expect(messageOf("ico")).toBe("IČO must be 8 digits");

    fireEvent.change(field("phone"), { target: { value: "12/34" } });
    fireEvent.submit(document.getElementById("client-form")!);
    expect(onSubmit).not.toHaveBeenCalled();
    expect(messageOf("name")).toBe("Client name is required");
    expect(messageOf("phone")).toBe("Phone can only contain digits, spaces, +, -, (, )");
    expect(document.activeElement).toBe(field("name"));

    fireEvent.change(field("name"), { target: { value: "Acme" } });
    expect(messageOf("name")).toBeNull();
    fireEvent.change(field("ico"), { target: { value: "12345678" } });
    fireEvent.change(field("phone"), { target: { value: "+421 (2) 123" } });
    fireEvent.submit(document.getElementById("client-form")!);
    expect(onSubmit).toHaveBeenCalledExactlyOnceWith({
      name: "Acme",
      address: "",
      city: "",
      postal_code: "",
      country: "",
      ico: "12345678",
      dic: "",
      ic_dph: "",
      email: "",
      phone: "+421 (2) 123",
    });
  });

  test("e-mail: cleared is allowed, a domain without a dot is not", () => {
    renderPage(
      <ClientForm client={client({ id: 1, name: "A", email: "a@b.sk" })} onSubmit={vi.fn()} />,
      providers(),
    );
    expect(field("email").type).toBe("email");
    fireEvent.change(field("email"), { target: { value: "a@b" } });
    fireEvent.blur(field("email"));
    expect(messageOf("email")).toBe("Email must be valid");
    fireEvent.change(field("email"), { target: { value: "" } });
    fireEvent.blur(field("email"));
    expect(messageOf("email")).toBeNull();
  });

  test("takes the client when it arrives, NULLs as empty texts", () => {
    const { rerender } = renderPage(<ClientForm client={null} onSubmit={vi.fn()} />, providers());
    rerender(
      <ClientForm client={client({ id: 1, name: HOSTILE, city: "Brno" })} onSubmit={vi.fn()} />,
    );
    expect(field("name").value).toBe(HOSTILE);
    expect(field("city").value).toBe("Brno");
    expect(field("ico").value).toBe("");
    rerender(<ClientForm client={null} onSubmit={vi.fn()} />);
    expect(field("name").value).toBe("");
  });

  test("the register button is busy while its lookup runs, then fills the form", async () => {
    let answer: (result: CompanyLookupResult | null) => void = () => {};
    vi.mocked(lookupCompanyByIco).mockReturnValue(
      new Promise((resolve) => {
        answer = resolve;
      }),
    );
    renderPage(
      <ClientForm client={client({ id: 1, name: "Old", city: "Kept" })} onSubmit={vi.fn()} />,
      providers(),
    );
    fireEvent.change(field("ico"), { target: { value: " 27074358 " } });
    const button = screen.getByRole("button", { name: /Lookup IČO/ });
    expect(button.getAttribute("type")).toBe("button");
    fireEvent.click(button);
    expect(button.textContent).toContain("Searching IČO...");
    expect(button).toHaveProperty("disabled", true);
    expect(lookupCompanyByIco).toHaveBeenCalledWith("27074358");

    await act(async () => answer({ ico: "27074358", name: "Firma s.r.o.", city: "" }));
    expect(button.textContent).toContain("Lookup IČO");
    expect(button).toHaveProperty("disabled", false);
    expect(field("name").value).toBe("Firma s.r.o.");
    expect(field("city").value).toBe("Kept");
    expect(field("ico").value).toBe("27074358");
  });

  test("Enter in a field with a lookup button runs the lookup and does not submit", async () => {
    vi.mocked(lookupCompanyByIco).mockResolvedValue(null);
    const onSubmit = vi.fn();
    renderPage(<ClientForm client={null} onSubmit={onSubmit} />, providers());
    fireEvent.change(field("ico"), { target: { value: "27074358" } });
    // fireEvent answers false when a handler prevented the key's default, the form's submit.
    expect(fireEvent.keyDown(field("ico"), { key: "Enter" })).toBe(false);
    await act(async () => {});
    expect(lookupCompanyByIco).toHaveBeenCalledExactlyOnceWith("27074358");
    expect(notify.getSnapshot().map((n) => n.message)).toEqual([
      "Company not found in the ARES business register (ares.gov.cz).",
    ]);
    expect(onSubmit).not.toHaveBeenCalled();
    expect(fireEvent.keyDown(field("ico"), { key: "a" })).toBe(true);
    expect(fireEvent.keyDown(field("name"), { key: "Enter" })).toBe(true);
  });

  test("a lookup that answers after the form is gone fills nothing and tells nothing", async () => {
    let answer: (result: CompanyLookupResult | null) => void = () => {};
    vi.mocked(lookupCompanyByIco).mockReturnValue(
      new Promise((resolve) => {
        answer = resolve;
      }),
    );
    const view = renderPage(<ClientForm client={null} onSubmit={vi.fn()} />, providers());
    fireEvent.change(field("ico"), { target: { value: "27074358" } });
    fireEvent.click(screen.getByRole("button", { name: /Lookup IČO/ }));
    view.unmount();
    await act(async () => answer({ ico: "27074358", name: "Firma s.r.o." }));
    expect(notify.getSnapshot()).toEqual([]);
  });
});

describe("client editor", () => {
  async function save() {
    fireEvent.submit(document.getElementById("client-form")!);
    await act(async () => {});
  }

  test("a new client: created once for a double click, in the store, then the dashboard", async () => {
    const saved = client({ id: 7, name: "Acme" });
    const { fake, storage } = fakeStorage([saved]);
    const setCurrentPage = vi.fn();
    renderPage(
      <ClientEditPage id={null} setCurrentPage={setCurrentPage} />,
      providers(storage, "sk"),
    );
    fireEvent.change(field("name"), { target: { value: "Acme" } });
    const submit = screen.getByRole("button", { name: "Uložiť" });
    expect(submit.getAttribute("form")).toBe("client-form");
    fireEvent.submit(document.getElementById("client-form")!);
    fireEvent.submit(document.getElementById("client-form")!);
    await act(async () => {});

    expect(fake.createClient).toHaveBeenCalledOnce();
    expect(notices()).toEqual(["Client created successfully"]);
    expect(store().clients).toEqual([saved]);
    expect(setCurrentPage).toHaveBeenCalledWith("dashboard");
  });

  test("an IČO typed in groups is saved as its digits", async () => {
    const { fake, storage } = fakeStorage([]);
    renderPage(<ClientEditPage id={null} setCurrentPage={vi.fn()} />, providers(storage));
    fireEvent.change(field("name"), { target: { value: "Acme" } });
    fireEvent.change(field("ico"), { target: { value: "46 512 345" } });
    await save();
    expect(fake.createClient).toHaveBeenCalledExactlyOnceWith(
      expect.objectContaining({ ico: "46512345" }),
    );
  });

  test("an existing client is loaded, updated and put back into the store", async () => {
    const row = client({ id: 3, name: "Old" });
    const { fake, storage } = fakeStorage([row]);
    const setCurrentPage = vi.fn();
    renderPage(<ClientEditPage id={3} setCurrentPage={setCurrentPage} />, providers(storage));
    expect(screen.getByRole("heading").textContent).toBe("Edit Client");
    await waitFor(() => expect(field("name").value).toBe("Old"));
    fireEvent.change(field("name"), { target: { value: "New" } });
    await save();
    expect(fake.updateClient).toHaveBeenCalledWith(3, expect.objectContaining({ name: "New" }));
    expect(notices()).toEqual(["Client updated successfully"]);
    expect(fake.getClients).toHaveBeenCalled();
    expect(setCurrentPage).toHaveBeenCalledWith("dashboard");
  });

  test.each([
    {
      name: "a client that no longer exists is an error, not an update",
      gone: true,
      update: undefined,
      notice: "Failed to update client: the client no longer exists",
    },
    {
      name: "an Error shows its message",
      gone: false,
      update: new Error("Failed to update client: disk full"),
      notice: "Failed to update client: disk full",
    },
    {
      name: "anything else shows the fallback",
      gone: false,
      update: "refused",
      notice: "Failed to save client. Please try again.",
    },
  ])("save failure: $name", async ({ gone, update, notice }) => {
    const { fake, storage } = fakeStorage(gone ? [] : [client({ id: 3, name: "Old" })]);
    if (update !== undefined) fake.updateClient.mockRejectedValue(update);
    const setCurrentPage = vi.fn();
    renderPage(<ClientEditPage id={3} setCurrentPage={setCurrentPage} />, providers(storage));
    await act(async () => {});
    fireEvent.change(field("name"), { target: { value: "Typed" } });
    await save();
    expect(notices()).toEqual([notice]);
    if (gone) expect(fake.updateClient).not.toHaveBeenCalled();
    expect(setCurrentPage).not.toHaveBeenCalled();
    expect(field("name").value).toBe("Typed");
    expect(screen.getByRole("button", { name: "Save" })).toHaveProperty("disabled", false);
  });

  test("cancel goes to the client list without saving", () => {
    const { fake, storage } = fakeStorage([]);
    const setCurrentPage = vi.fn();
    renderPage(<ClientEditPage id={null} setCurrentPage={setCurrentPage} />, providers(storage));
    expect(screen.getByRole("heading").textContent).toBe("Add Client");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(setCurrentPage).toHaveBeenCalledWith("clients");
    expect(fake.createClient).not.toHaveBeenCalled();
  });
});

describe("client list", () => {
  const rows = [
    client({ id: 1, name: HOSTILE, email: "a@b.sk", phone: "+421 1", ico: "12345678" }),
    client({ id: 2, name: "Bare" }),
  ];

  function renderList(storage: AppStorage, clients: Client[], language?: string) {
    const navigateTo = vi.fn();
    const { setClients } = store();
    act(() => setClients(clients));
    const view = renderPage(
      <ClientListPage navigateTo={navigateTo} />,
      providers(storage, language),
    );
    return { view, navigateTo };
  }

  test("no clients: the invitation; clients: text cells with dashes for empty ones", () => {
    const { storage } = fakeStorage([]);
    const { navigateTo } = renderList(storage, []);
    expect(document.body.textContent).toContain("No clients yet.");
    expect(document.querySelector("table")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Add Client/ }));
    expect(navigateTo).toHaveBeenCalledWith("client-edit");
    cleanup();

    renderList(storage, rows);
    const cells = [...document.querySelectorAll("tbody tr")].map((row) =>
      [...row.querySelectorAll("td")].slice(0, 4).map((cell) => cell.textContent),
    );
    expect(cells).toEqual([
      [HOSTILE, "a@b.sk", "+421 1", "12345678"],
      ["Bare", "-", "-", "-"],
    ]);
    expect(document.querySelector("img")).toBeNull();
    // Narrow windows show each row as a card of values labelled by their column's header.
    const headers = [...document.querySelectorAll("thead th")].map((th) => th.textContent);
    for (const row of document.querySelectorAll("tbody tr"))
      expect([...row.querySelectorAll("td")].map((td) => td.dataset.label)).toEqual(headers);
  });

  // As the database answers them: by bytes, capitals before small letters and
  // letters with accents last.
  const byBytes = [
    "Chata s.r.o.",
    "Cyril",
    "Hrad",
    "Zeta a.s.",
    "alfa s.r.o.",
    "Ábel s.r.o.",
    "Čistiareň Bratislava",
  ].map((name, i) => client({ id: i + 1, name }));
  // Slovak and Czech both put "ch" after "h" and "č" after "c".
  const slavicOrder = [
    "Ábel s.r.o.",
    "alfa s.r.o.",
    "Cyril",
    "Čistiareň Bratislava",
    "Hrad",
    "Chata s.r.o.",
    "Zeta a.s.",
  ];
  test.each([
    ["sk", slavicOrder],
    ["cz", slavicOrder],
    [
      "en",
      [
        "Ábel s.r.o.",
        "alfa s.r.o.",
        "Chata s.r.o.",
        "Čistiareň Bratislava",
        "Cyril",
        "Hrad",
        "Zeta a.s.",
      ],
    ],
  ])("in %s the names sort as the language sorts them", async (language, want) => {
    const { navigateTo } = renderList(fakeStorage([]).storage, byBytes, language);
    const firstCells = [...document.querySelectorAll("tbody tr td:first-child")];
    expect(firstCells.map((cell) => cell.textContent)).toEqual(want);
    // A row still opens its own client.
    fireEvent.click(firstCells[0]);
    expect(navigateTo).toHaveBeenCalledExactlyOnceWith("client-edit", 6);
  });

  test("a row opens the editor; the delete icon opens the dialog only", () => {
    const { storage } = fakeStorage(rows);
    const { navigateTo } = renderList(storage, rows);
    const [first, second] = document.querySelectorAll("tbody tr");
    fireEvent.click(first.querySelector("td")!);
    expect(navigateTo).toHaveBeenCalledExactlyOnceWith("client-edit", 1);
    fireEvent.click(within(second as HTMLElement).getByRole("button", { name: "Edit" }));
    expect(navigateTo).toHaveBeenLastCalledWith("client-edit", 2);
    navigateTo.mockClear();

    fireEvent.click(within(second as HTMLElement).getByRole("button", { name: "Delete" }));
    expect(navigateTo).not.toHaveBeenCalled();
    const dialog = screen.getByRole("dialog");
    expect(dialog.textContent).toContain("Are you sure you want to delete this client?");
    expect(dialog.querySelector("strong")?.textContent).toBe("Bare");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("delete: the list is read again, the dialog closes, a fixed English notice", async () => {
    const { fake, storage } = fakeStorage([rows[0]]);
    renderList(storage, rows, "cz");
    fireEvent.click(
      within(document.querySelectorAll("tbody tr")[1] as HTMLElement).getAllByRole("button")[1],
    );
    fireEvent.click(within(screen.getByRole("dialog")).getAllByRole("button").at(-1)!);
    await act(async () => {});
    expect(fake.deleteClient).toHaveBeenCalledWith(2);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(notices()).toEqual(["Client deleted successfully"]);
    expect(document.querySelectorAll("tbody tr")).toHaveLength(1);
  });

  test.each([
    {
      name: "a client with invoices, in Slovak",
      language: "sk",
      error: new ClientHasInvoices(1),
      notice: "Klienta nie je možné vymazať, pretože má faktúry.",
    },
    {
      name: "a client with invoices, in Czech",
      language: "cz",
      error: new ClientHasInvoices(1),
      notice: "Klienta nelze smazat, protože má faktury.",
    },
    {
      name: "a client with invoices, in English",
      language: "en",
      error: new ClientHasInvoices(1),
      notice: "The client cannot be deleted because they have invoices.",
    },
    {
      name: "any other refusal",
      language: "en",
      error: "FOREIGN KEY constraint failed",
      notice: "Failed to delete client. Please try again.",
    },
  ])(
    "a refused delete keeps the dialog and the list: $name",
    async ({ language, error, notice }) => {
      const { fake, storage } = fakeStorage(rows);
      fake.deleteClient.mockRejectedValue(error);
      renderList(storage, rows, language);
      // The rows are drawn by name; the buttons are named in the interface language.
      const row = [...document.querySelectorAll("tbody tr")].find(
        (tr) => tr.querySelector("td")?.textContent === HOSTILE,
      ) as HTMLElement;
      fireEvent.click(within(row).getAllByRole("button").at(-1)!);
      fireEvent.click(within(screen.getByRole("dialog")).getAllByRole("button").at(-1)!);
      await act(async () => {});
      expect(fake.deleteClient).toHaveBeenCalledExactlyOnceWith(1);
      expect(notices()).toEqual([notice]);
      expect(screen.getByRole("dialog")).toBeTruthy();
      expect(document.querySelectorAll("tbody tr")).toHaveLength(2);
      expect(fake.getClients).not.toHaveBeenCalled();
      fireEvent.click(
        within(screen.getByRole("dialog")).getByText(
          createTranslations({ language }).t("common.cancel"),
        ),
      );
      expect(screen.queryByRole("dialog")).toBeNull();
    },
  );
});
