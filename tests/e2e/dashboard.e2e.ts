// The dashboard in the real window, over a company database written through the
// bridge's SQL commands from the page and read back by a fresh start-up.
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { waitForElement } from "./lib/page";
import { startSession, waitForBrand, type Session } from "./lib/session";

const NBSP = "\u00a0";
const DB = "sqlite:company_1.db";

async function sql(s: Session, query: string, values: unknown[] = []) {
  const r = await s.invoke("plugin:sql|execute", { db: DB, query, values });
  expect(r.err, `${query}: ${String(r.err)}`).toBeUndefined();
}

/** What the dashboard shows, read from the page. */
interface Shown {
  heading: string;
  labels: string[];
  values: string[];
  revenue: string[];
  rows: string[][];
}

const readDashboard = (s: Session) =>
  s.run<Shown | null>(`
    const figures = document.querySelector(".dashboard-figures");
    if (!figures) return null;
    const cards = Array.from(figures.querySelectorAll(".card"));
    return {
      heading: document.querySelector("main h4").textContent,
      labels: cards.map((c) => c.querySelector("p").textContent),
      values: cards.map((c) => c.querySelector(".dashboard-figure-value").textContent),
      revenue: Array.from(cards[3].querySelectorAll(".dashboard-revenue")).map((e) => e.textContent),
      rows: Array.from(document.querySelectorAll("main tbody tr")).map((tr) =>
        Array.from(tr.cells).map((td) => td.textContent)),
    };`);

const activeLink = (s: Session) =>
  s.run<string | null>(
    "return document.querySelector('#nav-mobile li.active a')?.textContent.trim() ?? null",
  );

async function openDashboard(s: Session): Promise<void> {
  await s.driver.findElement(By.css("#nav-mobile li:first-child a")).click();
  await s.driver.wait(async () => (await readDashboard(s)) !== null, 10_000);
}

async function clickCard(s: Session, index: number): Promise<void> {
  const cards = await s.driver.findElements(By.css(".dashboard-figures > .card"));
  await cards[index].click();
}

describe("the dashboard", () => {
  let s: Session;
  beforeAll(async () => {
    s = await startSession();
    // The first start creates company_1.db with its tables and the company row.
    await waitForBrand(s, "My Company");
    await sql(s, "INSERT INTO clients (name) VALUES ('Alfa s.r.o.'), ('Beta a.s.')");
    // Oldest first; created_at orders the store's list (newest first).
    const invoices: [string, string, string, number, string][] = [
      ["2026001", "2026-01-05", "paid", 0.1, "EUR"],
      ["2026002", "2026-01-12", "draft", 500, "EUR"],
      ["2026003", "2026-01-20", "paid", 0.2, "EUR"],
      ["2026004", "2026-02-02", "sent", 120, "EUR"],
      ["2026005", "2026-02-10", "cancelled", 80, "EUR"],
      ["2026006", "2026-02-15", "paid", 1500, "CZK"],
      ["<b>2026007</b>", "2026-03-01", "sent", 99.9, "EUR"],
    ];
    for (const [i, [number, issued, status, total, currency]] of invoices.entries()) {
      await sql(
        s,
        `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, currency,
           subtotal, vat_amount, total, status, created_at)
         VALUES (?, 1, ?, ?, ?, ?, 0, ?, ?, ?)`,
        [number, issued, issued, currency, total, total, status, `2026-03-0${i + 1} 10:00:00`],
      );
    }
    await s.reload();
    await s.driver.wait(async () => (await readDashboard(s))?.values[0] === "7", 30_000);
  });
  afterAll(async () => {
    await s?.stop();
  });

  test("shows the four figures and the five newest invoices of the database", async () => {
    expect(await readDashboard(s)).toEqual({
      heading: "Nástenka",
      labels: ["Počet faktúr", "Počet klientov", "Nezaplatené", "Celkový príjem"],
      // 7 invoices, 2 clients, 2 sent; the paid euros and crowns are summed apart.
      values: ["7", "2", "2", `0,30${NBSP}€1${NBSP}500,00${NBSP}CZK`],
      revenue: [`0,30${NBSP}€`, `1${NBSP}500,00${NBSP}CZK`],
      rows: [
        ["<b>2026007</b>", "01.03.2026", `99,90${NBSP}€`, "Odoslané"],
        ["2026006", "15.02.2026", `1${NBSP}500,00${NBSP}CZK`, "Zaplatené"],
        ["2026005", "10.02.2026", `80,00${NBSP}€`, "Zrušené"],
        ["2026004", "02.02.2026", `120,00${NBSP}€`, "Odoslané"],
        ["2026003", "20.01.2026", `0,20${NBSP}€`, "Zaplatené"],
      ],
    });
  });

  test("the cards lead to their lists, a row to its invoice, the revenue nowhere", async () => {
    await clickCard(s, 2);
    expect(await activeLink(s)).toBe("Faktúry");
    await openDashboard(s);
    await clickCard(s, 1);
    expect(await activeLink(s)).toBe("Klienti");
    await openDashboard(s);
    await clickCard(s, 0);
    expect(await activeLink(s)).toBe("Faktúry");
    await openDashboard(s);

    await clickCard(s, 3);
    expect(await activeLink(s)).toBe("Nástenka");
    expect(await readDashboard(s)).not.toBeNull();

    await s.driver.findElement(By.css("main tbody tr:nth-child(2) td:first-child")).click();
    // The page is shown once its invoice is read.
    await waitForElement(s, ".invoice-information-card");
    // The detail page is no page of the bar, and the dashboard is gone.
    expect(await activeLink(s)).toBeNull();
    expect(await readDashboard(s)).toBeNull();
  });
});
