// Every page and dialog at the widths people use (a phone, half of a laptop's
// screen, small and large windows) in Slovak, Czech and English: the page must
// not scroll sideways, no label may be cut by its box, and no two texts may be
// drawn over each other. The records are long on purpose (a long client name,
// a long description, large amounts), as real ones are.
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, expect, test } from "vitest";
import { layoutFaults, setWidth } from "./lib/layout";
import { captureScreen, pngOf } from "./lib/screen";
import { goTo, sql, waitForElement } from "./lib/page";
import { startSession, waitForBrand, type Session } from "./lib/session";

const WIDTHS = [360, 683, 800, 1024, 1200];
const LANGUAGES = [
  { name: "sk", locale: "sk", interface: null },
  { name: "cz", locale: "cz", interface: null },
  { name: "en", locale: "sk", interface: "en" },
] as const;
const COMPANY = "Moja firma s.r.o.";
/** A folder to keep a screenshot of every view at every width in, for looking at them; none by default. */
const SHOTS = process.env.QUILLORA_WIDTH_SHOTS;
/** Walks only the views whose names hold this text (while mending one). */
const ONLY = process.env.QUILLORA_WIDTH_VIEWS;
const LONG_CLIENT = "Stavebná a obchodná spoločnosť Horňák & Synovia, s.r.o.";
const LONG_DESCRIPTION =
  "Návrh, programovanie a nasadenie objednávkového systému vrátane školenia " +
  "zamestnancov, dokumentácie a trojmesačnej podpory po spustení do prevádzky";

/**
 * Faults known and being mended in work under way elsewhere: a view named here
 * (or only its faults holding `about`, where given) is printed, not failed,
 * until whoever mends it takes its entry off this list. Every other fault fails
 * the walk. The import button of the invoice list and the export card of the
 * detail page are this walk's own and never pending.
 */
const pendingPages: readonly { view: string; about?: RegExp; why: string }[] = [];
/** The parts this walk holds to the checks on every page, pending or not. */
const ALWAYS_CHECKED = ".invoice-items-area, .invoice-export-card, .import-isdoc";

interface View {
  name: string;
  /** Brings the view up from wherever the walk is. */
  open: () => Promise<void>;
  /** The open dialog, whose texts alone are looked at. */
  scope?: string;
  /** Leaves a dialog again. */
  close?: () => Promise<void>;
}

let s: Session;
let backupFile = "";

const navigate = (page: string, id: number | null, ready: string) => goTo(s, page, id, ready);

const waitFor = (selector: string) => waitForElement(s, selector);

const click = (selector: string) =>
  s.run(
    `const el = document.querySelector(args[0]);
     if (!el) throw new Error("no " + args[0]);
     el.click();`,
    selector,
  );

const settingsTab = (tab: string) => async () => {
  // The page may stay on the tab it showed; the profile's form is on one tab only.
  await navigate("settings", null, ".company-settings .settings-tab-bar");
  await click(`.settings-tab[data-tab=${tab}]`);
};

const VIEWS: View[] = [
  { name: "dashboard", open: () => navigate("dashboard", null, ".dashboard-figures") },
  { name: "invoice list", open: () => navigate("invoices", null, "main tbody tr") },
  {
    name: "delete confirmation",
    open: async () => {
      await navigate("invoices", null, "main tbody tr");
      await click("main tbody tr button[aria-label=Delete]");
      await waitFor(".simple-modal");
    },
    scope: ".simple-modal",
    close: () => click(".simple-modal .modal-close"),
  },
  { name: "invoice detail", open: () => navigate("invoice-detail", 1, ".invoice-export-card") },
  {
    name: "e-mail dialog",
    open: async () => {
      await navigate("invoice-detail", 1, ".invoice-export-card");
      await click(".invoice-export-card .send-email");
      await waitFor(".simple-modal .email-dialog");
    },
    scope: ".simple-modal",
    close: () => click(".simple-modal .cancel-email"),
  },
  { name: "new invoice", open: () => navigate("invoice-edit", null, "#invoice-form") },
  { name: "invoice editor", open: () => navigate("invoice-edit", 1, "#invoice-form textarea") },
  { name: "client list", open: () => navigate("clients", null, "main tbody tr") },
  { name: "client form", open: () => navigate("client-edit", 1, "main form input") },
  { name: "settings: company", open: settingsTab("basic") },
  { name: "settings: layout", open: settingsTab("layout") },
  { name: "settings: advanced", open: settingsTab("advanced") },
  {
    name: "company creation",
    open: async () => {
      await settingsTab("advanced")();
      await click("button.add-company");
      await waitFor(".create-company-box");
    },
    close: () => click("button.cancel-create"),
  },
  {
    name: "backup import",
    open: async () => {
      await settingsTab("advanced")();
      await s.driver.findElement(By.css("input[name=backup_file]")).sendKeys(backupFile);
      await waitFor(".import-dialog");
    },
    scope: ".import-dialog",
    close: () => click(".import-dialog .cancel-import"),
  },
  { name: "help", open: () => navigate("help", null, "main h4") },
];

