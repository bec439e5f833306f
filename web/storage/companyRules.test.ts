import { describe, expect, test } from "vitest";
import { isVatPayer } from "./companyRules";

describe("isVatPayer", () => {
  // A flag never set counts as a payer, as the column's default and the forms
  // do; every set value keeps the reading storage and backups gave it before.
  test.each([
    ["never set: undefined", undefined, true],
    ["never set: NULL", null, true],
    ["true", true, true],
    ["false", false, false],
    ["stored 1", 1, true],
    ["stored 0", 0, false],
    ["any other number", 2, true],
    ["empty text", "", false],
    ["a text, even '0'", "0", true],
    ["an object", {}, false],
  ])("%s", (_name, flag, want) => {
    expect(isVatPayer(flag)).toBe(want);
  });
});
