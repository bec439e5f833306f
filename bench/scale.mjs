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
import { rmSync } from "node:fs";
import { cpus } from "node:os";
import { join } from "node:path";
import { median, readOptions } from "./timing.mjs";
import { By, fillCompany, inPage, launch, makeHome, root, startToPainted } from "./window.mjs";

const GOAL_MS = 1000;
const opts = readOptions({ runs: "5", invoices: "10000", items: "3", clients: "1000", binary: "" });
const runs = Number(opts.runs);
const size = {
  invoices: Number(opts.invoices),
  items: Number(opts.items),
  clients: Number(opts.clients),
};
const binary = opts.binary || join(root, "build/quillora");

/** One fresh start and the four steps, in milliseconds. */
async function measure(env) {
  const { driver, started, stop } = await launch(env, binary);
  try {
    const dashboard = await startToPainted(
      driver,
      started,
      "return document.querySelector('.dashboard-figure-value')?.textContent === args[0];",
      String(size.invoices),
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
      "start -> dashboard": dashboard.total,
      "  page load -> dashboard": dashboard.pageLoad,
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
  await fillCompany(env, binary, size);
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
