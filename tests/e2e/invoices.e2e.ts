// The invoice list and detail pages in the real window, over a company
// database written through the bridge's SQL commands: the status filter from
// the dashboard, the cards of the detail page, paid and unpaid with the local
// calendar date, invoices with odd stored values, the PDF preview drawn by the
// web view's viewer (read off the X display), deleting, and a long list that
// draws its rows as they are scrolled to and keeps its place on the way to an
// invoice and back.
import { By, Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import {
  clickByText,
  heading,
  notices,
  openFromBar,
  openInvoiceDetail,
  select,
  sql,
  tableRows,
  waitForHeading,
  waitForNotice,
  waitUntil,
} from "./lib/page";
import { captureScreen, inkAndPaper, type Area } from "./lib/screen";
import { makeHome, startSession, waitForBrand, type Session } from "./lib/session";

const NBSP = "\u00a0";
const CLIENT = "Alfa <b>s.r.o.</b>";
const NOTES = "<i>Ďakujeme</i> za spoluprácu";
const ISDOC = '<?xml version="1.0"?><Invoice><Note>&lt;b&gt;z ISDOC</Note></Invoice>';
const ITEMS_OF_ODD = 2000;

/**
 * A zone whose calendar day differs from UTC's now, so that a payment dated
 * by UTC would show: a day ahead from 10:00 UTC, a day behind before it.
 */
const zoneAwayFromUtc = (now = new Date()) =>
  now.getUTCHours() >= 10 ? "Etc/GMT-14" : "Etc/GMT+12";

/** Today as "YYYY-MM-DD" in `timeZone`. */
const dayIn = (timeZone: string) =>
  new Intl.DateTimeFormat("en-CA", { timeZone, year: "numeric", month: "2-digit", day: "2-digit" })
    .format(new Date())
    .slice(0, 10);

describe("invoice list and detail pages", () => {
  let s: Session;
  const zone = zoneAwayFromUtc();

  beforeAll(async () => {
    const home = makeHome();
    home.env.TZ = zone;
    s = await startSession(home);
    await waitForBrand(s, "My Company");
    await sql(s, "INSERT INTO clients (name, email, address) VALUES (?, ?, ?)", [
      CLIENT,
      "alfa@example.sk",
      "Hlavná 1, Bratislava",
    ]);
    const insertInvoice = `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date,
        delivery_date, payment_date, currency, subtotal, vat_amount, total, notes, original_isdoc,
        isdoc_meta, status, created_at) VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`;
    // Oldest first; the list shows the newest first.
    await sql(s, insertInvoice, [
      ...["INV-0001", "2026-03-01", "2026-03-15", null, null, "EUR", 100, 23, 123, NOTES],
      ...[null, null, "sent", "2026-03-01 10:00:00"],
    ]);
    await sql(s, insertInvoice, [
      ...["INV-0002", "2026-02-01", "2026-02-15", "2026-01-31", "2026-02-10", "CZK", 100, 20.5],
      ...[120.5, null, ISDOC, '{"source":"ISDOC","lines":[1,2]}', "paid", "2026-03-02 10:00:00"],
    ]);
    // As a damaged backup or a careless import might leave it.
    await sql(s, insertInvoice, [
      ...["ODD-1", "2026-02-30", "soon", null, null, "XYZ", -5, 0, -5, null, null, "{broken"],
      ...["draft", "2026-03-03 10:00:00"],
    ]);
    const insertItem = `INSERT INTO invoice_items (invoice_id, description, quantity, unit,
        unit_price, vat_rate, line_total, sort_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?)`;
    await sql(s, insertItem, [1, "Práca", 1.5, "hod", 40, 23, 60, 0]);
    await sql(s, insertItem, [1, "<b>Materiál</b>", 2, null, 20, 23, 40, 1]);
    await sql(s, insertItem, [2, "Licencia", 1, "ks", 100, 21, 100, 0]);
    await sql(
      s,
      `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
       INSERT INTO invoice_items (invoice_id, description, quantity, unit, unit_price, vat_rate,
         line_total, sort_order)
       SELECT 3, 'Riadok ' || i, CASE i WHEN 0 THEN -3 WHEN 1 THEN 1e15 ELSE 1 END, NULL, 0.5, 23,
         0.5, i FROM n`,
      [ITEMS_OF_ODD - 1],
    );
    await s.reload();
    await waitForBrand(s, "My Company");
  });
  afterAll(async () => {
    await s?.stop();
  });

  const rows = () => tableRows(s, 5);
  const chip = () =>
    s.run<string | null>(
      "const c = document.querySelector('main .chip'); return c ? c.firstChild.textContent : null",
    );
  const cardText = (card: string) =>
    s.run<string[]>(
      "return Array.from(document.querySelectorAll(args[0] + ' p, ' + args[0] + ' h5')).map(p => p.textContent)",
      card,
    );
  const dialogOpen = () => s.run<boolean>("return !!document.querySelector('[role=dialog]')");

  async function openList() {
    await openFromBar(s, "Faktúry");
    await waitForHeading(s, "Faktúry");
  }
  const openDetail = (number: string) => openInvoiceDetail(s, number);
  async function openUnpaidFromDashboard() {
    await openFromBar(s, "Nástenka");
    await waitForHeading(s, "Nástenka");
    const cards = await s.driver.findElements(By.css(".dashboard-figures > .card"));
    await cards[2].click();
    await waitForHeading(s, "Faktúry");
  }

  test("the dashboard's unpaid figure opens the list narrowed to sent invoices; the chip widens it", async () => {
    await waitUntil(
      () => s.run<string>("return document.querySelector('.dashboard-figure-value').textContent"),
      "3",
    );
    await openUnpaidFromDashboard();
    expect(await chip()).toBe("Unpaid");
    expect(await rows()).toEqual([
      ["INV-0001", CLIENT, "01.03.2026", `123,00${NBSP}€`, "Odoslané"],
    ]);
    await s.driver.findElement(By.css("main .chip .close")).click();
    expect(await chip()).toBeNull();
    const all = await rows();
    expect(all.map((row) => row.slice(0, 3))).toEqual([
      ["ODD-1", CLIENT, "2026-02-30"],
      ["INV-0002", CLIENT, "01.02.2026"],
      ["INV-0001", CLIENT, "01.03.2026"],
    ]);
    expect(all[0][3]).toMatch(/^-5,00\sXYZ$/);
    expect(all[1].slice(3)).toEqual([`120,50${NBSP}CZK`, "Zaplatené"]);
    expect(await s.run("return document.querySelectorAll('main tbody b').length")).toBe(0);
  });

  test("the detail page: client, dates, items, totals and notes as text; the ISDOC card", async () => {
    await openDetail("INV-0001");
    expect(await s.run("return document.querySelector('main .badge').textContent")).toBe(
      "Odoslané",
    );
    expect(await cardText(".invoice-information-card")).toEqual([
      "Informácie o faktúre",
      "Odberateľ",
      CLIENT,
      "alfa@example.sk",
      "Hlavná 1, Bratislava",
      "Dátum vystavenia",
      "01.03.2026",
      "Dátum splatnosti",
      "15.03.2026",
      "Dátum dodania",
      "01.03.2026",
    ]);
    expect(await rows()).toEqual([
      ["Práca", "1.5 hod", "40.00", "60.00"],
      ["<b>Materiál</b>", "2", "20.00", "40.00"],
    ]);
    expect(await cardText(".invoice-totals-card")).toEqual([
      "Súhrn",
      "Základ dane: 100.00 EUR",
      "DPH: 23.00 EUR",
      "Spolu: 123.00 EUR",
    ]);
    expect(await cardText(".invoice-notes-card")).toEqual(["Poznámky", NOTES]);
    expect(
      await s.run(
        "return document.querySelectorAll('main .card b, main .card i:not(.material-icons)').length",
      ),
    ).toBe(0);
    expect(await s.run("return !!document.querySelector('.invoice-isdoc-card')")).toBe(false);

    await openDetail("INV-0002");
    expect((await cardText(".invoice-information-card")).slice(-4)).toEqual([
      "Dátum dodania",
      "31.01.2026",
      "Dátum úhrady",
      "10.02.2026",
    ]);
    await clickByText(s, "Zobraziť metadáta", ".invoice-isdoc-card");
    await clickByText(s, "Zobraziť pôvodný ISDOC", ".invoice-isdoc-card");
    expect(
      await s.run(
        "return Array.from(document.querySelectorAll('.invoice-isdoc-card pre')).map(p => p.textContent)",
      ),
    ).toEqual([ISDOC, '{\n  "source": "ISDOC",\n  "lines": [\n    1,\n    2\n  ]\n}']);
  });

  test("mark paid dates the payment with the local calendar day; mark unpaid clears it", async () => {
    await openDetail("INV-0001");
    await clickByText(s, "Označiť ako zaplatenú");
    await waitForNotice(s, "Faktúra bola označená ako zaplatená");
    const today = dayIn(zone);
    expect(await select(s, "SELECT status, payment_date FROM invoices WHERE id = 1")).toEqual([
      { status: "paid", payment_date: today },
    ]);
    const [year, month, day] = today.split("-");
    expect((await cardText(".invoice-information-card")).slice(-2)).toEqual([
      "Dátum úhrady",
      `${day}.${month}.${year}`,
    ]);
    expect(await s.run("return document.querySelector('main .badge').textContent")).toBe(
      "Zaplatené",
    );

    await openUnpaidFromDashboard();
    expect(await chip()).toBe("Unpaid");
    expect(await s.run("return document.querySelector('main .card p').textContent")).toBe(
      "No unpaid invoices found.",
    );
    await s.driver.findElement(By.css("main .chip .close")).click();
    expect(await rows()).toHaveLength(3);

    await openDetail("INV-0001");
    await clickByText(s, "Označiť ako nezaplatenú");
    await waitForNotice(s, "Faktúra bola označená ako nezaplatená");
    expect(await select(s, "SELECT status, payment_date FROM invoices WHERE id = 1")).toEqual([
      { status: "sent", payment_date: null },
    ]);
    expect(await cardText(".invoice-information-card")).not.toContain("Dátum úhrady");
    await openUnpaidFromDashboard();
    expect((await rows()).map((row) => row[0])).toEqual(["INV-0001"]);
    await s.driver.findElement(By.css("main .chip .close")).click();
  });

  test("odd stored values: the list row and the detail page with its thousands of items", async () => {
    await openDetail("ODD-1");
    // The item rows are drawn as they are scrolled to: a few first, every one at the end.
    const drawn = async () => (await rows()).length;
    expect(await drawn()).toBeLessThan(ITEMS_OF_ODD);
    for (let i = 0; i < 40 && (await drawn()) < ITEMS_OF_ODD; i++) {
      await s.run("window.scrollTo(0, document.body.scrollHeight)");
      await new Promise((r) => setTimeout(r, 200));
    }
    const items = await rows();
    expect(items).toHaveLength(ITEMS_OF_ODD);
    expect(items.slice(0, 3)).toEqual([
      ["Riadok 0", "-3", "0.50", "0.50"],
      ["Riadok 1", "1000000000000000", "0.50", "0.50"],
      ["Riadok 2", "1", "0.50", "0.50"],
    ]);
    expect((await cardText(".invoice-information-card")).slice(5)).toEqual([
      "Dátum vystavenia",
      "2026-02-30",
      "Dátum splatnosti",
      "soon",
      "Dátum dodania",
      "2026-02-30",
    ]);
    expect((await cardText(".invoice-totals-card")).at(-1)).toBe("Spolu: -5.00 XYZ");
    expect(await s.run("return document.querySelector('.invoice-isdoc-card h5').textContent")).toBe(
      "ISDOC",
    );
    await clickByText(s, "Späť");
    await waitForHeading(s, "Faktúry");
  });

  /** Where the preview's frame is on the display. */
  async function frameArea(): Promise<Area> {
    const window = await s.driver.manage().window().getRect();
    const r = await s.run<Area>(
      "const r = document.querySelector('.pdf-preview-overlay iframe').getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };",
    );
    return {
      x: Math.round(window.x + r.x),
      y: Math.round(window.y + r.y),
      width: Math.round(r.width),
      height: Math.round(r.height),
    };
  }

  /** Waits until the frame shows a page: mostly paper, with ink on it. */
  async function waitForRenderedPage(): Promise<void> {
    await waitUntil(
      () => s.run<boolean>("return !!document.querySelector('.pdf-preview-overlay iframe')"),
      true,
    );
    const area = await frameArea();
    const rendered = async () => {
      const { paper, ink } = inkAndPaper(captureScreen(), area);
      return paper > 0.3 && ink > 0.002;
    };
    // The frame starts as the empty grey area; the viewer then draws the page.
    await waitUntil(rendered, true, 30_000);
  }

  test("PDF preview without a QR code and with one: the frame shows the rendered page", async () => {
    await openList();
    await s.driver
      .findElement(By.css("main tbody tr:last-child button[title='PDF Preview']"))
      .click();
    // The company has no IBAN yet, so no payment QR code can be drawn.
    await waitForNotice(
      s,
      "Failed to generate Pay by Square QR code. Preview will continue without it.",
    );
    // The notice is drawn over the preview's dark layer, not under it.
    await waitUntil(
      () => s.run<boolean>("return !!document.querySelector('.pdf-preview-overlay')"),
      true,
    );
    expect(
      await s.run(`const r = document.querySelector('.notice').getBoundingClientRect();
        return !!document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.closest('.notice');`),
    ).toBe(true);
    await waitForRenderedPage();
    expect(
      await s.run("return document.querySelector('.pdf-preview-overlay h5').textContent"),
    ).toBe("PDF Preview");
    expect(
      await s.run("return document.querySelector('.pdf-preview-overlay iframe').src.slice(0, 28)"),
    ).toBe("data:application/pdf;base64,");

    // The viewer's frame has no bridge, and a call from it gets no answer.
    await s.driver
      .switchTo()
      .frame(await s.driver.findElement(By.css(".pdf-preview-overlay iframe")));
    const fromViewer = await s.driver.executeAsyncScript<string>(
      `const done = arguments[0];
       if (window.__QUILLORA__) { done("bridge present"); return; }
       fetch("quillora://localhost/__quillora__/invoke", {
         method: "POST",
         headers: { "X-Quillora-Command": "plugin:sql|select", "Content-Type": "application/json" },
         body: JSON.stringify({ db: "sqlite:company_1.db", query: "SELECT 1", values: [] }),
       }).then((r) => r.text().then((t) => done("answered " + r.status + " " + t)), () => done("refused"));`,
    );
    await s.driver.switchTo().defaultContent();
    expect(fromViewer).toBe("refused");

    await s.driver.findElement(By.css(".pdf-preview-overlay button[aria-label=close]")).click();
    expect(await s.run("return !!document.querySelector('.pdf-preview-overlay')")).toBe(false);

    await sql(s, "UPDATE company SET iban = ?, swift = ? WHERE id = 1", [
      "SK3112000000198742637541",
      "TATRSKBX",
    ]);
    await s.reload();
    await waitForBrand(s, "My Company");
    await openDetail("INV-0001");
    await clickByText(s, "Náhľad PDF");
    await waitForRenderedPage();
    expect(
      await s.run("return document.querySelector('.pdf-preview-overlay h5').textContent"),
    ).toBe("Náhľad PDF");
    expect((await notices(s)).filter((n) => n.includes("QR"))).toEqual([]);
    // A click inside the frame area keeps the preview; one on the dark layer closes it.
    await s.run("document.querySelector('.pdf-preview-frame').click()");
    expect(await s.run("return !!document.querySelector('.pdf-preview-overlay')")).toBe(true);
    await s.driver.actions().move({ x: 600, y: 890 }).click().perform();
    expect(await s.run("return !!document.querySelector('.pdf-preview-overlay')")).toBe(false);
  });

  test("delete: cancel, Escape and the backdrop keep the invoice; confirming deletes it with its items", async () => {
    await openList();
    const askToDelete = () =>
      s.driver.findElement(By.css("main tbody tr:first-child button[title=Delete]")).click();
    await askToDelete();
    expect(await s.run("return document.querySelector('[role=dialog]').textContent")).toContain(
      "Číslo faktúry: ODD-1",
    );
    await s.driver.findElement(By.css("[role=dialog] a.modal-close")).click();
    expect(await dialogOpen()).toBe(false);
    await askToDelete();
    await s.driver.findElement(By.css("body")).sendKeys(Key.ESCAPE);
    expect(await dialogOpen()).toBe(false);
    await askToDelete();
    await s.driver.actions().move({ x: 5, y: 890 }).click().perform();
    expect(await dialogOpen()).toBe(false);
    expect(await select(s, "SELECT COUNT(*) AS n FROM invoices")).toEqual([{ n: 3 }]);

    await askToDelete();
    await clickByText(s, "Vymazať", "[role=dialog]");
    await waitForNotice(s, "Invoice deleted successfully");
    expect(await dialogOpen()).toBe(false);
    expect((await rows()).map((row) => row[0])).toEqual(["INV-0002", "INV-0001"]);
    expect(await select(s, "SELECT COUNT(*) AS n FROM invoice_items WHERE invoice_id = 3")).toEqual(
      [{ n: 0 }],
    );

    for (const left of [1, 0]) {
      await askToDelete();
      await clickByText(s, "Vymazať", "[role=dialog]");
      await waitUntil(async () => (await rows()).length, left);
    }
    expect(await heading(s)).toBe("Faktúry");
    expect(await s.run("return document.querySelector('main .card p').textContent")).toMatch(
      /^Zatiaľ žiadne faktúry/,
    );
  });

  test("a long list draws the rows near the view as the user scrolls, and comes back to its place from an invoice", async () => {
    const count = 320;
    await sql(
      s,
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
       INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, subtotal,
         vat_amount, total, status, created_at)
       SELECT 'L-' || printf('%04d', i), 1, '2026-01-01', '2026-01-15', 10, 2.3, 12.3, 'sent',
         datetime('2026-01-01', '+' || i || ' minutes') FROM n`,
      [count],
    );
    await s.reload();
    await waitForBrand(s, "My Company");
    await openList();
    const drawn = () =>
      s.run<string[]>(
        "return Array.from(document.querySelectorAll('main .invoice-row')).map(r => r.cells[0].textContent)",
      );
    const seen: string[] = [];
    const see = (numbers: string[]) => {
      expect(numbers.length).toBeLessThan(count);
      for (const n of numbers) if (!seen.includes(n)) seen.push(n);
    };
    see(await drawn());
    let atEnd = false;
    for (let i = 0; i < 200 && !atEnd; i++) {
      atEnd = await s.run<boolean>(
        `window.scrollBy(0, window.innerHeight / 2);
         await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
         const root = document.scrollingElement;
         return root.scrollTop + root.clientHeight >= root.scrollHeight - 1;`,
      );
      see(await drawn());
    }
    // Every row was drawn on the way down, newest first.
    const long = seen.filter((n) => n.startsWith("L-"));
    expect(long).toHaveLength(count);
    expect([long[0], long[count - 1]]).toEqual(["L-0320", "L-0001"]);

    // The last row's invoice, and back: the same offset, the row in view.
    const place = () =>
      s.run<[number, boolean]>(
        `const row = Array.from(document.querySelectorAll('main .invoice-row'))
           .find((r) => r.cells[0].textContent === 'L-0001');
         const box = row?.getBoundingClientRect();
         return [Math.round(window.scrollY), !!box && box.bottom > 0 && box.top < window.innerHeight];`,
      );
    const [left, inView] = await place();
    expect(inView).toBe(true);
    await s.driver
      .findElement(By.xpath("//main//tbody/tr[td[1][normalize-space()='L-0001']]/td[2]"))
      .click();
    await waitForHeading(s, "Číslo faktúry L-0001");
    await clickByText(s, "Späť");
    await waitForHeading(s, "Faktúry");
    await waitUntil(place, [left, true]);
    see(await drawn());
  });
});
