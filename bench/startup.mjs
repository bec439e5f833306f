// The start-up benchmark: the program against a floor of our own.
//
//   bench/startup.sh [--runs 7] [--invoices 1,10000]
//
// The floor (bench/floor/floor.c) is the least a WebKitGTK window can do to
// show a dashboard: one static page of four cards from a custom scheme. The
// program and the floor are started afresh for each run under WebKitWebDriver
// on an Xvfb display (the shell script provides it) and timed the same way:
// from asking the driver for the program to the next frame painted once the
// page shows its cards (the floor's four ".card"s; the program's dashboard with
// the invoice count as its first figure). Runs of the floor and the program
// alternate, so a change in the machine's load falls on both.
//
// Prints, for each company size, the median of the floor, of the program and
// their ratio. Goal: the program within 1.5 times the floor. Not a test: CTest
// never runs it.
import { rmSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join } from "node:path";
import { median, readOptions } from "./timing.mjs";
import { fillCompany, launch, makeHome, root, startToPainted } from "./window.mjs";

const GOAL = 1.5;
const opts = readOptions({ runs: "7", invoices: "1,10000", binary: "", floor: "" });
const runs = Number(opts.runs);
const sizes = opts.invoices.split(",").map(Number);
const binary = opts.binary || join(root, "build/quillora");
const floor = opts.floor || join(root, "build/bench/quillora_floor");

async function timeFloor(env) {
  const { driver, started, stop } = await launch(env, floor, "QuilloraFloor");
  try {
    return await startToPainted(
      driver,
      started,
      "return document.querySelectorAll('.card').length === 4;",
    );
  } finally {
    await stop();
  }
}

async function timeProgram(env, invoices) {
  const { driver, started, stop } = await launch(env, binary);
  try {
    return await startToPainted(
      driver,
      started,
      "return document.querySelector('.dashboard-figure-value')?.textContent === args[0];",
      // As the Slovak interface writes the count: grouped ("10 010").
      new Intl.NumberFormat("sk").format(invoices),
    );
  } finally {
    await stop();
  }
}

const ms = (x) => `${x.toFixed(0)} ms`.padStart(9);
console.log(
  `Quillora start-up benchmark: ${runs} fresh starts each; ${cpus().length} cores, ` +
    `${cpus()[0]?.model ?? "unknown CPU"}, load ${loadavg()[0].toFixed(2)}`,
);
console.log("");
console.log(
  `${"invoices".padEnd(10)}${"floor".padStart(9)}${"Quillora".padStart(9)}${"ratio".padStart(7)}` +
    `${"(page load ->".padStart(16)}${"floor".padStart(7)}${"ours)".padStart(9)}   goal <= ${GOAL}`,
);
let missed = 0;
for (const invoices of sizes) {
  const { home, env } = makeHome();
  try {
    // A company of one client per ten invoices, three items each, as the scale benchmark.
    const clients = Math.max(1, Math.round(invoices / 10));
    await fillCompany(env, binary, { invoices, items: 3, clients });
    const floorTimes = [];
    const ours = [];
    for (let i = 0; i < runs; i++) {
      floorTimes.push(await timeFloor(env));
      ours.push(await timeProgram(env, invoices));
    }
    const f = median(floorTimes.map((t) => t.total));
    const q = median(ours.map((t) => t.total));
    const ratio = q / f;
    const met = ratio <= GOAL;
    if (!met) missed++;
    console.log(
      `${String(invoices).padEnd(10)}${ms(f)}${ms(q)}${ratio.toFixed(2).padStart(7)}` +
        `${ms(median(floorTimes.map((t) => t.pageLoad))).padStart(23)}` +
        `${ms(median(ours.map((t) => t.pageLoad)))}   ${met ? "met" : "MISSED"}`,
    );
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}
console.log("");
console.log(missed === 0 ? "All goals met." : `${missed} of ${sizes.length} goals missed.`);
