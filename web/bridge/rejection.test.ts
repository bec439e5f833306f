import { describe, expect, test } from "vitest";
import { asError, messageOf } from "./rejection";

const quoted = (value: unknown) => JSON.stringify(value);

describe("messageOf", () => {
  // The callers' three kinds of fallback: a fixed sentence (the notices), the
  // host's text as it is (storage's wrapped failures), and the text quoted.
  test.each([
    [
      "an Error with a fixed fallback",
      new Error("Failed: disk full"),
      "Try again.",
      "Failed: disk full",
    ],
    ["an Error with String", new Error("no such table"), String, "no such table"],
    ["an Error whose message is empty", new Error(""), "Try again.", ""],
    ["a host string with a fixed fallback", "code: 19", "Try again.", "Try again."],
    ["a host string with String", "code: 19", String, "code: 19"],
    ["a host string quoted", "code: 19", quoted, '"code: 19"'],
    ["undefined with String", undefined, String, "undefined"],
    ["an object quoted", { code: 19 }, quoted, '{"code":19}'],
    ["a thrown number", 5, "Unknown error", "Unknown error"],
  ] as const)("%s", (_name, reason, fallback, want) => {
    expect(messageOf(reason, fallback)).toBe(want);
  });

  test("a subclass of Error gives its message", () => {
    expect(messageOf(new RangeError("Invalid time value"), "x")).toBe("Invalid time value");
  });
});

describe("asError", () => {
  test("an Error is passed on as it is; anything else becomes an Error with its text", () => {
    const error = new TypeError("bad");
    expect(asError(error)).toBe(error);
    expect(asError("The selected file is larger than 50 MiB.")).toEqual(
      new Error("The selected file is larger than 50 MiB."),
    );
    expect(asError(null)).toEqual(new Error("null"));
  });
});
