// The program as `cmake --install` leaves it in a prefix of its own: the menu entry starts the
// installed executable, whose window shows the installed icon, and it reaches its first page and
// runs its PDF reader with a home of its own and nothing taken from the build folder.
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, readlinkSync, rmSync } from "node:fs";
import { join, resolve } from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import {
  makeHome,
  quilloraBinary,
  repoRoot,
  startSession,
  waitForBrand,
  type Home,
  type Session,
} from "../lib/session";

const TITLE = "Quillora.KEL - Invoicing System";
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256];
const prefix = process.env.QUILLORA_INSTALL_PREFIX ?? "";
const entryFile = join(prefix, "share/applications/com.tessmor.quillora.desktop");

/** The value of `key` in the entry's [Desktop Entry] group. */
function entryValue(key: string): string | undefined {
  let group = "";
  for (const line of readFileSync(entryFile, "utf8").split("\n")) {
    const heading = /^\[(.*)\]$/.exec(line);
    if (heading) group = heading[1];
    else if (group === "Desktop Entry" && line.startsWith(`${key}=`))
      return line.slice(key.length + 1);
  }
  return undefined;
}

/** A property of the window with our title, as xprop prints it; null while there is none. */
function xprop(property: string): string | null {
  try {
    return execFileSync("xprop", ["-name", TITLE, property], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "ignore"],
      maxBuffer: 64 * 1024 * 1024,
    });
  } catch {
    return null;
  }
}

async function until<T>(read: () => T | null, what: string, ms = 60_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = read();
    if (value !== null) return value;
    if (Date.now() > end) throw new Error(`no ${what} within ${ms / 1000} s`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

describe("the installed program", () => {
  let home: Home | undefined;
  let launched: number | undefined;
  let s: Session | undefined;
  afterAll(async () => {
    if (launched !== undefined) {
      try {
        process.kill(launched);
      } catch {
        // already gone
      }
    }
    await s?.stop();
    if (home) rmSync(home.root, { recursive: true, force: true });
  });

  test("the menu entry names the installed executable and starts it with the installed icon", async () => {
    expect(prefix).not.toBe("");
    expect(entryValue("Exec")).toBe(join(prefix, "bin/quillora"));
    expect(quilloraBinary).toBe(join(prefix, "bin/quillora"));

    home = makeHome();
    // As a menu does: GLib reads the entry and runs its command line.
    const gio = spawn("gio", ["launch", entryFile], { env: home.env, stdio: "inherit" });
    expect(await new Promise((done) => gio.on("exit", done))).toBe(0);
    launched = await until(() => {
      const pid = /_NET_WM_PID\(CARDINAL\) = (\d+)/.exec(xprop("_NET_WM_PID") ?? "");
      return pid ? Number(pid[1]) : null;
    }, "window of the launched program");
    expect(readlinkSync(`/proc/${launched}/exe`)).toBe(join(prefix, "bin/quillora"));
    // The theme's icon comes at the installed sizes (as many as fit in one X property); the
    // built-in picture is 32 px only.
    const icons = xprop("_NET_WM_ICON") ?? "";
    const sizes = [...icons.matchAll(/Icon \((\d+) x \d+\)/g)].map((m) => Number(m[1]));
    expect(sizes.length).toBeGreaterThan(1);
    for (const size of sizes) expect(ICON_SIZES).toContain(size);

    process.kill(launched);
    await until(() => (xprop("WM_NAME") === null ? true : null), "end of the launched program");
    launched = undefined;
  });

  test("reaches its first page and reads the ISDOC of a PDF with its installed reader", async () => {
    s = await startSession();
    await waitForBrand(s, "My Company");
    const pdf = readFileSync(resolve(repoRoot, "tests/data/isdoc/invoice-with-isdoc.pdf"));
    const answer = await s.run<{ ok?: string; err?: string }>(
      `const bytes = Uint8Array.from(atob(args[0]), (c) => c.charCodeAt(0));
       try { return { ok: await window.__QUILLORA__.invoke("plugin:documents|extract_isdoc_from_pdf", bytes) }; }
       catch (e) { return { err: String(e) }; }`,
      pdf.toString("base64"),
    );
    expect(answer.err).toBeUndefined();
    expect(answer.ok).toContain("<Invoice");
  });
});
