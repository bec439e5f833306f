// The host file operations against the real fs and path plugins (through the
// window-less bridge harness), plus the two byte forms a read may answer in.
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import { hostFixture } from "./testing/hostFixture";
import { readHostFile, resolveTempDirectory, writeHostFile } from "./hostFiles";

describe("against the host", () => {
  let runtimeDir: string;

  // Removed once the host has stopped (after-hooks run in reverse order).
  afterAll(() => {
    rmSync(runtimeDir, { recursive: true, force: true });
  });

  hostFixture({
    install: true,
    // The harness's temporary folder goes below a private runtime folder of
    // the test's own (mkdtemp makes it 0700), never the user's real one.
    setUpHome: () => {
      runtimeDir = mkdtempSync(join(tmpdir(), "quillora-runtime-"));
      return { XDG_RUNTIME_DIR: runtimeDir };
    },
  });

  test("the temporary folder is the private one, and files round-trip through it", async () => {
    const folder = await resolveTempDirectory();
    expect(folder).toBe(join(runtimeDir, "com.tessmor.quillora"));

    const bytes = Uint8Array.from({ length: 256 }, (_, i) => i);
    // A name that needs percent-encoding in the header: space, "%", "/"-free non-ASCII.
    const path = `${folder}/FA 2025.001 100% čísla.docx`;
    await writeHostFile(path, bytes);
    expect(await readHostFile(path)).toEqual(bytes);

    // A second write replaces the whole content.
    await writeHostFile(path, Uint8Array.of(7, 8));
    expect(await readHostFile(path)).toEqual(Uint8Array.of(7, 8));
  });

  // The host's limits are checked to the byte where that is cheap (the scheme's and the
  // harness's tests, and the page's bridge script's own); here only what the page adds: its
  // call passes the host's refusal on unchanged, and nothing is written. A path too long for
  // its header is refused as a body over the limit is, without sending 64 MiB through a pipe.
  test("a request the host refuses as too large rejects with its words and writes nothing", async () => {
    const folder = await resolveTempDirectory();
    const before = readdirSync(folder);
    const path = `${folder}/${"n".repeat(17 * 1024)}.bin`;
    await expect(writeHostFile(path, Uint8Array.of(1))).rejects.toBe(
      "Command plugin:fs|write_file refused: the request is larger than 64 MiB",
    );
    expect(readdirSync(folder)).toEqual(before);
    // The host answers the next call.
    expect(await resolveTempDirectory()).toBe(folder);
  });

  test.each([
    [
      "read outside the folders",
      () => readHostFile("/etc/hostname"),
      "forbidden path: /etc/hostname",
    ],
    [
      "write out of the temporary folder through ..",
      async () =>
        writeHostFile(`${await resolveTempDirectory()}/../../escaped.txt`, Uint8Array.of(1)),
      "forbidden path: ",
    ],
    [
      "write into a folder that does not exist",
      async () => writeHostFile(`${await resolveTempDirectory()}/2025/001.docx`, Uint8Array.of(1)),
      "failed to write ",
    ],
  ])("%s rejects with the host's text", async (_name, run, start) => {
    const reason: unknown = await run().then(
      () => "resolved",
      (e: unknown) => e,
    );
    expect(typeof reason).toBe("string");
    expect(reason as string).toMatch(new RegExp(`^${start}`));
  });
});

describe("answer forms of a read", () => {
  function withAnswer(answer: unknown): void {
    const global = globalThis as { window?: unknown };
    global.window = { __QUILLORA__: { invoke: () => Promise.resolve(answer) } };
  }

  test.each([
    ["raw bytes", Uint8Array.of(80, 75, 3, 4).buffer, Uint8Array.of(80, 75, 3, 4)],
    ["a JSON array of byte values", [80, 75, 3, 4], Uint8Array.of(80, 75, 3, 4)],
    ["byte values at both ends of the range", [0, 255], Uint8Array.of(0, 255)],
  ])("%s", async (_name, answer, want) => {
    withAnswer(answer);
    expect(await readHostFile("/t/x.docx")).toEqual(want);
  });

  test.each([
    ["a value one above a byte", [80, 256]],
    ["a negative value", [80, -1]],
    ["a fraction", [80, 1.5]],
    ["text", "PK"],
  ])("anything else is no file content: %s", async (_name, answer) => {
    withAnswer(answer);
    await expect(readHostFile("/t/x.docx")).rejects.toThrow("The host answered no file content");
    delete (globalThis as { window?: unknown }).window;
  });
});
