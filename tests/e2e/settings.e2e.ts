// The company settings page in the real window: the profile form, the settings
// saved at once, the layout gallery, several companies and JSON backups. The
// native dialogs are answered from a file (QUILLORA_DIALOG_ANSWERS), which the
// program reads only under --automation.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import * as page from "./lib/page";
import { makeHome, startSession, waitForBrand, type Home, type Session } from "./lib/session";

const DB = "sqlite:company_1.db";

/** True while another connection holds the write lock of the database file. */
function writeLocked(file: string): boolean {
  try {
    execFileSync("sqlite3", [file, "PRAGMA busy_timeout = 0; BEGIN IMMEDIATE; ROLLBACK;"], {
      stdio: "pipe",
    });
    return false;
  } catch (error) {
    return /locked|busy/i.test(String((error as { stderr?: Buffer }).stderr ?? error));
  }
}
const REGISTRY = "sqlite:companies_registry.db";

/** Session helpers of this file: the page, its notices and the databases. */
function helpers(get: () => Session) {
  const s = () => get();
  const run = <T>(body: string, ...args: unknown[]) => s().run<T>(body, ...args);
  const sql = async <T>(db: string, query: string, values: unknown[] = []) => {
    const r = await s().invoke("plugin:sql|select", { db, query, values });
    expect(r.err, String(r.err)).toBeUndefined();
    return r.ok as T[];
  };
  const exec = async (db: string, query: string, values: unknown[] = []) => {
    const r = await s().invoke("plugin:sql|execute", { db, query, values });
    expect(r.err, String(r.err)).toBeUndefined();
  };
  const notices = () =>
    run<string[]>(
      "return Array.from(document.querySelectorAll('.notice-message')).map(n => n.textContent)",
    );
  const waitFor = async <T>(read: () => Promise<T>, want: (value: T) => boolean, what: string) => {
    let last: T | undefined;
    try {
      await s().driver.wait(async () => want((last = await read())), 20_000);
    } catch {
      throw new Error(`${what}: last seen ${JSON.stringify(last)}`);
    }
  };
  const waitForNotice = (text: string) =>
    waitFor(notices, (shown) => shown.includes(text), `notice "${text}"`);
  return { run, sql, exec, notices, waitFor, waitForNotice };
}

const field = (s: Session, name: string) =>
  s.driver.findElement(By.css(`.company-settings input[name="${name}"]`));

/** Replaces a field's text by typing, as a user would. */
async function typeInto(s: Session, name: string, text: string) {
  const input = await field(s, name);
  await input.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
  if (text !== "") await input.sendKeys(text);
}

async function openSettings(s: Session) {
  await s.run(
    "Array.from(document.querySelectorAll('#nav-mobile a')).find(a => /Nastaven|Settings/.test(a.textContent)).click()",
  );
  await s.driver.wait(
    async () => s.run<boolean>("return !!document.querySelector('#company-settings-form')"),
    20_000,
  );
}

const openTab = (s: Session, tab: string) =>
  s.run("document.querySelector(`.settings-tab[data-tab=${args[0]}]`).click()", tab);

const saveDisabled = (s: Session) =>
  s.run<boolean>("return document.querySelector('button.save-profile').disabled");

