// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from "vitest";
import { openFileDialog, saveFileDialog } from "./dialogs";

function hostAnswering(answer: unknown) {
  const invoke = vi.fn(async () => answer);
  window.__QUILLORA__ = { invoke };
  return invoke;
}

afterEach(() => {
  delete window.__QUILLORA__;
});

describe("file dialogs", () => {
  test.each([
    ["open", () => openFileDialog({ title: "Template", directory: false, multiple: false })],
    ["save", () => saveFileDialog({ title: "Template" })],
  ] as const)("%s sends the caller's options, frozen, as the one argument", async (kind, show) => {
    const invoke = hostAnswering("/home/ann/Documents/invoice.dotx");
    await expect(show()).resolves.toBe("/home/ann/Documents/invoice.dotx");
    expect(invoke).toHaveBeenCalledTimes(1);
    const [cmd, args] = invoke.mock.calls[0] as unknown as [string, { options: object }];
    expect(cmd).toBe(`plugin:dialog|${kind}`);
    expect(Object.keys(args)).toEqual(["options"]);
    expect(args.options).toMatchObject({ title: "Template" });
    expect(Object.isFrozen(args.options)).toBe(true);
  });

  test("a cancelled dialog answers null, and no options send an empty object", async () => {
    const invoke = hostAnswering(null);
    await expect(openFileDialog()).resolves.toBeNull();
    expect(invoke).toHaveBeenCalledWith("plugin:dialog|open", { options: {} }, undefined);
  });

  test("without the desktop bridge the dialog rejects with a plain message", async () => {
    await expect(openFileDialog({ title: "x" })).rejects.toBe(
      "Command plugin:dialog|open cannot be sent: the desktop bridge is not available",
    );
  });
});
