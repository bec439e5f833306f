// Starts the real program under WebKitWebDriver and drives its window.
// Each session gets a home of its own (configuration, data, downloads), so
// tests never touch the user's files and start from a known state.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Builder, type WebDriver } from "selenium-webdriver";
import { expect } from "vitest";

export const repoRoot = resolve(__dirname, "../../..");
export const quilloraBinary = process.env.QUILLORA_BIN ?? join(repoRoot, "build/quillora");

export interface Home {
  root: string;
  config: string; // $XDG_CONFIG_HOME
  appConfig: string; // where the databases live
  downloads: string;
  documents: string;
  /** Addresses handed to the system's browser, one a line (a stand-in records them). */
  opened: string;
  /** mailto: URIs handed to the system's mail program, one a line (a stand-in records them). */
  mailed: string;
  env: NodeJS.ProcessEnv;
}

/** A .desktop handler that appends the URI it is given to `record`. */
function recordingHandler(apps: string, id: string, schemes: string[], record: string): void {
  const script = join(apps, `${id}.sh`);
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  const types = schemes.map((scheme) => `x-scheme-handler/${scheme};`).join("");
  writeFileSync(
    join(apps, `${id}.desktop`),
    `[Desktop Entry]\nType=Application\nName=${id}\nExec=${script} %u\nMimeType=${types}\n`,
  );
}

/**
 * Installs a stand-in browser as the http(s) handler and a stand-in mail
 * program as the mailto: handler, so no test ever opens a real one.
 */
function installHandlers(config: string, dataHome: string, home: Home): void {
  const apps = join(dataHome, "applications");
  mkdirSync(apps, { recursive: true });
  recordingHandler(apps, "quillora-test-browser", ["http", "https"], home.opened);
  recordingHandler(apps, "quillora-test-mail", ["mailto"], home.mailed);
  writeFileSync(
    join(config, "mimeapps.list"),
    "[Default Applications]\n" +
      "x-scheme-handler/http=quillora-test-browser.desktop\n" +
      "x-scheme-handler/https=quillora-test-browser.desktop\n" +
      "x-scheme-handler/mailto=quillora-test-mail.desktop\n",
  );
}

export function makeHome(): Home {
  const root = mkdtempSync(join(tmpdir(), "quillora-e2e-"));
  const config = join(root, ".config");
  const downloads = join(root, "Downloads");
  const documents = join(root, "Documents");
  const runtime = join(root, "run");
  for (const dir of [config, downloads, documents, runtime])
    mkdirSync(dir, { recursive: true, mode: 0o700 });
  const dataHome = join(root, ".local/share");
  writeFileSync(
    join(config, "user-dirs.dirs"),
    `XDG_DOWNLOAD_DIR="$HOME/Downloads"\nXDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DESKTOP_DIR="$HOME/Desktop"\n`,
  );
  const home: Home = {
    root,
    config,
    appConfig: join(config, "com.tessmor.quillora"),
    downloads,
    documents,
    opened: join(root, "opened.txt"),
    mailed: join(root, "mailed.txt"),
    env: {
      ...process.env,
      HOME: root,
      XDG_CONFIG_HOME: config,
      XDG_DATA_HOME: dataHome,
      XDG_CACHE_HOME: join(root, ".cache"),
      XDG_RUNTIME_DIR: runtime,
      // Software rendering: the test display has no GPU.
      WEBKIT_DISABLE_COMPOSITING_MODE: "1",
      LIBGL_ALWAYS_SOFTWARE: "1",
    },
  };
  installHandlers(config, dataHome, home);
  return home;
}

async function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() =>
        typeof address === "object" && address ? resolvePort(address.port) : reject(),
      );
    });
  });
}

