// The application shell in the real window: start-up on real database files,
// interface language, navigation and the start-up failure path.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { waitUntil } from "./lib/page";
import { makeHome, startSession, waitForBrand, type Session } from "./lib/session";

/** Waits until the brand shows `name` (start-up has loaded the company). */
const navTexts = (s: Session) =>
  s.run<string[]>(
    "return Array.from(document.querySelectorAll('#nav-mobile a')).map(a => a.textContent.trim())",
  );

async function sql(s: Session, db: string, query: string, values: unknown[] = []) {
  const r = await s.invoke("plugin:sql|execute", { db, query, values });
  expect(r.err, String(r.err)).toBeUndefined();
}

describe("the shell", () => {
  let s: Session;
  beforeAll(async () => {
    s = await startSession();
  });
  afterAll(async () => {
    await s?.stop();
  });

  test("a fresh start creates the registry and the first company and shows the dashboard", async () => {
    await waitForBrand(s, "My Company");
    expect(existsSync(join(s.home.appConfig, "companies_registry.db"))).toBe(true);
    expect(existsSync(join(s.home.appConfig, "company_1.db"))).toBe(true);
    expect(await navTexts(s)).toEqual(["Nástenka", "Faktúry", "Klienti", "Nastavenia", "Pomoc"]);
  });

  test("moves between all pages from the navigation bar", async () => {
    const pages = await navTexts(s);
    for (const label of [...pages].reverse()) {
      await s.run(
        "Array.from(document.querySelectorAll('#nav-mobile a')).find(a => a.textContent.trim() === args[0]).click()",
        label,
      );
      const active = await s.run<string>(
        "return document.querySelector('#nav-mobile li.active a')?.textContent.trim()",
      );
      expect(active).toBe(label);
    }
    expect(
      await s.run(
        "return document.querySelector('main h4, main .card-title')?.textContent.length > 0",
      ),
    ).toBe(true);
  });

  test("opens the side navigation on a narrow window and navigates from it", async () => {
    await s.driver.manage().window().setRect({ width: 360, height: 640 });
    await s.driver.wait(
      async () => (await s.run<number>("return window.innerWidth")) < 993,
      10_000,
    );
    await s.run("document.querySelector('.sidenav-trigger').click()");
    await s.driver.wait(
      async () =>
        (await s.run(
          "return document.querySelector('.sidenav').classList.contains('sidenav-open')",
        )) === true,
      5_000,
    );
    await s.run(
      "Array.from(document.querySelectorAll('.sidenav a')).find(a => a.textContent.includes('Pomoc')).click()",
    );
    await s.driver.wait(
      async () =>
        (await s.run(
          "return document.querySelector('.sidenav').classList.contains('sidenav-open')",
        )) === false,
      5_000,
    );
    expect(await s.run("return document.querySelector('main').textContent")).toContain("1.0.0");
    await s.run(
      "Array.from(document.querySelectorAll('.sidenav a')).find(a => a.textContent.includes('Nástenka')).click()",
    );
    await s.driver.manage().window().setRect({ width: 1200, height: 900 });
  });

  test("shows the first 20 characters of a long company name whole, wide and narrow", async () => {
    await sql(s, "sqlite:company_1.db", "UPDATE company SET name = ? WHERE id = 1", [
      "Slovenská Spoločnosť Invest s.r.o.",
    ]);
    await s.reload();
    try {
      await waitForBrand(s, "Slovenská Spoločnosť");
      for (const width of [1200, 360, 320]) {
        await s.driver.manage().window().setRect({ width, height: 640 });
        await s.driver.wait(
          async () => (await s.run<number>("return window.innerWidth")) === width,
          10_000,
        );
        const brand = await s.run<Record<"cut" | "left" | "right" | "trigger" | "links", number>>(`
          const el = document.querySelector(".brand-logo");
          const box = el.getBoundingClientRect();
          const trigger = document.querySelector(".sidenav-trigger").getBoundingClientRect();
          const links = document.querySelector("#nav-mobile").getBoundingClientRect();
          return { cut: el.scrollWidth > el.clientWidth, left: box.left, right: box.right,
                   trigger: trigger.right, links: links.width > 0 ? links.left : window.innerWidth };`);
        // Whole: not cut by its box, clear of the menu trigger and the page links.
        expect(brand.cut, `${width} px`).toBe(false);
        expect(brand.left, `${width} px`).toBeGreaterThanOrEqual(brand.trigger);
        expect(brand.right, `${width} px`).toBeLessThanOrEqual(brand.links);
      }
    } finally {
      await s.driver.manage().window().setRect({ width: 1200, height: 900 });
      await sql(s, "sqlite:company_1.db", "UPDATE company SET name = 'My Company' WHERE id = 1");
    }
  });

  test("follows the company's interface language, else its country", async () => {
    await sql(
      s,
      "sqlite:company_1.db",
      "UPDATE company SET locale = 'cz', interface_language = NULL WHERE id = 1",
    );
    await s.reload();
    await waitForBrand(s, "My Company");
    expect(await navTexts(s)).toEqual(["Dashboard", "Ridoved", "Klienti", "Nastavení", "Pomoc"]);
    await sql(
      s,
      "sqlite:company_1.db",
      "UPDATE company SET interface_language = 'en' WHERE id = 1",
    );
    await s.reload();
    await waitForBrand(s, "My Company");
    expect(await navTexts(s)).toEqual(["Dashboard", "Invoices", "Clients", "Settings", "Help"]);
  });

  test("a registry without an active company alerts and leaves the frame usable", async () => {
    await sql(s, "sqlite:companies_registry.db", "DELETE FROM active_company");
    await s.reload();
    // The alert is a native box owned by the window, titled with the product name.
    await s.driver.wait(async () => {
      const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
      return /"Quillora"/.test(tree);
    }, 15_000);
    // The frame is drawn after the alert, later on a busy machine.
    await waitUntil(async () => (await navTexts(s)).length, 5);
    const links = await navTexts(s);
    await s.run("document.querySelectorAll('#nav-mobile a')[4].click()");
    expect(
      await s.run("return document.querySelector('#nav-mobile li.active a')?.textContent.trim()"),
    ).toBe(links[4]);
  });
});

