// The scale benchmark: how long the real window takes to show a large company.
//
//   bench/scale.sh [--runs 5] [--invoices 10000] [--items 3] [--clients 1000] [--long 2000]
//
// One company database with 10,000 invoices of 3 items each and 1,000 clients
// is written through the program's own SQL commands, and the second newest
// invoice is given 2,000 items; then the program is started afresh for each
// run, under WebKitWebDriver on an Xvfb display (the shell script provides
// it), and these steps are timed up to the next painted frame after the page
// shows them:
//
//   start -> dashboard   from launching the program to the dashboard with its figures;
//                        "page load -> dashboard" is the part after the web view
//                        began loading the page (the rest is starting the
//                        program, its web process and the WebDriver session)
//   start -> lists read  from launching the program to the start-up's end, when the
//                        page has read every client and invoice after drawing the
//                        dashboard (no goal; the steps below begin after it)
//   dashboard -> list    the navigation bar's invoice link to the invoice table
//   list -> detail       a click on a row to the invoice's detail page with its items
//   list -> editor       a row's edit button to the editor's form ("#invoice-form")
//   editor -> dashboard  the navigation bar's dashboard link back to the figures
//   list -> long detail  the same click and the same wait for the invoice of 2,000 items
//   list -> long editor  its edit button to its form
//   list scroll: longest frame
//                        the list from its top scrolled down by one window
//                        height a frame, 60 times: the longest time between
//                        two painted frames (no goal; what scrolling costs)
//   list -> its end      scrolled to the bottom, again at every frame, until
//                        the oldest invoice's row is drawn and the window rests
//                        at the end; "its end: longest frame" is the longest
//                        time between two painted frames meanwhile (no goals)
//   back to the list's end
//                        the oldest invoice opened from that row, then its
//                        detail page's back button to the list painted at the
//                        place it was left: the same scroll offset, that row
//                        in view
//   back: longest frame  the longest time between two painted frames from that
//                        click to 500 ms after the list is painted: the longest
//                        the window did not answer
//
// Goals: start -> dashboard under 1 s in every run; each step between pages
// 200 ms or less, and the long invoice's pages 500 ms or less, as the median
// of the runs; back to the list's end 200 ms or less as the median, with no
// frame longer than 100 ms in any run. Prints the median and the slowest of
// the runs for each step.
// Not a test: CTest never runs it.
import { rmSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join } from "node:path";
import { median, readOptions } from "./timing.mjs";
import {
  By,
  fillCompany,
  inPage,
  launch,
  makeHome,
  root,
  startToPainted,
  writeCompany,
} from "./window.mjs";

/** The machine's load averages over 1, 5 and 15 minutes. */
const load = () =>
  `load average ${loadavg()
    .map((x) => x.toFixed(1))
    .join(" ")}`;

/** The mark the page sets once its start-up has read the lists (web/app/startup.ts). */
const STARTUP_READ_MARK = "quillora:start-up-read";

const opts = readOptions({
  runs: "5",
  invoices: "10000",
  items: "3",
  clients: "1000",
  long: "2000",
  binary: "",
});
const runs = Number(opts.runs);
const size = {
  invoices: Number(opts.invoices),
  items: Number(opts.items),
  clients: Number(opts.clients),
  long: Number(opts.long),
};
/** The invoice given `size.long` items: the second row of the list, newest first. */
const longId = size.invoices - 1;
const binary = opts.binary || join(root, "build/quillora");

/**
 * The long invoice: its items replaced by `size.long` items of differing
 * descriptions, prices and rates, and its totals made theirs.
 */
