// What the window benchmarks share: a private home for each program, starting a
// program under WebKitWebDriver, running code in its page, and filling a company
// through the program's own SQL commands.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const root = dirname(dirname(fileURLToPath(import.meta.url)));
// The window tests' WebDriver client, from the page's packages.
export const { Builder, By } = createRequire(join(root, "web/package.json"))("selenium-webdriver");

/** A private home: configuration, data and runtime folders the program may use. */
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), "quillora-window-bench-"));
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

/**
 * Starts WebKitWebDriver and, through it, `binary --automation`, which names
 * itself `browserName` to the driver; `started` is when the program was asked for.
 */
export async function launch(env, binary, browserName = "Quillora") {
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
      browserName,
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
 * `test()` to be true, checking at every frame), `painted()` (waits for the
 * next frame to be drawn) and `watchFrames()` in scope, and answers what it
 * returns. `watchFrames()` starts counting frames and answers a function that
 * stops and answers the longest time between two frames in milliseconds: no
 * task on the page's thread (script, style, layout, paint) took longer.
 */
export async function inPage(driver, body, ...args) {
  const result = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     const frame = () => new Promise((r) => requestAnimationFrame(r));
     const until = async (test) => { while (!test()) await frame(); };
     const painted = () => frame().then(() => new Promise((r) => setTimeout(r, 0)));
     const watchFrames = () => {
       let last = performance.now(), longest = 0, on = true;
       const tick = () => {
         const now = performance.now();
         longest = Math.max(longest, now - last);
         last = now;
         if (on) requestAnimationFrame(tick);
       };
       requestAnimationFrame(tick);
       return () => {
         on = false;
         return Math.max(longest, performance.now() - last);
       };
     };
     (async () => { ${body} })().then((value) => done({ value }), (e) => done({ error: String(e) }));`,
    ...args,
  );
  if (result.error !== undefined) throw new Error(result.error);
  return result.value;
}

/**
 * Milliseconds from `started` to the next painted frame once `test` (the body
 * of a function answering true) holds in the page.
 */
export async function startToPainted(driver, started, test, ...args) {
  const at = await inPage(
    driver,
    `await until(() => { ${test} });
     await painted();
     return { origin: performance.timeOrigin, at: performance.now() };`,
    ...args,
  );
  return { total: at.origin + at.at - started, pageLoad: at.at };
}

const invoke = (driver, cmd, args) =>
  inPage(driver, "return await window.__QUILLORA__.invoke(args[0], args[1]);", cmd, args);

/**
 * Starts `binary` once and hands `write` a `run(query, values)` that executes
 * SQL in the first company's database through the program's own command.
 */
export async function writeCompany(env, binary, write) {
  const { driver, stop } = await launch(env, binary);
  try {
    await inPage(
      driver,
      "await until(() => document.querySelector('.brand-logo')?.textContent === 'My Company');",
    );
    const db = "sqlite:company_1.db";
    await write((query, values = []) =>
      invoke(driver, "plugin:sql|execute", { db, query, values }),
    );
  } finally {
    await stop();
  }
}

/**
 * Writes `size.clients` clients and `size.invoices` invoices of `size.items`
 * items each into the first company, each table by one statement.
 */
export function fillCompany(env, binary, size) {
  return writeCompany(env, binary, async (run) => {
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
  });
}
