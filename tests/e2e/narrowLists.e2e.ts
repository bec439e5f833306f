// The invoice and client lists, the dashboard's figures and the invoice detail
// page in the real window, from a phone's width to a large window, in Slovak,
// Czech and English: nothing leaves the window, a row's actions stay in one
// row, the revenue keeps one line per currency inside its card, and an item's
// description keeps its line breaks. The records are the hard ones: a client
// name without a blank, sums of a billion in three currencies.
import { afterAll, beforeAll, expect, test } from "vitest";
import { goTo, sql } from "./lib/page";
import { startSession, waitForBrand, type Session } from "./lib/session";

const WIDTHS = [360, 683, 800, 1024, 1200];
const LANGUAGES = [
  { name: "sk", locale: "sk", interface: null },
  { name: "cz", locale: "cz", interface: null },
  { name: "en", locale: "sk", interface: "en" },
] as const;
const COMPANY = "Moja firma s.r.o.";
const UNBROKEN_NAME = "Najdlhsienazovfirmybezmedzierktorysanezmestidoriadkutabulkyanidokarty";
const URL = "https://www.example.com/objednavky/2025/velmi-dlha-adresa-bez-medzier/index.html";
const DESCRIPTION = `Návrh systému\nŠkolenie zamestnancov\n${URL}`;

let s: Session;

const navigate = (page: string, id: number | null, ready: string) => goTo(s, page, id, ready);