beforeAll(async () => {
  s = await startSession();
  await waitForBrand(s, "My Company");
  await sql(
    s,
    "UPDATE company SET name = ?, ico = ?, dic = ?, ic_dph = ?, iban = ?, swift = ?, address = ?, city = ?, postal_code = ? WHERE id = 1",
    [COMPANY, "12345678", "2023456789", "SK2023456789", "SK3112000000198742637541"].concat([
      "TATRSKBX",
      "Hlavná 12",
      "Bratislava",
      "811 01",
    ]),
  );
  await sql(s, "INSERT INTO clients (name, email, ico, address, city) VALUES (?, ?, ?, ?, ?)", [
    LONG_CLIENT,
    "fakturacia@stavebna-hornak-synovia.sk",
    "87654321",
    "Priemyselná ulica 1234/56",
    "Banská Bystrica",
  ]);
  await sql(
    s,
    `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, delivery_date,
       currency, subtotal, vat_amount, total, status, payment_method, notes)
     VALUES (?, 1, '2025-03-01', '2025-03-15', '2025-03-01', 'EUR', ?, ?, ?, 'sent', 'bank_transfer', ?)`,
    ["FA-2025/0042", 1_100_060.02, 253_013.8, 1_353_073.82, "Ďakujeme za spoluprácu."],
  );
  const item = `INSERT INTO invoice_items (invoice_id, description, quantity, unit, unit_price,
      vat_rate, line_total, sort_order) VALUES (1, ?, ?, ?, ?, ?, ?, ?)`;
  await sql(s, item, [LONG_DESCRIPTION, 1250.75, "hod.", 80, 23, 100_060, 0]);
  await sql(s, item, ["Licencia", 1, "ks", 1_000_000, 23, 1_000_000, 1]);
  await sql(s, item, ["Doprava", 1, "km", 0.02, 5, 0.02, 2]);
  await s.reload();
  await waitForBrand(s, COMPANY);

  // A backup of this company, for the import dialog.
  await navigate("settings", null, "#company-settings-form");
  await click(".settings-tab[data-tab=advanced]");
  await click("button.export-backup");
  await s.driver.wait(
    () => readdirSync(s.home.downloads).some((name) => name.endsWith(".json")),
    20_000,
    "no backup was written",
  );
  backupFile = join(
    s.home.downloads,
    readdirSync(s.home.downloads).find((name) => name.endsWith(".json"))!,
  );
  expect(existsSync(backupFile)).toBe(true);
});

afterAll(async () => {
  await s?.stop();
});

test(
  "every page and dialog fits at every width in every language",
  async () => {
    const faults: string[] = [];
    const pending: string[] = [];
    for (const language of LANGUAGES) {
      await sql(s, "UPDATE company SET locale = ?, interface_language = ? WHERE id = 1", [
        language.locale,
        language.interface,
      ]);
      await setWidth(s, 1200);
      await s.reload();
      await waitForBrand(s, COMPANY);
      for (const view of VIEWS.filter(
        (v) => !ONLY || ONLY.split(",").some((o) => v.name.includes(o)),
      )) {
        await setWidth(s, 1200);
        await view.open();
        // Enter in a form drawn inside another submits the wrong one.
        if (await s.run<boolean>("return document.querySelector('form form') !== null")) {
          faults.push(`${view.name}, ${language.name}: a form is drawn inside another`);
        }
        for (const width of WIDTHS) {
          await setWidth(s, width);
          if (SHOTS) {
            mkdirSync(SHOTS, { recursive: true });
            const file = `${language.name}-${width}-${view.name.replace(/\W+/g, "-")}.png`;
            // The screen itself: WebDriver's own screenshot does not always answer.
            const rect = await s.driver.manage().window().getRect();
            const area = { x: Math.max(0, rect.x), y: Math.max(0, rect.y), width, height: 800 };
            writeFileSync(join(SHOTS, file), pngOf(captureScreen(), area));
          }
          for (const fault of await layoutFaults(s, view.scope, ALWAYS_CHECKED)) {
            const line = `${view.name}, ${width} px, ${language.name}: ${fault.message}`;
            const known = pendingPages.find(
              (entry) =>
                entry.view === view.name && (!entry.about || entry.about.test(fault.message)),
            );
            if (known && !fault.marked) pending.push(`${line} (${known.why})`);
            else faults.push(line);
          }
        }
        await view.close?.();
      }
    }
    if (pending.length > 0) {
      console.warn(
        `Known faults of pages still being mended (pendingPages):\n  ${pending.join("\n  ")}`,
      );
    }
    expect(faults).toEqual([]);
  },
  15 * 60_000,
);