async function waitForPort(port: number, driverProcess: ChildProcess): Promise<void> {
  for (let i = 0; i < 100; i++) {
    if (driverProcess.exitCode !== null) throw new Error("WebKitWebDriver exited");
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {
      // not up yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("WebKitWebDriver did not start");
}

/**
 * A run asked to test under a desktop's locale (QUILLORA_TEST_LOCALE, set with LC_ALL, LANG and
 * LOCPATH) must have the program in it: the environment the program runs with, read back from
 * /proc, names that locale, and `locale` under that environment answers a decimal comma. On a
 * machine without the locale the program would run in C and the run pass without testing it.
 */
function checkDesktopLocale(pid: number | null, wanted: string | undefined): void {
  if (!wanted) return;
  if (pid === null) throw new Error("the program's process was not found");
  const env: Record<string, string> = {};
  for (const entry of readFileSync(`/proc/${pid}/environ`, "utf8").split("\0")) {
    const at = entry.indexOf("=");
    if (at > 0) env[entry.slice(0, at)] = entry.slice(at + 1);
  }
  const mark = spawnSync("locale", ["decimal_point"], { env, encoding: "utf8" });
  if (env.LC_ALL !== wanted || mark.stdout.trim() !== "," || mark.stderr !== "") {
    const complaint = mark.stderr.trim() === "" ? "" : ` (${mark.stderr.trim()})`;
    throw new Error(
      `the program runs with LC_ALL=${env.LC_ALL ?? ""} and LOCPATH=${env.LOCPATH ?? ""}, ` +
        `where the decimal mark is "${mark.stdout.trim()}"${complaint}; the run asks for ` +
        `${wanted} with ","`,
    );
  }
}

export interface Session {
  driver: WebDriver;
  home: Home;
  /** Calls the bridge from the page: { ok } or { err, type } (type of the rejection value). */
  invoke(cmd: string, args?: unknown): Promise<{ ok?: unknown; err?: unknown; type?: string }>;
  /** Runs an async function body in the page and returns its result. */
  run<T>(body: string, ...args: unknown[]): Promise<T>;
  /** Reloads the page (the host's page scripts are injected again). */
  reload(): Promise<void>;
  /** The process id of the program the driver started, or null once it is gone. */
  programPid(): number | null;
  /** Ends the session; `keepHome` leaves its files for a session started after it. */
  stop(options?: { keepHome?: boolean }): Promise<void>;
}

export async function startSession(home: Home = makeHome()): Promise<Session> {
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: home.env,
    stdio: ["ignore", "inherit", "inherit"],
  });
  const programPid = (): number | null => {
    const pid = driverProcess.pid;
    if (pid === undefined) return null;
    try {
      const children = readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim();
      const first = Number(children.split(/\s+/)[0]);
      return Number.isInteger(first) && first > 0 ? first : null;
    } catch {
      return null;
    }
  };
  let driver: WebDriver;
  try {
    await waitForPort(port, driverProcess);
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: "Quillora",
        "webkitgtk:browserOptions": { binary: quilloraBinary, args: ["--automation"] },
      })
      .build();
  } catch (error) {
    driverProcess.kill();
    throw error;
  }
  // Wait until the page and the host's page scripts are in place.
  await driver.wait(
    async () =>
      (await driver.executeScript(
        "return document.readyState === 'complete' && !!window.__QUILLORA__",
      )) === true,
    30_000,
  );
  try {
    checkDesktopLocale(programPid(), home.env.QUILLORA_TEST_LOCALE);
  } catch (error) {
    await driver.quit().catch(() => undefined);
    driverProcess.kill();
    throw error;
  }
  const run = async <T>(body: string, ...args: unknown[]): Promise<T> =>
    (await driver
      .executeAsyncScript(
        `const done = arguments[arguments.length - 1];
       const args = Array.prototype.slice.call(arguments, 0, -1);
       (async (...args) => { ${body} })(...args).then(
         (value) => done({ value }),
         (error) => done({ error: String(error && error.stack ? error.stack : error) }));`,
        ...args,
      )
      .then((r) => {
        const result = r as { value?: T; error?: string };
        if (result.error !== undefined) throw new Error(result.error);
        return result.value as T;
      })) as T;
  return {
    driver,
    home,
    run,
    invoke: (cmd, args) =>
      run(
        `try { return { ok: await window.__QUILLORA__.invoke(args[0], args[1]) }; }
         catch (e) { return { err: e instanceof Error ? String(e) : e, type: e instanceof Error ? "Error" : typeof e }; }`,
        cmd,
        args ?? {},
      ),
    async reload() {
      await driver.navigate().refresh();
      await driver.wait(
        async () =>
          (await driver.executeScript(
            "return document.readyState === 'complete' && !!window.__QUILLORA__",
          )) === true,
        30_000,
      );
    },
    programPid,
    async stop(options = {}) {
      const program = programPid();
      try {
        await driver.quit();
      } catch {
        // the window may already be gone
      }
      driverProcess.kill();
      if (options.keepHome) return;
      // The program and its web processes may still be writing into the home for a moment.
      for (let waited = 0; program !== null && existsSync(`/proc/${program}`) && waited < 10_000;) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        waited += 100;
      }
      try {
        rmSync(home.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch (error) {
        // A straggling helper process of the web view; a leftover temporary folder is harmless.
        console.warn(`could not remove ${home.root}:`, error);
      }
    },
  };
}

/** Waits until the navigation bar shows `name` as the brand: the page has loaded its data. */
export async function waitForBrand(s: Session, name: string): Promise<void> {
  // A script sent while the first page is still loading can be refused; that
  // is "not yet", not a failure.
  const read = () =>
    s
      .run<string>("return document.querySelector('.brand-logo')?.textContent ?? ''")
      .catch(() => "");
  await s.driver
    .wait(async () => (await read()) === name, 30_000)
    .catch(async () => {
      expect(await read()).toBe(name);
    });
}