describe("company settings", () => {
  let s: Session;
  let home: Home;
  const answers = () => join(home.root, "dialog-answers");
  const asked = () =>
    existsSync(answers() + ".log")
      ? readFileSync(answers() + ".log", "utf8")
          .trim()
          .split("\n")
      : [];
  const h = helpers(() => s);

  beforeAll(async () => {
    home = makeHome();
    home.env.QUILLORA_DIALOG_ANSWERS = join(home.root, "dialog-answers");
    s = await startSession(home);
    await waitForBrand(s, "My Company");
  });
  afterAll(async () => {
    await s?.stop();
  });

  test("the profile form: defaults for empty values, save rules, error panel, notice and rename", async () => {
    // Empty prefix and country show their defaults and count as unchanged.
    await h.exec(DB, "UPDATE company SET invoice_prefix = '', locale = '' WHERE id = 1");
    await s.reload();
    await waitForBrand(s, "My Company");
    await openSettings(s);
    expect(await h.run("return document.querySelector('input[name=invoice_prefix]').value")).toBe(
      "INV",
    );
    expect(await saveDisabled(s)).toBe(true);

    await typeInto(s, "ico", "123");
    await field(s, "ico").then((input) => input.sendKeys(Key.TAB));
    expect(
      await h.run(
        "return document.querySelector('input[name=ico]').closest('.input-field').querySelector('.helper-text')?.textContent",
      ),
    ).toBe("IČO must be 8 digits (SK format)");
    expect(await saveDisabled(s)).toBe(false);

    await h.run("document.querySelector('button.save-profile').click()");
    await h.waitForNotice("Validation errors:ico: IČO must be 8 digits (SK format)");
    expect(await h.run("return document.querySelector('.error-panel')?.textContent")).toBe(
      "warningPlease fix the following errors:ico: IČO must be 8 digits (SK format)",
    );
    // The sign is the icon font's glyph, one icon wide, not the word or an emoji.
    expect(
      await h.run(`const icon = document.querySelector('.error-panel .warning-icon');
        return [getComputedStyle(icon).fontFamily, icon.getBoundingClientRect().width < 30]`),
    ).toEqual(['"Material Icons"', true]);
    expect(await h.run("return document.activeElement.name")).toBe("ico");
    // The panel shows on every tab.
    await openTab(s, "layout");
    expect(await h.run("return !!document.querySelector('.error-panel')")).toBe(true);
    await openTab(s, "basic");

    await typeInto(s, "ico", "12345678");
    expect(await h.run("return !!document.querySelector('.error-panel')")).toBe(false);
    await typeInto(s, "name", "Nová Firma s.r.o.");
    await h.run("document.querySelector('button.save-profile').click()");
    await h.waitForNotice("Company settings saved successfully!");
    await waitForBrand(s, "Nová Firma s.r.o.");
    expect(await saveDisabled(s)).toBe(true);

    const [row] = await h.sql<Record<string, unknown>>(DB, "SELECT * FROM company WHERE id = 1");
    expect(row).toMatchObject({
      name: "Nová Firma s.r.o.",
      ico: "12345678",
      invoice_prefix: "INV",
      locale: "sk",
      is_vat_payer: 1,
      pdf_layout: "classic",
      qr_code_type: "pay-by-square",
      interface_language: null,
    });
    expect(await h.sql(REGISTRY, "SELECT name FROM companies_registry")).toEqual([
      { name: "Nová Firma s.r.o." },
    ]);
  });

  const company = async () =>
    (await h.sql<Record<string, unknown>>(DB, "SELECT * FROM company WHERE id = 1"))[0];
  const clickRadio = (name: string, value: string) =>
    h.run(
      "document.querySelector(`input[name=${args[0]}][value='${args[1]}']`).click()",
      name,
      value,
    );
  const navText = () =>
    h.run<string[]>(
      "return Array.from(document.querySelectorAll('#nav-mobile a')).map(a => a.textContent.trim())",
    );

  test("a message that goes at the press of Uložiť moves nothing: the one click saves", async () => {
    await openSettings(s);
    const icoMessage = () =>
      h.run<string | null>(
        "return document.querySelector('input[name=ico]').closest('.input-field').querySelector('.helper-text')?.textContent ?? null",
      );
    await typeInto(s, "country", "Slovensko");
    await typeInto(s, "ico", "1234567");
    await field(s, "ico").then((input) => input.sendKeys(Key.TAB));
    expect(await icoMessage()).toBe("IČO must be 8 digits (SK format)");
    await typeInto(s, "ico", "12345678");

    // The press takes the focus from the field: its message goes before the button comes up.
    const save = await s.driver.findElement(By.css("button.save-profile"));
    const { pressed, released } = await page.pressThenRelease(s, save, () =>
      h.waitFor(icoMessage, (message) => message === null, "message gone at the blur"),
    );
    expect(released).toEqual(pressed);
    await h.waitForNotice("Company settings saved successfully!");
    expect(await company()).toMatchObject({ ico: "12345678", country: "Slovensko" });
  });

  test("settings of the layout tab are saved at once and keep unsaved profile edits", async () => {
    await typeInto(s, "city", "Košice");
    await openTab(s, "layout");

    await clickRadio("qr_code_type", "epc069-12");
    await h.waitFor(company, (row) => row.qr_code_type === "epc069-12", "QR kind stored");
    await h.waitForNotice("Zmeny boli uložené");

    // English interface: stored, and the interface follows at once.
    await h.run("document.querySelector('input[name=english_interface]').click()");
    await h.waitFor(navText, (links) => links.includes("Settings"), "English navigation");
    await h.waitFor(company, (row) => row.interface_language === "en", "English stored");
    // With English chosen, another country leaves the interface English.
    await clickRadio("locale", "cz");
    await h.waitFor(company, (row) => row.locale === "cz", "country stored");
    expect(await navText()).toContain("Settings");
    // Unchecked: NULL, and the interface follows the country (Czech).
    await h.run("document.querySelector('input[name=english_interface]').click()");
    await h.waitFor(company, (row) => row.interface_language === null, "English unset");
    await h.waitFor(navText, (links) => links.includes("Nastavení"), "Czech navigation");
    await clickRadio("locale", "sk");
    await h.waitFor(navText, (links) => links.includes("Nastavenia"), "Slovak navigation");

    // The profile edit made before is still there and still unsaved.
    await openTab(s, "basic");
    expect(await h.run("return document.querySelector('input[name=city]').value")).toBe("Košice");
    expect(await saveDisabled(s)).toBe(false);
    expect((await company()).city).toBe("");
  });

  const selectedCards = () =>
    h.run<string[]>(
      "return Array.from(document.querySelectorAll('.pdf-layout-card.selected')).map(c => c.dataset.layout + ':' + (c.querySelector('.pdf-layout-selected')?.lastChild.textContent ?? ''))",
    );
  const clickCard = (layout: string) =>
    h.run("document.querySelector(`.pdf-layout-card[data-layout=${args[0]}]`).click()", layout);

  test("the gallery marks the chosen layout, saves it, and goes back when the save fails", async () => {
    await openTab(s, "layout");
    expect(await selectedCards()).toEqual(["classic:Selected"]);
    await clickCard("modern");
    await h.waitFor(company, (row) => row.pdf_layout === "modern", "layout stored");
    expect(await selectedCards()).toEqual(["modern:Selected"]);
    await h.waitForNotice("PDF rozloženie bolo aktualizované");

    // The database refuses the next layout: the mark returns to the saved one.
    await h.exec(
      DB,
      "CREATE TRIGGER refuse_layout BEFORE UPDATE OF pdf_layout ON company BEGIN SELECT RAISE(ABORT, 'refused'); END",
    );
    await clickCard("compact");
    await h.waitForNotice("Failed to update company: Unknown error");
    await h.waitFor(
      selectedCards,
      (cards) => cards[0] === "modern:Selected",
      "mark back on modern",
    );
    expect((await company()).pdf_layout).toBe("modern");
    await h.exec(DB, "DROP TRIGGER refuse_layout");
  });

  test("a chosen Word template is copied into the program's templates folder", async () => {
    const picked = join(home.root, "Vorlage faktúra.dotx");
    writeFileSync(picked, "template bytes");
    writeFileSync(answers(), picked + "\n");
    await h.run("document.querySelector('button.browse-template').click()");
    await h.waitForNotice("Cesta k šablóne bola aktualizovaná");
    const stored = String((await company()).template_path);
    const folder = join(home.root, ".local/share/com.tessmor.quillora/templates");
    expect(stored.startsWith(folder + "/")).toBe(true);
    expect(stored.endsWith("-Vorlage faktúra.dotx")).toBe(true);
    expect(readFileSync(stored, "utf8")).toBe("template bytes");
    expect(await h.run("return document.querySelector('input[name=template_path]').value")).toBe(
      stored,
    );
    expect(asked()).toContain(`open: ${picked}`);
    // The dialog cancelled: nothing changes.
    await h.run("document.querySelector('button.browse-template').click()");
    await h.waitFor(
      async () => asked().length,
      (n) => n >= 2,
      "second dialog",
    );
    expect((await company()).template_path).toBe(stored);
  });

  const companyRows = () =>
    h.run<string[]>(
      "return Array.from(document.querySelectorAll('.company-list .collection-item')).map(li => li.querySelector('strong').textContent + (li.querySelector('.badge') ? ' [Active]' : '') + (li.querySelector('.delete-company') ? ' [x]' : ''))",
    );
  const clickRow = (name: string) =>
    h.run(
      "Array.from(document.querySelectorAll('.company-list .collection-item')).find(li => li.querySelector('strong').textContent === args[0]).click()",
      name,
    );
  const deleteRow = (name: string) =>
    h.run(
      "Array.from(document.querySelectorAll('.company-list .collection-item')).find(li => li.querySelector('strong').textContent === args[0]).querySelector('.delete-company').click()",
      name,
    );
  /** Creates a company by its Create button, or by Enter in its name. */
  async function createCompany(name: string, by: "button" | "enter" = "button") {
    await h.run("document.querySelector('button.add-company').click()");
    await typeInto(s, "new_company_name", name);
    if (by === "enter") await (await field(s, "new_company_name")).sendKeys(Key.ENTER);
    else await h.run("document.querySelector('button.create-company').click()");
    await h.waitForNotice(`Spoločnosť bola vytvorená: ${name}`);
  }
  const registry = () =>
    h.sql<{ name: string; db_file: string }>(
      REGISTRY,
      "SELECT name, db_file FROM companies_registry ORDER BY id",
    );

  test("companies are created, switched and deleted; a deleted company's file is never reused", async () => {
    await openTab(s, "advanced");
    // The list was read on entry, before the profile save renamed the company.
    expect(await companyRows()).toEqual(["My Company [Active]"]);

    // A blank name cannot be created; a name with blanks around it is stored trimmed.
    await h.run("document.querySelector('button.add-company').click()");
    await typeInto(s, "new_company_name", "   ");
    expect(await h.run("return document.querySelector('button.create-company').disabled")).toBe(
      true,
    );
    await h.run("document.querySelector('button.cancel-create').click()");
    await createCompany("  Beta s.r.o. ");
    await waitForBrand(s, "Beta s.r.o.");
    expect(await companyRows()).toEqual(["Beta s.r.o. [Active]", "Nová Firma s.r.o. [x]"]);
    // The form shows the new company's defaults.
    await openTab(s, "basic");
    expect(await h.run("return document.querySelector('input[name=invoice_prefix]').value")).toBe(
      "INV",
    );
    expect(await h.run("return document.querySelector('input[name=city]').value")).toBe("");
    await openTab(s, "advanced");
    const beta = (await registry())[1];
    expect(beta).toEqual({ name: "Beta s.r.o.", db_file: "company_2.db" });
    await h.exec(`sqlite:${beta.db_file}`, "INSERT INTO clients (name) VALUES ('Klient Beta')");

    // Back to the first company; the active row does nothing when clicked.
    await clickRow("Nová Firma s.r.o.");
    await h.waitForNotice("Prepnuté na spoločnosť: Nová Firma s.r.o.");
    await waitForBrand(s, "Nová Firma s.r.o.");
    await clickRow("Nová Firma s.r.o.");
    expect(await companyRows()).toEqual(["Beta s.r.o. [x]", "Nová Firma s.r.o. [Active]"]);

    // Deleting asks first: no keeps it, yes removes it.
    writeFileSync(answers(), "no\n");
    await deleteRow("Beta s.r.o.");
    await h.waitFor(
      asked,
      (lines) => lines.includes('confirm: Naozaj chcete vymazať túto spoločnosť? "Beta s.r.o."?'),
      "delete question",
    );
    expect((await registry()).map((entry) => entry.name)).toEqual([
      "Nová Firma s.r.o.",
      "Beta s.r.o.",
    ]);
    writeFileSync(answers(), "yes\n");
    await deleteRow("Beta s.r.o.");
    await h.waitForNotice("Spoločnosť bola vymazaná: Beta s.r.o.");
    expect(await companyRows()).toEqual(["Nová Firma s.r.o. [Active]"]);
    expect(existsSync(join(home.appConfig, "company_2.db"))).toBe(true);

    // The next company gets a file of its own, without the deleted one's client.
    await createCompany("Gama", "enter");
    expect((await registry())[1]).toEqual({ name: "Gama", db_file: "company_3.db" });
    expect(await h.sql("sqlite:company_3.db", "SELECT COUNT(*) AS n FROM clients")).toEqual([
      { n: 0 },
    ]);
    expect(await h.run("return document.querySelector('.brand-logo').textContent")).toBe("Gama");
    await clickRow("Nová Firma s.r.o.");
    await waitForBrand(s, "Nová Firma s.r.o.");
  });

  const dialogText = () =>
    h.run<string | null>("return document.querySelector('.import-dialog p')?.textContent ?? null");
  const chooseBackup = async (path: string) =>
    (await s.driver.findElement(By.css("input[name=backup_file]"))).sendKeys(path);
  const importDisabled = () =>
    h.run<boolean>("return document.querySelector('button.run-import').disabled");
  const clientNames = async (db = DB) =>
    (await h.sql<{ name: string }>(db, "SELECT name FROM clients ORDER BY id")).map((c) => c.name);
  let exported = "";

  test("a backup is exported under the company's name and imported as a new company", async () => {
    await h.exec(DB, "INSERT INTO clients (name, city) VALUES ('Klient A', 'Brno')");
    await h.exec(
      DB,
      "INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, subtotal, vat_amount, total) VALUES ('INV-0001', 1, '2026-01-05', '2026-01-19', 100, 23, 123)",
    );
    await h.exec(
      DB,
      "INSERT INTO invoice_items (invoice_id, description, quantity, unit_price, vat_rate, line_total) VALUES (1, 'Práca', 1, 100, 23, 100)",
    );
    await h.run("document.querySelector('button.export-backup').click()");
    const name = `nov__firma_s_r_o__backup_${new Date().toISOString().slice(0, 10)}.json`;
    // The notice comes once the host has saved the file, and names it.
    await h.waitForNotice(`Záloha bola exportovaná: ${name}`);
    expect(readdirSync(home.downloads)).toEqual([name]);
    exported = join(home.downloads, name);
    const backup = JSON.parse(readFileSync(exported, "utf8"));
    expect(backup).toMatchObject({
      version: "1.0",
      company: { name: "Nová Firma s.r.o.", ico: "12345678", pdf_layout: "modern" },
      clients: [{ name: "Klient A", city: "Brno" }],
      invoices: [{ invoice_number: "INV-0001", total: 123 }],
      invoice_items: [{ description: "Práca" }],
    });

    await chooseBackup(exported);
    await h.waitFor(dialogText, (text) => text !== null, "import dialog");
    expect(await dialogText()).toMatch(
      /^Backup from: .+Company: Nová Firma s\.r\.o\.Clients: 1Invoices: 1$/,
    );
    expect(await h.run("return document.querySelector('input[name=import_name]').value")).toBe(
      "Nová Firma s.r.o. (Imported)",
    );
    await typeInto(s, "import_name", "");
    expect(await importDisabled()).toBe(true);
    await h.run("document.querySelector('input[name=importMode][value=restore]').click()");
    expect(await importDisabled()).toBe(false);
    await h.run("document.querySelector('input[name=importMode][value=new]').click()");
    await typeInto(s, "import_name", "Kópia");
    await h.run("document.querySelector('button.run-import').click()");
    await h.waitForNotice("Spoločnosť bola vytvorená: Kópia");
    await waitForBrand(s, "Kópia");
    expect(await dialogText()).toBeNull();
    const copy = (await registry()).find((entry) => entry.name === "Kópia");
    expect(copy?.db_file).toBe("company_4.db");
    expect(await clientNames("sqlite:company_4.db")).toEqual(["Klient A"]);
    expect(await companyRows()).toContain("Kópia [Active]");
    await clickRow("Nová Firma s.r.o.");
    await waitForBrand(s, "Nová Firma s.r.o.");
  });

  test("a restore asks first and replaces the data only on yes", async () => {
    await h.exec(DB, "UPDATE clients SET name = 'Zmenený' WHERE id = 1");
    await chooseBackup(exported);
    await h.waitFor(dialogText, (text) => text !== null, "import dialog");
    await h.run("document.querySelector('input[name=importMode][value=restore]').click()");

    writeFileSync(answers(), "no\n");
    await h.run("document.querySelector('button.run-import').click()");
    await h.waitFor(
      asked,
      (lines) =>
        lines.at(-1) ===
        "confirm: Naozaj chcete obnoviť dáta? Všetky aktuálne dáta budú nahradené!",
      "restore question",
    );
    expect(await dialogText()).not.toBeNull();
    expect(await clientNames()).toEqual(["Zmenený"]);

    writeFileSync(answers(), "yes\n");
    await h.run("document.querySelector('button.run-import').click()");
    await h.waitForNotice("Záloha bola importovaná");
    expect(await dialogText()).toBeNull();
    expect(await clientNames()).toEqual(["Klient A"]);
    expect(
      await h.sql(REGISTRY, "SELECT name FROM companies_registry WHERE db_file = 'company_1.db'"),
    ).toEqual([{ name: "Nová Firma s.r.o." }]);

    // The next file opens the dialog with "restore" still chosen.
    await chooseBackup(exported);
    await h.waitFor(dialogText, (text) => text !== null, "import dialog");
    expect(
      await h.run("return document.querySelector('input[name=importMode][value=restore]').checked"),
    ).toBe(true);
    await h.run("document.querySelector('button.cancel-import').click()");
    expect(await dialogText()).toBeNull();
  });

  /** Resizes the window and waits until the page has the new size. */
  const resizeTo = async (width: number, height: number) => {
    await s.driver.manage().window().setRect({ width, height });
    await s.driver.wait(
      async () =>
        (await h.run<number[]>("return [window.innerWidth, window.innerHeight]")).join() ===
        `${width},${height}`,
      10_000,
    );
  };
  interface DialogBox {
    dialogBottom: number;
    footerBottom: number;
    buttonBottom: number;
    windowHeight: number;
    /** The Import button is what the page finds at its own centre. */
    buttonOnTop: boolean;
  }
  const dialogBox = () =>
    h.run<DialogBox>(`
      const dialog = document.querySelector('.import-dialog');
      const button = dialog.querySelector('button.run-import').getBoundingClientRect();
      const atCentre = document.elementFromPoint(button.left + button.width / 2, button.top + button.height / 2);
      return {
        dialogBottom: dialog.getBoundingClientRect().bottom,
        footerBottom: dialog.querySelector('.modal-footer').getBoundingClientRect().bottom,
        buttonBottom: button.bottom,
        windowHeight: window.innerHeight,
        buttonOnTop: !!atCentre && !!atCentre.closest('button.run-import'),
      };`);

  test("the import dialog lists what it leaves out, fits its content, and keeps Import in reach at 360 x 640", async () => {
    const good = JSON.parse(readFileSync(exported, "utf8"));
    const newer = join(home.root, "newer.json");
    writeFileSync(
      newer,
      JSON.stringify({
        ...good,
        version: "2.0",
        clients: good.clients.map((c: object) => ({ ...c, nickname: "A" })),
      }),
    );
    await chooseBackup(newer);
    await h.waitFor(dialogText, (text) => text !== null, "import dialog");
    expect(await h.run("return document.querySelector('.import-left-out').textContent")).toBe(
      "Tieto polia sa neimportujú: clients.nickname",
    );

    // 1200 x 900: the dialog ends with its buttons, no blank below them.
    const wide = await dialogBox();
    expect(Math.abs(wide.dialogBottom - wide.footerBottom)).toBeLessThanOrEqual(1);
    expect(wide.buttonOnTop).toBe(true);

    await resizeTo(360, 640);
    const narrow = await dialogBox();
    expect(narrow.dialogBottom).toBeLessThanOrEqual(narrow.windowHeight);
    expect(narrow.buttonBottom).toBeLessThanOrEqual(narrow.windowHeight);
    expect(narrow.buttonOnTop).toBe(true);
    // A click of the driver's pointer (refused on a hidden or covered
    // element) reaches the restore question; "no" keeps the data.
    writeFileSync(answers(), "no\n");
    const before = asked().length;
    await s.driver.findElement(By.css("button.run-import")).click();
    await h.waitFor(
      async () => asked().length,
      (n) => n > before,
      "restore question",
    );
    expect(await clientNames()).toEqual(["Klient A"]);
    // The smallest window: the content scrolls, the buttons stay in view.
    await resizeTo(320, 568);
    const smallest = await dialogBox();
    expect(smallest.buttonBottom).toBeLessThanOrEqual(smallest.windowHeight);
    expect(smallest.buttonOnTop).toBe(true);
    expect(
      await h.run(
        "const c = document.querySelector('.import-dialog .modal-content'); return c.scrollHeight > c.clientHeight",
      ),
    ).toBe(true);
    await h.run("document.querySelector('button.cancel-import').click()");
    await resizeTo(1200, 900);
  });

  test("a bad backup is refused and changes nothing", async () => {
    const good = JSON.parse(readFileSync(exported, "utf8"));
    const files: [string, string, string][] = [
      ["not-json.json", "{ not json", "Neplatný súbor zálohy"],
      [
        "no-invoices.json",
        JSON.stringify({ ...good, invoices: undefined }),
        "Neplatný súbor zálohy",
      ],
    ];
    for (const [name, text, notice] of files) {
      writeFileSync(join(home.root, name), text);
      await chooseBackup(join(home.root, name));
      await h.waitForNotice(notice);
      expect(await dialogText()).toBeNull();
    }
    // Larger than 50 MiB: refused before it is read.
    const huge = join(home.root, "huge.json");
    writeFileSync(huge, Buffer.alloc(50 * 1024 * 1024 + 1, 32));
    await chooseBackup(huge);
    await h.waitForNotice("Súbor zálohy je väčší ako 50 MiB a nebol načítaný.");
    expect(await dialogText()).toBeNull();

    // A backup whose second invoice cannot be stored: the restore is undone whole.
    const broken = join(home.root, "broken.json");
    writeFileSync(
      broken,
      JSON.stringify({
        ...good,
        clients: [{ ...good.clients[0], name: "Iný klient" }],
        invoices: [...good.invoices, { ...good.invoices[0], id: 2, invoice_number: null }],
      }),
    );
    await chooseBackup(broken);
    await h.waitFor(dialogText, (text) => text !== null, "import dialog");
    writeFileSync(answers(), "yes\n");
    await h.run("document.querySelector('button.run-import').click()");
    // Refused before anything is written, naming the record and field in the interface language.
    await h.waitForNotice(
      "Obnovenie zálohy zlyhalo: 2. faktúra v súbore: chýba pole „invoice_number“",
    );
    expect(await dialogText()).not.toBeNull();
    expect(await clientNames()).toEqual(["Klient A"]);
    expect(await h.sql(DB, "SELECT invoice_number FROM invoices")).toEqual([
      { invoice_number: "INV-0001" },
    ]);
    await h.run("document.querySelector('button.cancel-import').click()");
  });

  test("a restore cut short by killing the program leaves the old data, and the template stays readable", async () => {
    const good = JSON.parse(readFileSync(exported, "utf8"));
    const many = Array.from({ length: 20_000 }, (_, i) => ({
      ...good.clients[0],
      id: i + 1,
      name: `Klient ${i + 1}`,
    }));
    const big = join(home.root, "big.json");
    writeFileSync(big, JSON.stringify({ ...good, clients: many, invoices: [], invoice_items: [] }));
    await chooseBackup(big);
    await h.waitFor(dialogText, (text) => text !== null, "import dialog");
    await h.run("document.querySelector('input[name=importMode][value=restore]').click()");
    writeFileSync(answers(), "yes\n");
    await h.run("document.querySelector('button.run-import').click()");
    await h.waitFor(
      () => h.run<string>("return document.querySelector('button.run-import').textContent"),
      (label) => label === "Importing...",
      "import running",
    );
    // Killed while the restore holds the database's write lock, mid-transaction.
    const file = join(home.appConfig, "company_1.db");
    await h.waitFor(
      async () => writeLocked(file),
      (locked) => locked,
      "restore writing",
    );
    const pid = s.programPid();
    expect(pid).not.toBeNull();
    process.kill(pid!, "SIGKILL");
    await s.stop({ keepHome: true });

    s = await startSession(home);
    await waitForBrand(s, "Nová Firma s.r.o.");
    expect(await clientNames()).toEqual(["Klient A"]);
    expect(await h.sql(DB, "SELECT invoice_number FROM invoices")).toEqual([
      { invoice_number: "INV-0001" },
    ]);
    // The template copy chosen in the earlier run is still readable by the page.
    const [{ template_path }] = await h.sql<{ template_path: string }>(
      DB,
      "SELECT template_path FROM company WHERE id = 1",
    );
    const read = await s.run<number[]>(
      "return Array.from(new Uint8Array(await window.__QUILLORA__.invoke('plugin:fs|read_file', { path: args[0] })))",
      template_path,
    );
    expect(Buffer.from(read).toString()).toBe("template bytes");
  });
});
