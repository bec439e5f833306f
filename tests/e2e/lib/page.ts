// What every window test reads off the page: the page heading and the notices.
import { By, type WebElement } from "selenium-webdriver";
import { expect } from "vitest";
import type { Session } from "./session";

/** The heading of the page in the main area. */
export const heading = (s: Session) =>
  s.run<string>("return document.querySelector('main h4')?.textContent ?? ''");

export async function waitForHeading(s: Session, text: string): Promise<void> {
  await s.driver
    .wait(async () => (await heading(s)) === text, 20_000)
    .catch(async () => {
      expect(await heading(s)).toBe(text);
    });
}

/** The texts of the notices on screen, newest first. */
export const notices = (s: Session) =>
  s.run<string[]>(
    "return Array.from(document.querySelectorAll('.notice-message')).map(n => n.textContent)",
  );

/** Waits until a notice with this text shows. */
export async function waitForNotice(s: Session, text: string): Promise<void> {
  await s.driver
    .wait(async () => (await notices(s)).includes(text), 20_000)
    .catch(async () => {
      expect(await notices(s)).toContain(text);
    });
}

export const COMPANY_DB = "sqlite:company_1.db";

/** Runs a statement on the company database; the test fails with the host's message. */
export async function sql(s: Session, query: string, values: unknown[] = []): Promise<void> {
  const r = await s.invoke("plugin:sql|execute", { db: COMPANY_DB, query, values });
  expect(r.err, `${query}: ${String(r.err)}`).toBeUndefined();
}

/** The rows a query answers on the company database. */
export async function select<T>(s: Session, query: string, values: unknown[] = []): Promise<T[]> {
  const r = await s.invoke("plugin:sql|select", { db: COMPANY_DB, query, values });
  expect(r.err, `${query}: ${String(r.err)}`).toBeUndefined();
  return r.ok as T[];
}

/** Waits until `read` answers `want`; else fails showing what it answered last. */
export async function waitUntil<T>(read: () => Promise<T>, want: T, ms = 20_000): Promise<void> {
  const deadline = Date.now() + ms;
  let last = await read();
  while (JSON.stringify(last) !== JSON.stringify(want) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 100));
    last = await read();
  }
  expect(last).toEqual(want);
}

/** Clicks the first button (or link) under `scope` whose text holds `text`. */
export async function clickByText(s: Session, text: string, scope = "main"): Promise<void> {
  const found = await s.run<boolean>(
    `const el = Array.from(document.querySelectorAll(args[1] + ' button, ' + args[1] + ' a'))
       .find((b) => b.textContent.includes(args[0]));
     if (el) el.click();
     return !!el;`,
    text,
    scope,
  );
  expect(found, `no button "${text}" in ${scope}`).toBe(true);
}

/** Follows the navigation bar's link with this text. */
export async function openFromBar(s: Session, label: string): Promise<void> {
  await clickByText(s, label, "#nav-mobile");
}

/** The texts of the first `columns` cells of each row of the main area's table. */
export const tableRows = (s: Session, columns: number) =>
  s.run<string[][]>(
    "return Array.from(document.querySelectorAll('main tbody tr')).map(r => Array.from(r.cells).slice(0, args[0]).map(c => c.textContent))",
    columns,
  );

/** Opens the invoice list from the navigation bar, then the row whose first cell is `number`. */
export async function openInvoiceDetail(s: Session, number: string): Promise<void> {
  await openFromBar(s, "Faktúry");
  await waitForHeading(s, "Faktúry");
  const row = await s.driver.findElement(
    By.xpath(`//main//tbody/tr[td[1][normalize-space()='${number}']]/td[2]`),
  );
  await row.click();
  await waitForHeading(s, `Číslo faktúry ${number}`);
}

/** Waits until `selector` matches on the page (asked in the page: handles go stale as React draws). */
export async function waitForElement(s: Session, selector: string, ms = 20_000): Promise<void> {
  await s.driver.wait(
    async () => await s.run<boolean>("return document.querySelector(args[0]) !== null", selector),
    ms,
    `no ${selector}`,
  );
}

/**
 * Goes to `page` (with the record `id`) through the frame's own navigation,
 * found on the React tree of the bar, by way of the dashboard so that the page
 * is drawn afresh; then waits for `ready` on it.
 */
export async function goTo(s: Session, page: string, id: number | null, ready: string) {
  await s.run(
    `const bar = document.querySelector(".brand-logo");
     const fiberKey = Object.keys(bar).find((k) => k.startsWith("__reactFiber$"));
     for (let f = bar[fiberKey]; f; f = f.return) {
       const go = f.memoizedProps?.navigateTo;
       if (typeof go === "function") { go("dashboard"); go(args[0], args[1] ?? undefined); return; }
     }
     throw new Error("navigateTo not found");`,
    page,
    id,
  );
  await waitForElement(s, ready);
}

/**
 * A click of the real pointer on `element` in two halves, as a hand makes it:
 * the button goes down on the element's centre, `meanwhile` waits for what the
 * press set off (the blur of the field it left), and the button comes up at
 * the same point of the window. The element is first scrolled to the window's
 * bottom edge, no further: the page then has room to move it when something
 * above it shrinks. Answers where the element was at the press and where it
 * is at the release.
 */
export async function pressThenRelease(
  s: Session,
  element: WebElement,
  meanwhile: () => Promise<void>,
): Promise<{ pressed: DOMRectInit; released: DOMRectInit }> {
  const rect = () =>
    s.driver.executeScript<DOMRectInit>(
      "const r = arguments[0].getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };",
      element,
    );
  await s.driver.executeScript("arguments[0].scrollIntoView({ block: 'end' })", element);
  const pressed = await rect();
  await s.driver.actions().move({ origin: element }).press().perform();
  await meanwhile();
  const released = await rect();
  await s.driver.actions().release().perform();
  return { pressed, released };
}