function fillLongInvoice(env) {
  return writeCompany(env, binary, async (run) => {
    await run("DELETE FROM invoice_items WHERE invoice_id = ?", [longId]);
    await run(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${size.long})
       INSERT INTO invoice_items (invoice_id, description, quantity, unit, unit_price, vat_rate,
         line_total, sort_order)
       SELECT ?, 'Položka ' || i || ' dlhej faktúry', 1 + i % 3, 'ks', 10 + i % 50,
              CASE i % 3 WHEN 0 THEN 23 WHEN 1 THEN 19 ELSE 5 END, (1 + i % 3) * (10 + i % 50), i - 1
       FROM n`,
      [longId],
    );
    await run(
      `UPDATE invoices SET
         subtotal = (SELECT SUM(line_total) FROM invoice_items WHERE invoice_id = ?1),
         vat_amount = (SELECT ROUND(SUM(line_total * vat_rate / 100.0), 2) FROM invoice_items WHERE invoice_id = ?1),
         total = (SELECT ROUND(SUM(line_total * (1 + vat_rate / 100.0)), 2) FROM invoice_items WHERE invoice_id = ?1)
       WHERE id = ?1`,
      [longId],
    );
  });
}

/** One fresh start and its steps, in milliseconds. */
async function measure(env) {
  const { driver, started, stop } = await launch(env, binary);
  try {
    // As the Slovak interface writes the count: grouped ("10 010").
    const figure = new Intl.NumberFormat("sk").format(size.invoices);
    const dashboard = await startToPainted(
      driver,
      started,
      "return document.querySelector('.dashboard-figure-value')?.textContent === args[0];",
      figure,
    );
    // The steps start once the start-up has read the lists (it marks that
    // moment), as a user's first click would find the program at rest.
    const listsRead = await inPage(
      driver,
      `await until(() => performance.getEntriesByName(args[0]).length > 0);
       await painted();
       return performance.timeOrigin + performance.getEntriesByName(args[0])[0].startTime;`,
      STARTUP_READ_MARK,
    );
    const dashboardToList = await inPage(
      driver,
      `const link = Array.from(document.querySelectorAll('#nav-mobile a')).find((a) => a.textContent.trim() === 'Faktúry');
       const t = performance.now();
       link.click();
       await until(() => document.querySelector('main .invoice-table tbody tr .badge'));
       await painted();
       return performance.now() - t;`,
    );
    const listToDetail = await inPage(
      driver,
      `const t = performance.now();
       document.querySelector('main .invoice-table tbody tr td').click();
       await until(() => document.querySelector('.invoice-items-card tbody tr'));
       await painted();
       return performance.now() - t;`,
    );
    const back = () =>
      driver.findElement(By.xpath("//main//button[.//i[text()='arrow_back']]")).click();
    await back();
    const listToEditor = await inPage(
      driver,
      `await until(() => document.querySelector('main .invoice-table tbody tr .badge'));
       const t = performance.now();
       document.querySelector('main .invoice-table tbody tr button[title=Edit]').click();
       await until(() => document.querySelector('#invoice-form'));
       await painted();
       return performance.now() - t;`,
    );
    const editorToDashboard = await inPage(
      driver,
      `const link = Array.from(document.querySelectorAll('#nav-mobile a')).find((a) => a.textContent.trim() === 'Nástenka');
       const t = performance.now();
       link.click();
       await until(() => !document.querySelector('#invoice-form') &&
         document.querySelector('.dashboard-figure-value')?.textContent === args[0]);
       await painted();
       return performance.now() - t;`,
      figure,
    );
    // The long invoice is the list's second row.
    await inPage(
      driver,
      `Array.from(document.querySelectorAll('#nav-mobile a')).find((a) => a.textContent.trim() === 'Faktúry').click();
       await until(() => document.querySelectorAll('main .invoice-table tbody tr .badge').length > 1);`,
    );
    const listToLongDetail = await inPage(
      driver,
      `const t = performance.now();
       document.querySelectorAll('main .invoice-table tbody tr')[1].querySelector('td').click();
       await until(() => document.querySelector('.invoice-items-card tbody tr'));
       await painted();
       return performance.now() - t;`,
    );
    await back();
    const listToLongEditor = await inPage(
      driver,
      `await until(() => document.querySelectorAll('main .invoice-table tbody tr .badge').length > 1);
       const t = performance.now();
       document.querySelectorAll('main .invoice-table tbody tr')[1].querySelector('button[title=Edit]').click();
       await until(() => document.querySelector('#invoice-form'));
       await painted();
       return performance.now() - t;`,
    );
    const scroll = await listScrolledToItsEnd(driver);
    return {
      ...scroll,
      "start -> dashboard": dashboard.total,
      "  page load -> dashboard": dashboard.pageLoad,
      "start -> lists read": listsRead - started,
      "dashboard -> list": dashboardToList,
      "list -> detail": listToDetail,
      "list -> editor": listToEditor,
      "editor -> dashboard": editorToDashboard,
      "list -> long detail": listToLongDetail,
      "list -> long editor": listToLongEditor,
    };
  } finally {
    await stop();
  }
}

/** The number of the oldest invoice, the list's last row. */
const OLDEST = "INV-00001";

/**
 * From the editor: the invoice list opened, scrolled a window a frame, then to
 * its end, the oldest invoice opened from its row, and the way back to the list.
 */
async function listScrolledToItsEnd(driver) {
  // Drawing every row, as the list once did on the way to its end and back,
  // took minutes on a busy machine.
  await driver.manage().setTimeouts({ script: 900_000 });
  await inPage(
    driver,
    `Array.from(document.querySelectorAll('#nav-mobile a')).find((a) => a.textContent.trim() === 'Faktúry').click();
     await until(() => document.querySelector('main .invoice-table tbody tr .badge'));
     window.scrollTo(0, 0);
     await painted();`,
  );
  const scrollFrame = await inPage(
    driver,
    `const stop = watchFrames();
     for (let i = 0; i < 60; i++) {
       window.scrollBy(0, window.innerHeight);
       await frame();
     }
     await painted();
     return stop();`,
  );
  // Helpers of the steps below, in the page.
  const place = `
    const row = () => Array.from(document.querySelectorAll('main .invoice-table tbody tr'))
      .find((tr) => tr.cells[0]?.textContent === args[0]);
    const inView = (element) => {
      const box = element?.getBoundingClientRect();
      return box !== undefined && box.bottom > 0 && box.top < window.innerHeight;
    };`;
  const end = await inPage(
    driver,
    `${place}
     const atEnd = () => window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 1;
     const stop = watchFrames();
     const t = performance.now();
     for (let resting = 0; resting < 2; ) {
       resting = inView(row()) && atEnd() ? resting + 1 : 0;
       window.scrollTo(0, document.documentElement.scrollHeight);
       await frame();
     }
     await painted();
     return { time: performance.now() - t, longest: stop() };`,
    OLDEST,
  );
  const back = await inPage(
    driver,
    `${place}
     const left = window.scrollY;
     row().cells[0].click();
     await until(() => document.querySelector('.invoice-items-card tbody tr'));
     await painted();
     const button = Array.from(document.querySelectorAll('main button'))
       .find((b) => b.querySelector('i')?.textContent === 'arrow_back');
     const stop = watchFrames();
     const t = performance.now();
     button.click();
     await until(() => Math.abs(window.scrollY - left) <= 1 && inView(row()));
     await painted();
     const time = performance.now() - t;
     await new Promise((r) => setTimeout(r, 500));
     return { time, longest: stop() };`,
    OLDEST,
  );
  return {
    "list scroll: longest frame": scrollFrame,
    "list -> its end": end.time,
    "  its end: longest frame": end.longest,
    "back to the list's end": back.time,
    "  back: longest frame": back.longest,
  };
}

const { home, env } = makeHome();
try {
  const filling = Date.now();
  await fillCompany(env, binary, size);
  if (size.long > 0 && size.invoices > 1) await fillLongInvoice(env);
  console.log(
    `Quillora scale benchmark: ${size.invoices} invoices of ${size.items} items (one of ${size.long}), ` +
      `${size.clients} clients (written in ${((Date.now() - filling) / 1000).toFixed(1)} s); ` +
      `${runs} fresh starts; ${cpus().length} cores, ${process.platform}; ${load()}`,
  );
  const samples = [];
  for (let i = 0; i < runs; i++) samples.push(await measure(env));
  // Each step, its goal in milliseconds and whether the goal holds the slowest run or the median.
  const steps = [
    ["start -> dashboard", 1000, "slowest"],
    ["  page load -> dashboard", 1000, "slowest"],
    ["start -> lists read", null, "median"],
    ["dashboard -> list", 200, "median"],
    ["list -> detail", 200, "median"],
    ["list -> editor", 200, "median"],
    ["editor -> dashboard", 200, "median"],
    ["list -> long detail", 500, "median"],
    ["list -> long editor", 500, "median"],
    ["list scroll: longest frame", null, "median"],
    ["list -> its end", null, "median"],
    ["  its end: longest frame", null, "median"],
    ["back to the list's end", 200, "median"],
    ["  back: longest frame", 100, "slowest"],
  ];
  const ms = (x) => `${x.toFixed(0)} ms`.padStart(10);
  console.log("");
  console.log(`${"step".padEnd(26)}${"median".padStart(10)}${"slowest".padStart(10)}   goal`);
  let missed = 0;
  for (const [step, goal, by] of steps) {
    const times = samples.map((sample) => sample[step]);
    const figures = { median: median(times), slowest: Math.max(...times) };
    const line = `${step.padEnd(26)}${ms(figures.median)}${ms(figures.slowest)}`;
    // A step without a goal is shown for what it tells about the others.
    if (goal === null) {
      console.log(line);
      continue;
    }
    const met = by === "slowest" ? figures.slowest < goal : figures[by] <= goal;
    if (!met) missed++;
    const rule = `${by} ${by === "slowest" ? "<" : "<="} ${goal} ms`;
    console.log(`${line}   ${rule.padEnd(22)}${met ? "met" : "MISSED"}`);
  }
  console.log("");
  const goals = steps.filter(([, goal]) => goal !== null).length;
  console.log(missed === 0 ? "All goals met." : `${missed} of ${goals} goals missed.`);
  console.log(`At the end: ${load()}.`);
} finally {
  rmSync(home, { recursive: true, force: true });
}
