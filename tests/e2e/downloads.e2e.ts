// Page downloads whose names the file system or WebKit would refuse as given.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import { startSession, type Session } from "./lib/session";

let s: Session;
beforeAll(async () => {
  s = await startSession();
});
afterAll(async () => {
  await s.stop();
});

async function download(name: string): Promise<void> {
  await s.run(
    `const a = document.createElement("a");
     a.href = URL.createObjectURL(new Blob(["%PDF-1.4 " + args[0]], { type: "application/pdf" }));
     a.download = args[0];
     document.body.appendChild(a);
     a.click();
     a.remove();`,
    name,
  );
}

// The web view writes a download under a hidden side name and names it once
// it is whole: wait until `count` files are there and none is hidden.
async function waitForFiles(count: number): Promise<string[]> {
  const pending = (files: string[]) =>
    files.length < count || files.some((file) => file.startsWith("."));
  for (let i = 0; i < 100 && pending(readdirSync(s.home.downloads)); i++) {
    await new Promise((r) => setTimeout(r, 100));
  }
  return readdirSync(s.home.downloads).sort();
}

test("a name too long or holding a line break still gives a file, and the page stays", async () => {
  const long = "x".repeat(300) + ".pdf";
  await download(long);
  expect(await waitForFiles(1)).toEqual(["x".repeat(251) + ".pdf"]);
  expect(readFileSync(join(s.home.downloads, "x".repeat(251) + ".pdf"), "utf8")).toBe(
    "%PDF-1.4 " + long,
  );

  await download("INV\n0001.pdf");
  const files = await waitForFiles(2);
  expect(files).toHaveLength(2);
  const other = files.find((f) => !f.startsWith("xxx")) ?? "";
  expect(readFileSync(join(s.home.downloads, other), "utf8")).toBe("%PDF-1.4 INV\n0001.pdf");
  expect(await s.driver.getCurrentUrl()).toBe("quillora://localhost/");
});
