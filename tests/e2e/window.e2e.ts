// The real window: identity, the served page and its security policy, the
// bridge's refusals, the injected page scripts, navigation and downloads.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { repoRoot, startSession, type Session } from "./lib/session";

const TITLE = "Quillora.KEL - Invoicing System";

function sha256(text: string): string {
  return `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;
}

/** Inner size of the top-level X window with our title, from the X server itself. */
function xWindow(): { width: number; height: number } | null {
  try {
    const out = execFileSync("xwininfo", ["-name", TITLE], { encoding: "utf8" });
    const width = Number(/Width: (\d+)/.exec(out)?.[1]);
    const height = Number(/Height: (\d+)/.exec(out)?.[1]);
    return { width, height };
  } catch {
    return null;
  }
}

describe("the window", () => {
  let s: Session;
  beforeAll(async () => {
    s = await startSession();
  });
  afterAll(async () => {
    await s?.stop();
  });

  test("shows the embedded page at 1200 x 900 under the fixed window title", async () => {
    expect(await s.driver.getTitle()).toBe("Ridoved - Invoicing System");
    expect(await s.driver.getCurrentUrl()).toBe("quillora://localhost/");
    expect(await s.run("return [window.innerWidth, window.innerHeight]")).toEqual([1200, 900]);
    expect(xWindow()).toEqual({ width: 1200, height: 900 });
    // The page's document title never becomes the window's.
    await s.run("document.title = 'Something else'; await new Promise(r => setTimeout(r, 200));");
    expect(xWindow()).not.toBeNull();
  });

  test("gives the page one global of its own, the bridge object, in the top frame only", async () => {
    // A fresh frame of the same web view holds exactly the standard globals.
    const { top, frame } = await s.run<{ top: string[]; frame: string[] }>(`
      // Read before the frame exists, which adds its index ("0") to the window.
      const top = Object.getOwnPropertyNames(window);
      const iframe = document.createElement("iframe");
      document.body.appendChild(iframe);
      const frame = Object.getOwnPropertyNames(iframe.contentWindow);
      iframe.remove();
      return { top, frame };`);
    // zod (the page's validation) keeps its configuration and registry on the
    // global object so that copies of the library share them; they are the page's
    // own, not the host's.
    const library = ["__zod_globalConfig", "__zod_globalRegistry"];
    expect(top.filter((name) => !frame.includes(name) && !library.includes(name))).toEqual([
      "__QUILLORA__",
    ]);
    expect(await s.run("return typeof window.__QUILLORA__.invoke")).toBe("function");
  });

  test("cannot be made smaller than 320 x 568", async () => {
    await s.driver.manage().window().setRect({ width: 100, height: 100 });
    // Wait for the resize to reach the page, however slow the machine.
    await s.driver.wait(
      async () => (await s.run<number>("return window.innerWidth")) < 1200,
      10_000,
    );
    await s.run("await new Promise(r => setTimeout(r, 200))");
    const [w, h] = await s.run<number[]>("return [window.innerWidth, window.innerHeight]");
    expect(w).toBeGreaterThanOrEqual(320);
    expect(h).toBeGreaterThanOrEqual(568);
    await s.driver.manage().window().setRect({ width: 1200, height: 900 });
    await s.driver.wait(
      async () => (await s.run<number>("return window.innerWidth")) === 1200,
      10_000,
    );
  });

  test("serves every HTML response with the policy and exactly the two page-script hashes", async () => {
    const { csp, type, fallbackCsp, jsType } = await s.run<Record<string, string>>(`
      const page = await fetch("/");
      const fallback = await fetch("/no/such/page");
      const script = document.querySelector('script[type="module"]').getAttribute("src");
      const js = await fetch(script);
      return { csp: page.headers.get("content-security-policy"), type: page.headers.get("content-type"),
               fallbackCsp: fallback.headers.get("content-security-policy"), jsType: js.headers.get("content-type") };`);
    expect(type).toContain("text/html");
    expect(jsType).toContain("text/javascript");
    expect(fallbackCsp).toBe(csp);
    const directives = csp
      .split(";")
      .map((d) => d.trim())
      .filter(Boolean);
    expect(directives.map((d) => d.split(" ")[0])).toEqual([
      "default-src",
      "frame-src",
      "script-src",
      "style-src",
      "img-src",
      "font-src",
      "connect-src",
    ]);
    const hashes = csp.match(/'sha256-[^']+'/g) ?? [];
    const bridge = readFileSync(join(repoRoot, "src/shell/scripts/bridge.js"), "utf8");
    const plugins =
      readFileSync(join(repoRoot, "src/plugins/dialog/dialog.js"), "utf8") +
      readFileSync(join(repoRoot, "src/plugins/opener/opener.js"), "utf8");
    expect(hashes).toEqual([sha256(bridge), sha256(plugins)]);
  });

  test("does not run inline scripts", async () => {
    const ran = await s.run(`
      const el = document.createElement("script");
      el.textContent = "window.__inlineRan = true";
      document.head.appendChild(el);
      await new Promise(r => setTimeout(r, 100));
      return window.__inlineRan === true;`);
    expect(ran).toBe(false);
  });

  test("refuses what is not granted or does not exist, with plain strings", async () => {
    expect(await s.invoke("plugin:fs|open", {})).toEqual({
      err: "Command plugin:fs|open not allowed by ACL",
      type: "string",
    });
    expect(await s.invoke("no_such_command", {})).toEqual({
      err: "Command no_such_command not allowed by ACL",
      type: "string",
    });
    // The host's own commands are under the grants: the page never greets.
    expect(await s.invoke("greet", { name: "Ann" })).toEqual({
      err: "Command greet not allowed by ACL",
      type: "string",
    });
    expect(
      await s.invoke("convert_docx_to_pdf", { docxPath: "/etc/hostname", outputDir: "/tmp" }),
    ).toEqual({
      err: "DOCX file must lie in the temporary folder: /etc/hostname",
      type: "string",
    });
  });

  test("refuses a request over 64 MiB as it is read and takes one of exactly 64 MiB", async () => {
    const limit = 64 * 1024 * 1024;
    const { temp, answers } = await s.run<{ temp: string; answers: unknown[] }>(
      `const temp = await window.__QUILLORA__.invoke("plugin:path|resolve_directory", { directory: 12 });
       const write = (name, size) =>
         window.__QUILLORA__
           .invoke("plugin:fs|write_file", new Uint8Array(size), {
             headers: { path: encodeURIComponent(temp + "/" + name) },
           })
           .then((ok) => ok, (e) => e);
       return { temp, answers: [await write("over.bin", args[0] + 1), await write("at.bin", args[0])] };`,
      limit,
    );
    expect(answers).toEqual([
      "Command plugin:fs|write_file refused: the request is larger than 64 MiB",
      null,
    ]);
    expect(existsSync(join(temp, "over.bin"))).toBe(false);
    expect(statSync(join(temp, "at.bin")).size).toBe(limit);
  });

  // The page's bridge refuses such calls before it sends them; the host refuses them all the
  // same when they come by another way: a body past the length it states, a header too large.
  test("refuses a body past its stated length and a header over its limit as they are read", async () => {
    const limit = 64 * 1024 * 1024;
    const { temp, answers } = await s.run<{ temp: string; answers: unknown[] }>(
      `const temp = await window.__QUILLORA__.invoke("plugin:path|resolve_directory", { directory: 12 });
       const post = (name, size, headers) =>
         fetch("quillora://localhost/__quillora__/invoke", {
           method: "POST",
           referrerPolicy: "same-origin",
           body: new Uint8Array(size),
           headers: {
             "X-Quillora-Command": "plugin%3Afs%7Cwrite_file",
             "Content-Type": "application/octet-stream",
             path: encodeURIComponent(temp + "/" + name),
             ...headers,
           },
         }).then((r) => r.text());
       return {
         temp,
         answers: [
           await post("over.bin", args[0] + 1, { "X-Quillora-Length": String(args[0]) }),
           await post("short.bin", 10, { "X-Quillora-Length": "4" }),
           await post("header.bin", 1, { options: JSON.stringify({ pad: "x".repeat(16 * 1024) }) }),
           await post("stated.bin", 3, { "X-Quillora-Length": "3" }),
         ],
       };`,
      limit,
    );
    expect(answers).toEqual([
      "Command plugin:fs|write_file refused: the request is larger than 64 MiB",
      "Command plugin:fs|write_file refused: the request is larger than 4 bytes",
      "Command plugin:fs|write_file refused: the request is larger than 64 MiB",
      "null",
    ]);
    for (const name of ["over.bin", "short.bin", "header.bin"]) {
      expect(existsSync(join(temp, name))).toBe(false);
    }
    expect(statSync(join(temp, "stated.bin")).size).toBe(3);
  });

  test("answers bytes with their metadata through the real web view", async () => {
    const answer = await s.run(`
      const r = await window.__QUILLORA__.invoke("plugin:documents|render_pdf", {
        invoice: { invoice_number: "INV-1", total: 1, currency: "EUR", due_date: "2025-01-01", items: [] },
        company: { locale: "sk", iban: "" },
      });
      return {
        head: String.fromCharCode(...new Uint8Array(r.bytes).slice(0, 5)),
        meta: r.meta,
      };`);
    expect(answer).toEqual({
      head: "%PDF-",
      meta: {
        qrFailure: "Failed to generate Pay-by-Square QR code",
        qrFailureCause: "IBAN is required for Pay-by-Square QR code",
      },
    });
  });

  test("keeps the page when asked to navigate to a local file", async () => {
    await s.run(
      "location.href = 'file:///etc/hostname'; await new Promise(r => setTimeout(r, 500));",
    );
    expect(await s.driver.getCurrentUrl()).toBe("quillora://localhost/");
  });

  test("opens a web site the page navigates to in the system's browser, keeping the page", async () => {
    await s.run("window.__before = 1; location.href = 'https://example.com/phish';");
    await s.driver.wait(async () => existsSync(s.home.opened), 10_000);
    expect(readFileSync(s.home.opened, "utf8")).toBe("https://example.com/phish\n");
    expect(await s.driver.getCurrentUrl()).toBe("quillora://localhost/");
    expect(await s.run("return window.__before")).toBe(1);
  });

  test("saves page downloads into the Downloads folder without overwriting or leaving it", async () => {
    const download = (name: string) =>
      s.run(
        `const a = document.createElement("a");
         a.href = URL.createObjectURL(new Blob(["%PDF-1.4 test"], { type: "application/pdf" }));
         a.download = args[0];
         document.body.appendChild(a);
         a.click();
         a.remove();`,
        name,
      );
    const waitFor = async (file: string) => {
      for (let i = 0; i < 100 && !existsSync(join(s.home.downloads, file)); i++) {
        await new Promise((r) => setTimeout(r, 100));
      }
      expect(readdirSync(s.home.downloads)).toContain(file);
    };
    await download("INV-0001.pdf");
    await waitFor("INV-0001.pdf");
    await download("INV-0001.pdf");
    await waitFor("INV-0001 (1).pdf");
    await download("../../escape.pdf");
    await waitFor("escape.pdf");
    expect(existsSync(join(s.home.root, "escape.pdf"))).toBe(false);
    expect(readFileSync(join(s.home.downloads, "INV-0001.pdf"), "utf8")).toBe("%PDF-1.4 test");
  });

  test("alert without an argument throws TypeError; confirm answers a promise", async () => {
    expect(
      await s.run(
        "try { alert(); return 'no error'; } catch (e) { return e instanceof TypeError; }",
      ),
    ).toBe(true);
    // Last: the confirm box stays open, owned by the window.
    expect(await s.run("const p = confirm('x'); return p instanceof Promise;")).toBe(true);
  });
});

// Last and in a session of its own: WebDriver loses the page with its process.
describe("a crash of the web process", () => {
  let s: Session;
  beforeAll(async () => {
    s = await startSession();
  });
  afterAll(async () => {
    await s?.stop();
  });

  test("loads the page again in a fresh web process", async () => {
    // The program's web processes: WebKit's, started from this session's home.
    const webProcesses = () =>
      readdirSync("/proc").filter((pid) => {
        try {
          const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
          return (
            stat.includes("(WebKitWebProces)") &&
            !stat.includes(") Z ") &&
            readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`HOME=${s.home.root}`)
          );
        } catch {
          return false;
        }
      });
    const before = webProcesses();
    expect(before.length).toBeGreaterThan(0);
    for (const pid of before) process.kill(Number(pid), "SIGKILL");
    let after: string[] = [];
    for (let i = 0; i < 100 && after.length === 0; i++) {
      await new Promise((r) => setTimeout(r, 100));
      after = webProcesses().filter((pid) => !before.includes(pid));
    }
    expect(after.length).toBeGreaterThan(0);
  });
});
