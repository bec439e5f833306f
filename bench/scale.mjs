// The scale benchmark: how long the real window takes to show a large company.
//
//   bench/scale.sh [--runs 5] [--invoices 10000] [--items 3] [--clients 1000]
//
// One company database with 10,000 invoices of 3 items each and 1,000 clients
// is written through the program's own SQL commands; then the program is
// started afresh for each run, under WebKitWebDriver on an Xvfb display (the
// shell script provides it), and four steps are timed up to the next painted
// frame after the page shows them:
//
//   start -> dashboard   from launching the program to the dashboard with its figures;
//                        "page load -> dashboard" is the part after the web view
//                        began loading the page (the rest is starting the
//                        program, its web process and the WebDriver session)
//   dashboard -> list    the navigation bar's invoice link to the invoice table
//   list -> detail       a click on a row to the invoice's detail page with its items
//   list -> editor       a row's edit button to the editor's form ("#invoice-form")
//
// Goal: each under 1 s on the machine that runs it. Prints the median and the
// slowest of the runs for each step. Not a test: CTest never runs it.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { cpus, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { median, readOptions } from "./timing.mjs";

const GOAL_MS = 1000;
const root = dirname(dirname(fileURLToPath(import.meta.url)));
// The window tests' WebDriver client, from the page's packages.
const { Builder, By } = createRequire(join(root, "web/package.json"))("selenium-webdriver");

const opts = readOptions({ runs: "5", invoices: "10000", items: "3", clients: "1000", binary: "" });
const runs = Number(opts.runs);
const size = {
  invoices: Number(opts.invoices),
  items: Number(opts.items),
  clients: Number(opts.clients),
};
const binary = opts.binary || join(root, "build/quillora");

/** A private home: configuration, data and runtime folders the program may use. */
function makeHome() {
  const home = mkdtempSync(join(tmpdir(), "quillora-scale-"));
  for (const dir of [".config", ".local/share", ".cache", "run", "Downloads"]) {
    mkdirSync(join(home, dir), { recursive: true, mode: 0o700 });
  }
  writeFileSync(join(home, ".config/user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  return {
    home,
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, ".config"),
      XDG_DATA_HOME: join(home, ".local/share"),
      XDG_CACHE_HOME: join(home, ".cache"),
      XDG_RUNTIME_DIR: join(home, "run"),
      WEBKIT_DISABLE_COMPOSITING_MODE: "1",
      LIBGL_ALWAYS_SOFTWARE: "1",
    },
  };
}

const freePort = () =>
  new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => (port ? resolve(port) : reject(new Error("no free port"))));
    });
  });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Starts WebKitWebDriver and, through it, the program; `started` is when the program was asked for. */
async function launch(env) {
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env,
    stdio: ["ignore", "ignore", "inherit"],
  });
  for (let up = false; !up; await sleep(50)) {
    if (driverProcess.exitCode !== null) throw new Error("WebKitWebDriver exited");
    up = await fetch(`http://127.0.0.1:${port}/status`).then(
      (r) => r.ok,
      () => false,
    );
  }
  const started = Date.now();
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: "Quillora",
      "webkitgtk:browserOptions": { binary, args: ["--automation"] },
    })
    .build();
  await driver.manage().setTimeouts({ script: 120_000 });
  return {
    driver,
    started,
    async stop() {
      await driver.quit().catch(() => {});
      driverProcess.kill();
    },
  };
}

/**
 * Runs `body` in the page as an async function with `until(test)` (waits for
 * `test()` to be true, checking at every frame) and `painted()` (waits for
 * the next frame to be drawn) in scope, and answers what it returns.
 */
