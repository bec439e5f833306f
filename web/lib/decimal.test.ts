import { describe, expect, test } from "vitest";
import { isWholeCents, parseDecimal } from "./decimal";

const NBSP = "\u00a0";
const NNBSP = "\u202f";

describe("parseDecimal", () => {
  test.each<[string, number]>([
    ["12,50", 12.5],
    ["12.50", 12.5],
    ["1 000", 1000],
    [`1${NBSP}000,5`, 1000.5],
    [`1${NNBSP}234${NNBSP}567.89`, 1234567.89],
    ["-3,5", -3.5],
    ["+2", 2],
    [",5", 0.5],
    ["  7  ", 7],
    ["0012", 12],
    ["1.000,50", 1000.5],
    ["1,000.50", 1000.5],
    ["12 345 678,9", 12345678.9],
  ])("%j reads as %d", (text, want) => {
    expect(parseDecimal(text)).toBe(want);
  });

  test.each([
    "",
    "   ",
    "abc",
    "12a",
    "1,2,3",
    "1.000.000",
    "1 00",
    "10 00,5",
    "1 000.000,5",
    "1.00,5",
    "1,5.000",
    "12,",
    "-",
    "1e3",
    "0x10",
    "Infinity",
    "- 3",
    "3-",
    "1\t000",
    "9".repeat(400),
  ])("%j is no number", (text) => {
    expect(parseDecimal(text)).toBeNaN();
  });
});

test.each<[number, boolean]>([
  [2.01, true],
  [0.29, true],
  [1000.5, true],
  [-3.5, true],
  [0.125, false],
  [1.005, false],
])("isWholeCents(%d) is %s", (value, want) => {
  expect(isWholeCents(value)).toBe(want);
});
