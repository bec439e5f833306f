// The page's layer rules (eslint.config.mjs) hold for a feature folder that
// did not exist when they were written: a throw-away feature and files that
// reach into it are linted with the real configuration, through ESLint's Node
// API, and removed again.
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { ESLint } from "eslint";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

const repo = resolve(__dirname, "..");
/** Unique per run, so that two runs in one checkout never share a probe. */
const probe = `zz-probe-${process.pid}`;

const FEATURE = "A feature never imports another feature";
const SHARED = "Shared layers never import a feature";
const APP = "web/app imports a feature only through its index.ts";

/** Each probe file (path under web/), what it holds, and the layer message it must draw. */
const CASES: [name: string, path: string, source: string, want: string | null][] = [
  [
    "a new feature reaching into another feature's internals",
    `${probe}/reach.ts`,
    `import { FIRST_ROWS } from "../invoices/lazyRows";\nexport const rows = FIRST_ROWS;\n`,
    FEATURE,
  ],
  [
    "the shell importing the new feature",
    `shell/${probe}.ts`,
    `import { probeDate } from "../${probe}/date";\nexport const shown = probeDate;\n`,
    SHARED,
  ],
  [
    "the app importing the new feature's internals",
    `app/${probe}.ts`,
    `import { probeDate } from "../${probe}/date";\nexport const shown = probeDate;\n`,
    APP,
  ],
  [
    "the new feature taking lib and the kit",
    `${probe}/date.ts`,
    `import { formatDate } from "../lib/invoices/format";\nimport { createNotices } from "../shell/notify";\n` +
      `export const probeDate = formatDate("2025-01-31");\nexport const tell = createNotices;\n`,
    null,
  ],
  [
    "the app importing the new feature's index",
    `app/${probe}-index.ts`,
    `import { probeDate } from "../${probe}";\nexport const shown = probeDate;\n`,
    null,
  ],
];

const INDEX = `${probe}/index.ts`;
const written = [INDEX, ...CASES.map(([, path]) => path)].map((path) => resolve(repo, "web", path));

function removeProbe(): void {
  rmSync(resolve(repo, "web", probe), { recursive: true, force: true });
  for (const file of written) rmSync(file, { force: true });
}

const messages = new Map<string, string[]>();

beforeAll(async () => {
  try {
    mkdirSync(resolve(repo, "web", probe));
    writeFileSync(resolve(repo, "web", INDEX), `export { probeDate } from "./date";\n`);
    for (const [, path, source] of CASES) {
      mkdirSync(dirname(resolve(repo, "web", path)), { recursive: true });
      writeFileSync(resolve(repo, "web", path), source);
    }
    // As scripts/lint runs it: from the repository root with the page's configuration.
    // Only the layer rule runs, so that a probe file is judged by nothing else.
    const eslint = new ESLint({
      cwd: repo,
      overrideConfigFile: "web/eslint.config.mjs",
      ruleFilter: ({ ruleId }) => ruleId === "import-x/no-restricted-paths",
    });
    for (const result of await eslint.lintFiles(written)) {
      messages.set(
        result.filePath,
        result.messages.map((m) => m.message),
      );
    }
  } finally {
    removeProbe();
  }
  // Linting builds the page's whole TypeScript program; a busy machine needs time.
}, 180_000);

afterAll(removeProbe);

describe("layer rules for a folder written after them", () => {
  test.each(CASES)("%s", (_name, path, _source, want) => {
    const found = messages.get(resolve(repo, "web", path));
    expect(found).toEqual(want === null ? [] : [expect.stringContaining(want)]);
  });
});
