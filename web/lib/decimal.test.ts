import { describe, expect, test } from "vitest";
import { formatDecimal, isHeldToTheCent, isWholeCents, parseDecimal } from "./decimal";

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
    ["12,-", 12],
    ["12,\u2013", 12],
    [`1${NBSP}000,-`, 1000],
    ["1.000,-", 1000],
    ["-5,-", -5],
  ])("%j reads as %d", (text, want) => {
    expect(parseDecimal(text)).toBe(want);
  });

  test("a number too large to be finite reads as Infinity, with its sign", () => {
    expect(parseDecimal("9".repeat(400))).toBe(Infinity);
    expect(parseDecimal(`-1${`${NBSP}000`.repeat(110)},5`)).toBe(-Infinity);
    expect(parseDecimal(`1${"0".repeat(400)},-`)).toBe(Infinity);
  });

  // Each text breaks one rule, named beside it; the text after it mends that fault alone and
  // reads as a number, so the refusal came from that rule and no other.
  test.each<[string, string, string]>([
    ["", "no text", "0"],
    ["   ", "only blanks", " 0 "],
    ["abc", "letters", "123"],
    ["12a", "a letter after the digits", "12"],
    ["1,2,3", "a mark twice and nothing else", "1,23"],
    ["1.000.000", "a mark twice and nothing else", "1.000,000"],
    ["1000 000", "a first group of more than three digits", "1 000 000"],
    ["1 00", "a group of two digits", "1 000"],
    ["10 00,5", "a group of two digits", "10 000,5"],
    ["1 000.000,5", "blanks and a mark as groups", "1 000 000,5"],
    ["1.00,5", "a group of two digits after the point", "1.000,5"],
    ["1,5.000", "a group of one digit after the comma", "1,500.000"],
    ["12,", "a mark without decimals", "12,5"],
    ["-", "a sign alone", "-5"],
    ["1e3", "an exponent", "1000"],
    ["0x10", "a hexadecimal number", "010"],
    ["Infinity", "a word", "0"],
    ["- 3", "a blank after the sign", "-3"],
    ["3-", "the sign after the digits", "-3"],
    ["1\t000", "a tab between groups", "1 000"],
    [",-", "a dash without a whole part", "0,-"],
    ["12-", "a dash without the comma", "12,-"],
    ["12,--", "two dashes", "12,-"],
    ["12,-5", "a digit after the dash", "12,-"],
    ["12,5,-", "a dash after decimals", "12,-"],
    ["1,000,-", "a dash after groups of commas", "1.000,-"],
    ["12.-", "a dash after a point", "12,-"],
    ["12,\u2014", "an em dash", "12,\u2013"],
  ])("%j is no number: %s (%j is one)", (text, _rule, mended) => {
    expect(parseDecimal(text)).toBeNaN();
    expect(parseDecimal(mended)).not.toBeNaN();
  });
});

describe("formatDecimal", () => {
  // [value, decimals at least, Slovak and Czech, English]
  test.each<[number, number, string, string]>([
    [3, 0, "3", "3"],
    [0.1, 0, "0,1", "0.1"],
    [12.5, 0, "12,5", "12.5"],
    [25.5, 2, "25,50", "25.50"],
    [3, 2, "3,00", "3.00"],
    [0, 2, "0,00", "0.00"],
    [1234.5, 2, `1${NBSP}234,50`, "1234.50"],
    [0.21837, 2, "0,21837", "0.21837"],
    [1234567.891, 2, `1${NBSP}234${NBSP}567,891`, "1234567.891"],
    [-3.5, 0, "-3,5", "-3.5"],
    [999, 0, "999", "999"],
    [1000, 0, `1${NBSP}000`, "1000"],
    [0.30000000000000004, 0, "0,30000000000000004", "0.30000000000000004"],
    [1e-7, 0, "0,0000001", "0.0000001"],
    [1.5e21, 0, `1${NBSP}500${`${NBSP}000`.repeat(6)}`, "1500000000000000000000"],
  ])("%d with at least %d decimals: %j, in English %j", (value, decimals, local, english) => {
    expect(formatDecimal(value, "sk", decimals)).toBe(local);
    expect(formatDecimal(value, "cz", decimals)).toBe(local);
    expect(formatDecimal(value, "en", decimals)).toBe(english);
  });

  // What a field shows must read back as the very number stored, or an
  // unchanged invoice would be saved with other numbers.
  test.each([
    0.1,
    0.2,
    0.7,
    1.1,
    2.675,
    1 / 3,
    2 / 3,
    1e-6,
    5e-324,
    123456789.12,
    2 ** 53 + 2,
    1e21,
    1.7e308,
    -1234.5,
    0.30000000000000004,
    100.00000000000001,
  ])("%d reads back unchanged", (value) => {
    for (const language of ["sk", "cz", "en"]) {
      for (const decimals of [0, 2]) {
        expect(parseDecimal(formatDecimal(value, language, decimals))).toBe(value);
      }
    }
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

// 2^53 cents are 90 071 992 547 409,92; from 2^46 (70 368 744 177 664) on, doubles lie
// 1/64 apart, so some cents below that limit are not held either.
test.each<[string, boolean]>([
  ["12,50", true],
  ["0,29", true],
  ["-3,5", true],
  ["0012", true],
  ["90 071 992 547 409,92", true],
  ["90 071 992 547 410", false],
  ["1 000 000 000 000 000,01", false],
  ["-1 000 000 000 000 000", false],
  ["9".repeat(400), false],
  ["80 000 000 000 000,02", true],
  ["80 000 000 000 000,01", false],
  ["80 000 000 000 000,0100", false],
  ["80.000.000.000.000,01", false],
  // More decimals are the two-decimal rule's.
  ["1,005", true],
  ["abc", false],
])("isHeldToTheCent(%j) is %s", (text, want) => {
  expect(isHeldToTheCent(text)).toBe(want);
});
