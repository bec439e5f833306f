// The measuring protocol both sides follow: warm-up runs that are not counted
// (fonts parsed, caches filled, code compiled), then timed runs one after
// another, reported as their median.
import { performance } from "node:perf_hooks";

export function parseArgs(argv) {
  const args = { runs: 15, warmup: 3, sizes: [1, 20, 200], fixtures: "", assets: "", out: "" };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, "");
    const value = argv[i + 1];
    if (key === "runs" || key === "warmup") args[key] = Number(value);
    else if (key === "sizes") args.sizes = value.split(",").map(Number);
    else args[key] = value;
  }
  return args;
}

/**
 * The "--key value" pairs of a command line over `defaults` (strings); an
 * unknown key or a key without a value ends the process with exit code 2.
 */
export function readOptions(defaults, argv = process.argv.slice(2)) {
  const opts = { ...defaults };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, "");
    if (!(key in opts) || argv[i + 1] === undefined) {
      console.error(`unknown or incomplete option ${argv[i]}`);
      process.exit(2);
    }
    opts[key] = argv[i + 1];
  }
  return opts;
}

export async function timeRuns({ runs, warmup }, fn) {
  for (let i = 0; i < warmup; i++) await fn();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    await fn();
    times.push(performance.now() - start);
  }
  return times;
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}
