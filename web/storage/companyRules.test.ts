import { describe, expect, test } from "vitest";
import { isVatPayerUnlessCleared, isVatPayerWhenSet } from "./companyRules";

describe("VAT-payer readings", () => {
  // The two readings part only where the flag was never set.
  test.each([
    ["never set: undefined", undefined, false, true],
    ["never set: NULL", null, false, true],
    ["true", true, true, true],
    ["false", false, false, false],
    ["stored 1", 1, true, true],
    ["stored 0", 0, false, false],
    ["any other number", 2, true, true],
    ["empty text", "", false, false],
    ["a text, even '0'", "0", true, true],
    ["an object", {}, false, false],
  ])("%s", (_name, flag, whenSet, unlessCleared) => {
    expect(isVatPayerWhenSet(flag)).toBe(whenSet);
    expect(isVatPayerUnlessCleared(flag)).toBe(unlessCleared);
  });
});