async function setWidth(width: number): Promise<void> {
  await s.driver.manage().window().setRect({ width, height: 800 });
  await s.driver.wait(
    async () => (await s.run<number>("return window.innerWidth")) === width,
    10_000,
    `the page never became ${width} px wide`,
  );
  await s.run("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
}

// Runs in the page: what is wrong with the page as drawn now, one line each.
const SIDEWAYS = `
  const faults = [];
  const root = document.scrollingElement;
  if (root.scrollWidth > root.clientWidth + 1)
    faults.push("the page scrolls sideways: " + root.scrollWidth + " px in " + root.clientWidth);
  const inside = (inner, outer) => {
    const a = inner.getBoundingClientRect(), b = outer.getBoundingClientRect();
    return a.left >= b.left - 1 && a.right <= b.right + 1;
  };
  const topsOf = (els) => new Set(els.map((el) => Math.round(el.getBoundingClientRect().top)));
`;

const LIST_FAULTS = `${SIDEWAYS}
  const card = document.querySelector("main .list-card");
  const rows = Array.from(document.querySelectorAll("main tbody tr"));
  if (rows.length !== args[0]) faults.push(rows.length + " rows, not " + args[0]);
  for (const row of rows) {
    if (!inside(row, card)) faults.push("a row leaves its card: " + row.textContent.slice(0, 40));
    const buttons = Array.from(row.querySelectorAll(".list-actions button"));
    const names = buttons.map((b) => b.getAttribute("aria-label")).filter(Boolean);
    if (names.length !== args[1]) faults.push(names.length + " named actions, not " + args[1]);
    if (topsOf(buttons).size !== 1) faults.push("actions in " + topsOf(buttons).size + " rows");
    for (const b of buttons) if (!inside(b, card)) faults.push("an action leaves the card");
  }
  return faults;`;

const DASHBOARD_FAULTS = `${SIDEWAYS}
  const card = document.querySelectorAll(".dashboard-figures > .card")[3];
  const lines = Array.from(card.querySelectorAll(".dashboard-revenue"));
  if (lines.length !== 3) faults.push(lines.length + " revenue lines");
  for (const line of lines) {
    const range = document.createRange();
    range.selectNodeContents(line);
    const text = range.getBoundingClientRect(), box = card.getBoundingClientRect();
    if (text.left < box.left || text.right > box.right)
      faults.push("the revenue leaves its card: " + line.textContent);
  }
  return faults;`;

const DETAIL_FAULTS = `${SIDEWAYS}
  const cell = document.querySelector(".invoice-items-card td.invoice-item-description");
  const range = document.createRange();
  range.selectNodeContents(cell);
  const tops = new Set(Array.from(range.getClientRects()).map((r) => Math.round(r.top)));
  if (tops.size < 3) faults.push("the description takes " + tops.size + " lines, not 3 or more");
  const card = document.querySelector(".invoice-items-card");
  if (!inside(cell, card)) faults.push("the description leaves its card");
  const name = document.querySelector(".invoice-information-card strong");
  if (!inside(name, name.closest(".card"))) faults.push("the client's name leaves its card");
  return faults;`;

// The payment method shows its whole label (the select's padding holds its arrow).
const PAYMENT_FAULTS = `${SIDEWAYS}
  const select = document.querySelector("select[name=payment_method]");
  const cs = getComputedStyle(select);
  const canvas = document.createElement("canvas").getContext("2d");
  canvas.font = cs.font;
  const text = select.selectedOptions[0].textContent;
  const room = select.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
  if (canvas.measureText(text).width > room) faults.push("the payment method is cut: " + text);
  return faults;`;

beforeAll(async () => {
  s = await startSession();
  await waitForBrand(s, "My Company");
  await sql(s, "UPDATE company SET name = ? WHERE id = 1", [COMPANY]);
  await sql(s, "INSERT INTO clients (name, email, phone, ico) VALUES (?, ?, ?, ?), (?, ?, ?, ?)", [
    "Stavebná a obchodná spoločnosť Horňák & Synovia, s.r.o.",
    "fakturacia@stavebna-hornak-synovia.sk",
    "+421 905 123 456",
    "87654321",
    UNBROKEN_NAME,
    `${UNBROKEN_NAME}@example.com`,
    null,
    null,
  ]);
  const invoice = `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, currency,
      subtotal, vat_amount, total, status, payment_method, created_at)
    VALUES (?, ?, '2025-03-01', '2025-03-15', ?, ?, 0, ?, ?, 'bank_transfer', ?)`;
  const invoices: [string, number, string, number, string][] = [
    ["FA-2025/0001", 2, "EUR", 1_000_000_000, "paid"],
    ["FA-2025/0002", 1, "CZK", 999_999_999.99, "paid"],
    ["FA-2025/0003", 2, "USD", 123_456_789.5, "paid"],
    ["FA-2025/0004", 1, "EUR", 99.9, "sent"],
  ];
  for (const [i, [number, client, currency, total, status]] of invoices.entries())
    await sql(s, invoice, [number, client, currency, total, total, status, `2025-03-0${i + 1}`]);
  const item = `INSERT INTO invoice_items (invoice_id, description, quantity, unit, unit_price,
      vat_rate, line_total, sort_order) VALUES (1, ?, ?, ?, ?, 23, ?, ?)`;
  await sql(s, item, [DESCRIPTION, 1250.75, "hod.", 80, 100_060, 0]);
  await sql(s, item, ["Licencia", 1, "ks", 999_999_900, 999_999_900, 1]);
});

afterAll(async () => {
  await s?.stop();
});

test(
  "lists, dashboard figures and the detail page fit the window at every width",
  async () => {
    const faults: string[] = [];
    for (const language of LANGUAGES) {
      await sql(s, "UPDATE company SET locale = ?, interface_language = ? WHERE id = 1", [
        language.locale,
        language.interface,
      ]);
      await setWidth(1200);
      await s.reload();
      await waitForBrand(s, COMPANY);
      // Each view: how to open it, its check, and the check's arguments (for
      // a list: its rows and the named actions of each row).
      const views: [string, () => Promise<void>, string, ...number[]][] = [
        ["dashboard", () => navigate("dashboard", null, ".dashboard-revenue"), DASHBOARD_FAULTS],
        ["invoice list", () => navigate("invoices", null, "main tbody tr"), LIST_FAULTS, 4, 5],
        ["client list", () => navigate("clients", null, "main tbody tr"), LIST_FAULTS, 2, 2],
        [
          "invoice detail",
          () => navigate("invoice-detail", 1, ".invoice-items-card"),
          DETAIL_FAULTS,
        ],
        [
          "invoice editor",
          () => navigate("invoice-edit", 1, "select[name=payment_method]"),
          PAYMENT_FAULTS,
        ],
      ];
      for (const [name, open, check, ...args] of views) {
        await setWidth(1200);
        await open();
        for (const width of WIDTHS) {
          await setWidth(width);
          const found = (await s.driver.executeScript(
            `const args = arguments; ${check}`,
            ...args,
          )) as string[];
          for (const fault of found)
            faults.push(`${name}, ${width} px, ${language.name}: ${fault}`);
        }
      }
    }
    expect(faults).toEqual([]);
  },
  10 * 60_000,
);
