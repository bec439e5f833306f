// The storage code in an ordinary browser, without the desktop host: headless
// Chromium loads a test page built from web/storage/testing/browser.html and
// served by a plain static server. The in-memory databases answer; nothing is
// kept across a reload. Needs no display.
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

const testingDir = resolve(__dirname, "../../web/storage/testing");

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

function serve(root: string): Promise<Server> {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://localhost").pathname);
    const file = normalize(join(root, path === "/" ? "browser.html" : path));
    if (!file.startsWith(root) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
    response.end(readFileSync(file));
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(server)));
}

interface Shown {
  bridge: boolean;
  dbFile: string;
  active: string;
  companies: string[];
  company: string;
  clients: string[];
  invoices: number;
}

async function shown(page: Page): Promise<Shown> {
  await page.waitForFunction(() => document.getElementById("state")?.textContent !== "starting");
  const text = (await page.textContent("#state")) ?? "";
  expect(text).not.toMatch(/^failed/);
  return JSON.parse(text) as Shown;
}

describe("storage in a browser without the host", () => {
  let out: string;
  let server: Server;
  let browser: Browser;
  let page: Page;
  const consoleLines: string[] = [];
  const requests: string[] = [];

  beforeAll(async () => {
    out = mkdtempSync(join(tmpdir(), "quillora-storage-browser-"));
    await build({
      root: testingDir,
      configFile: false,
      logLevel: "warn",
      base: "/",
      build: {
        outDir: out,
        emptyOutDir: true,
        target: "es2022",
        rollupOptions: { input: join(testingDir, "browser.html") },
      },
    });
    server = await serve(out);
    browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    });
    page = await browser.newPage();
    page.on("console", (message) => consoleLines.push(message.text()));
    page.on("request", (request) => requests.push(request.url()));
  });

  afterAll(async () => {
    await browser?.close();
    await new Promise((done) => server?.close(done));
    rmSync(out, { recursive: true, force: true });
  });

  test("starts on My Company; a created client is listed, and gone after a reload", async () => {
    const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    await page.goto(`${origin}/`);
    expect(await shown(page)).toEqual({
      bridge: false,
      dbFile: "mock",
      active: "My Company",
      companies: ["My Company"],
      company: "My Company",
      clients: [],
      invoices: 0,
    });
    expect(consoleLines).toContain("⚠️  Running in browser mode - using mock registry database");
    expect(consoleLines).toContain("⚠️  Running in browser mode - using mock database");

    const id = await page.evaluate(async () => {
      const storage = window.storage!;
      const created = await storage.createClient({
        name: "Klient v prehliadači",
        city: "Žilina",
      });
      await storage.createInvoice(
        {
          invoice_number: await storage.generateInvoiceNumber(),
          client_id: created,
          issue_date: "2025-01-01",
          due_date: "2025-01-15",
          subtotal: 10,
          vat_amount: 2,
          total: 12,
        },
        [
          {
            description: "Práca",
            quantity: 1,
            unit: "h",
            unit_price: 10,
            vat_rate: 20,
            line_total: 10,
            sort_order: 0,
          },
        ],
      );
      document.getElementById("state")!.textContent = "starting";
      await window.render!();
      return created;
    });
    expect(id).toBe(1);
    expect(await shown(page)).toMatchObject({ clients: ["Klient v prehliadači"], invoices: 1 });

    await page.reload();
    expect(await shown(page)).toMatchObject({ company: "My Company", clients: [], invoices: 0 });
    // Every statement the storage code sent was one the in-memory databases know.
    expect(consoleLines.filter((line) => line.includes("Statement not recognised"))).toEqual([]);
    // Only the page's own files were fetched: no host, no other address.
    expect(requests.filter((url) => !url.startsWith(origin))).toEqual([]);
  });
});