// The web view draws its date fields in the language it prefers, which is the
// desktop's unless the page sets it: an English desktop must not turn the
// Slovak and Czech date fields month-first.
describe("the interface language on an English desktop", () => {
  let s: Session;
  beforeAll(async () => {
    const home = makeHome();
    // An English desktop, not the Slovak one the other sessions run on.
    home.env = {
      ...home.env,
      LANG: "en_US.UTF-8",
      LANGUAGE: "en_US:en",
      LC_ALL: undefined,
      QUILLORA_TEST_LOCALE: undefined,
    };
    s = await startSession(home);
    await waitForBrand(s, "My Company");
  });
  afterAll(async () => {
    await s?.stop();
  });

  test.each([
    { name: "Slovak", locale: "sk", language: null, lang: "sk", view: "sk", day: "17. 12. 2026" },
    { name: "Czech", locale: "cz", language: null, lang: "cs", view: "cs", day: "17. 12. 2026" },
    { name: "English", locale: "sk", language: "en", lang: "en", view: "en-GB", day: "17/12/2026" },
  ])("a $name interface declares its language and the web view writes days first", async (c) => {
    await sql(s, "sqlite:company_1.db", "UPDATE company SET locale = ?, interface_language = ?", [
      c.locale,
      c.language,
    ]);
    await s.reload();
    await waitForBrand(s, "My Company");
    const read = () =>
      s.run<string[]>(
        "return [document.documentElement.lang, navigator.language," +
          " new Date(2026, 11, 17).toLocaleDateString()]",
      );
    await s.driver.wait(async () => (await read())[1] === c.view, 10_000).catch(() => {});
    expect(await read()).toEqual([c.lang, c.view, c.day]);
  });
});