async function inPage(driver, body, ...args) {
  const result = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     const frame = () => new Promise((r) => requestAnimationFrame(r));
     const until = async (test) => { while (!test()) await frame(); };
     const painted = () => frame().then(() => new Promise((r) => setTimeout(r, 0)));
     (async () => { ${body} })().then((value) => done({ value }), (e) => done({ error: String(e) }));`,
    ...args,
  );
  if (result.error !== undefined) throw new Error(result.error);
  return result.value;
}

const invoke = (driver, cmd, args) =>
  inPage(driver, "return await window.__QUILLORA__.invoke(args[0], args[1]);", cmd, args);

/** The company: clients, invoices and items, each inserted by one statement. */
async function fillCompany(env) {
  const { driver, stop } = await launch(env);
  try {
    await inPage(
      driver,
      "await until(() => document.querySelector('.brand-logo')?.textContent === 'My Company');",
    );
    const db = "sqlite:company_1.db";
    const run = (query, values = []) => invoke(driver, "plugin:sql|execute", { db, query, values });
    const series = (n) =>
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${n})`;
    await run(
      `${series(size.clients)} INSERT INTO clients (name, email, address, city, country)
       SELECT 'Klient ' || i || ' s.r.o.', 'klient' || i || '@example.sk', 'Hlavná ' || i,
              'Bratislava', 'Slovensko' FROM n`,
    );
    const statuses =
      "CASE i % 4 WHEN 0 THEN 'draft' WHEN 1 THEN 'sent' WHEN 2 THEN 'paid' ELSE 'cancelled' END";
    await run(
      `${series(size.invoices)} INSERT INTO invoices (invoice_number, client_id, issue_date, due_date,
         delivery_date, payment_method, currency, subtotal, vat_amount, total, notes, status, created_at)
       SELECT 'INV-' || printf('%05d', i), 1 + i % ${size.clients},
              date('2020-01-01', '+' || (i / 10) || ' days'), date('2020-01-15', '+' || (i / 10) || ' days'),
              NULL, 'bank_transfer', 'EUR', ${size.items} * 100.0, ${size.items} * 23.0, ${size.items} * 123.0,
              'Poznámka ' || i, ${statuses}, datetime('2020-01-01', '+' || i || ' minutes') FROM n`,
    );
    await run(
      `${series(size.invoices * size.items)} INSERT INTO invoice_items (invoice_id, description,
         quantity, unit, unit_price, vat_rate, line_total, sort_order)
       SELECT 1 + (i - 1) / ${size.items}, 'Položka ' || i, 1, 'ks', 100, 23, 100, (i - 1) % ${size.items} FROM n`,
    );
  } finally {
    await stop();
  }
}

/** One fresh start and the four steps, in milliseconds. */
async function measure(env) {
  const { driver, started, stop } = await launch(env);
  try {
    const figure = String(size.invoices);
    const dashboard = await inPage(
      driver,
      `await until(() => document.querySelector('.dashboard-figure-value')?.textContent === args[0]);
       await painted();
       return { origin: performance.timeOrigin, at: performance.now() };`,
      figure,
    );
    const dashboardToList = await inPage(
      driver,
      `const link = Array.from(document.querySelectorAll('#nav-mobile a')).find((a) => a.textContent.trim() === 'Faktúry');
       const t = performance.now();
       link.click();
       await until(() => document.querySelector('main tbody tr .badge'));
       await painted();
       return performance.now() - t;`,
    );
    const listToDetail = await inPage(
      driver,
      `const t = performance.now();
       document.querySelector('main tbody tr td').click();
       await until(() => document.querySelector('.invoice-items-card tbody tr'));
       await painted();
       return performance.now() - t;`,
    );
    await driver.findElement(By.xpath("//main//button[.//i[text()='arrow_back']]")).click();
    const listToEditor = await inPage(
      driver,
      `await until(() => document.querySelector('main tbody tr .badge'));
       const t = performance.now();
       document.querySelector('main tbody tr button[title=Edit]').click();
       await until(() => document.querySelector('#invoice-form'));
       await painted();
       return performance.now() - t;`,
    );
    return {
      "start -> dashboard": dashboard.origin + dashboard.at - started,
      "  page load -> dashboard": dashboard.at,
      "dashboard -> list": dashboardToList,
      "list -> detail": listToDetail,
      "list -> editor": listToEditor,
    };
  } finally {
    await stop();
  }
}

const { home, env } = makeHome();
try {
  const filling = Date.now();
  await fillCompany(env);
  console.log(
    `Quillora scale benchmark: ${size.invoices} invoices of ${size.items} items, ${size.clients} clients ` +
      `(written in ${((Date.now() - filling) / 1000).toFixed(1)} s); ${runs} fresh starts; ` +
      `${cpus().length} cores, ${process.platform}`,
  );
  const samples = [];
  for (let i = 0; i < runs; i++) samples.push(await measure(env));
  const steps = [
    "start -> dashboard",
    "  page load -> dashboard",
    "dashboard -> list",
    "list -> detail",
    "list -> editor",
  ];
  const ms = (x) => `${x.toFixed(0)} ms`.padStart(9);
  console.log("");
  console.log(
    `${"step".padEnd(26)}${"median".padStart(9)}${"slowest".padStart(9)}   goal < ${GOAL_MS} ms`,
  );
  let missed = 0;
  for (const step of steps) {
    const times = samples.map((sample) => sample[step]);
    const slowest = Math.max(...times);
    const met = slowest < GOAL_MS;
    if (!met) missed++;
    console.log(`${step.padEnd(26)}${ms(median(times))}${ms(slowest)}   ${met ? "met" : "MISSED"}`);
  }
  console.log("");
  console.log(missed === 0 ? "All goals met." : `${missed} of ${steps.length} goals missed.`);
} finally {
  rmSync(home, { recursive: true, force: true });
}
