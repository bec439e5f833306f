// Runs both sides of the document benchmark on the same invoices, one after
// the other, and prints the comparison: median time per document, the ratio
// peer / ours against the goal, and each side's peak memory.
//
//   node run.mjs --engine BUILD/bench/quillora_bench --assets web/public
//                [--runs 15] [--warmup 3] [--out DIR] [--build-type TYPE]
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { company, ITEM_COUNTS, makeInvoice } from "./fixtures.mjs";
import { readOptions } from "./timing.mjs";

const GOAL = 10;
const here = dirname(fileURLToPath(import.meta.url));
const opts = readOptions({
  runs: "15",
  warmup: "3",
  out: "",
  engine: "",
  assets: "",
  "build-type": "",
});

const work = mkdtempSync(join(tmpdir(), "quillora-bench-"));
const fixtures = join(work, "fixtures");
const out = opts.out || join(work, "out");
mkdirSync(fixtures);
mkdirSync(out, { recursive: true });
writeFileSync(join(fixtures, "company.json"), JSON.stringify(company));
for (const n of ITEM_COUNTS)
  writeFileSync(join(fixtures, `invoice-${n}.json`), JSON.stringify(makeInvoice(n)));

const common = [
  "--fixtures",
  fixtures,
  "--assets",
  opts.assets,
  "--runs",
  opts.runs,
  "--warmup",
  opts.warmup,
  "--sizes",
  ITEM_COUNTS.join(","),
  "--out",
  out,
];

function side(command, args) {
  const run = spawnSync(command, args, { encoding: "utf8", maxBuffer: 1 << 20 });
  if (run.status !== 0) {
    console.error(`${command} failed (${run.status ?? run.signal}):\n${run.stderr}`);
    process.exit(1);
  }
  return JSON.parse(run.stdout.trim().split("\n").pop());
}

// One side at a time, so neither competes with the other for the CPU.
const ours = side(opts.engine, common);
const peer = side(process.execPath, [join(here, "peer.mjs"), ...common]);

function pages(file) {
  try {
    return (
      execFileSync("pdfinfo", [file], { encoding: "utf8" }).match(/^Pages:\s+(\d+)/m)?.[1] ?? "?"
    );
  } catch {
    return "?";
  }
}

const ms = (x) => `${x.toFixed(2)} ms`.padStart(11);
const mb = (kb) => `${(kb / 1024).toFixed(1)} MB`.padStart(11);
const rows = [["PAY by square picture", ours.qr.medianMs, peer.qr.medianMs, ""]];
for (const n of ITEM_COUNTS) {
  const label = `PDF classic, ${String(n).padStart(3)} item${n === 1 ? " " : "s"}`;
  rows.push([
    label,
    ours.pdf[n].medianMs,
    peer.pdf[n].medianMs,
    `${pages(join(out, `ours-${n}.pdf`))}/${pages(join(out, `peer-${n}.pdf`))} p, ` +
      `${(ours.pdf[n].bytes / 1024).toFixed(0)}/${(peer.pdf[n].bytes / 1024).toFixed(0)} KiB`,
  ]);
}

const buildType = opts["build-type"] ? `, engine build ${opts["build-type"]}` : "";
console.log(
  `Quillora document benchmark: median of ${opts.runs} runs after ${opts.warmup} warm-up runs${buildType}`,
);
console.log(
  `ours: quillora_bench (engine_qr + engine_layouts + engine_docx); peer: node ${process.version}, ` +
    "@react-pdf/renderer + bysquare + qrcode + pngjs",
);
console.log("");
console.log(
  `${"document".padEnd(26)}${"ours".padStart(11)}${"peer".padStart(11)}   ratio  goal >=${GOAL}x   pages, size (ours/peer)`,
);
let missed = 0;
for (const [label, a, b, note] of rows) {
  const ratio = b / a;
  const met = ratio >= GOAL;
  if (!met) missed++;
  console.log(
    `${label.padEnd(26)}${ms(a)}${ms(b)}${`${ratio.toFixed(1)}x`.padStart(8)}  ${(met ? "met" : "MISSED").padEnd(11)}  ${note}`,
  );
}
console.log("");
console.log(
  `${"peak memory (max RSS)".padEnd(26)}${mb(ours.peakRssKb)}${mb(peer.peakRssKb)}${`${(peer.peakRssKb / ours.peakRssKb).toFixed(1)}x`.padStart(8)}`,
);
console.log(`${"  RSS at start".padEnd(26)}${mb(ours.baselineRssKb)}${mb(peer.baselineRssKb)}`);
console.log(
  `${"  ours up to the PDFs".padEnd(26)}${mb(ours.pdfPeakRssKb)}  (before the DOCX runs)`,
);
console.log(
  `${"ours: PAY by square drawing".padEnd(26)}${ms(ours.qrDrawing.medianMs)}  (the picture as the PDF takes it)`,
);
console.log(
  `${"ours: PNG writer alone".padEnd(26)}${ms(ours.png.medianMs)}  (frame picture, ${ours.png.bytes} bytes)`,
);
for (const n of ITEM_COUNTS) {
  const label = `ours: DOCX, ${String(n).padStart(3)} item${n === 1 ? " " : "s"}`;
  const { medianMs, bytes } = ours.docx[n];
  console.log(
    `${label.padEnd(26)}${ms(medianMs)}  (default template, ${(bytes / 1024).toFixed(0)} KiB)`,
  );
}
console.log("");
console.log(
  `${missed === 0 ? "All goals met." : `${missed} of ${rows.length} speed goals missed.`} ` +
    `Documents: ${opts.out ? out : "(temporary, removed; keep them with --out DIR)"}`,
);

if (!opts.out) rmSync(work, { recursive: true, force: true });
else rmSync(fixtures, { recursive: true, force: true });
