import { readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import {
  displayCurrency,
  displayDate,
  displayPlainAmount,
  displayPlainUnitPrice,
  displayUnitPrice,
  formatCurrency,
  formatDate,
  formatDateForInput,
  formatUnitPrice,
  getPaymentMethodLabel,
  getStatusBadgeClass,
  getVatRates,
} from "./format";

// The same file drives engine/rules/tests; these tests run under several TZ values.
interface MoneyCase {
  name: string;
  amount: number | string;
  locale?: string;
  currency?: string;
  text?: string;
  error?: boolean;
  display?: string;
}
interface DateCase {
  name: string;
  text: string;
  date?: string;
  input?: string;
  error?: boolean;
  display?: string;
}
interface UnitPriceCase {
  name: string;
  amount: number | string;
  locale: string;
  currency: string;
  text: string;
  plain: string;
}
const table = JSON.parse(
  readFileSync(new URL("../../../tests/cases/presentation.json", import.meta.url), "utf8"),
) as {
  money: MoneyCase[];
  dates: DateCase[];
  plainAmounts: { name: string; amount: number | string; text: string }[];
  unitPrices: UnitPriceCase[];
  vatRates: { locale: string; rates: number[] }[];
  paymentMethods: { method: string; language: string; label: string }[];
  badges: { status: string; classes: string }[];
};

const amountOf = (a: number | string): number => (a === "-0" ? -0 : Number(a));

describe("formatCurrency", () => {
  test.each(table.money)("$name", (c) => {
    const amount = amountOf(c.amount);
    const format = () =>
      c.currency === undefined
        ? formatCurrency(amount, c.locale)
        : formatCurrency(amount, c.locale, c.currency);
    if (c.error) {
      expect(format).toThrow(RangeError);
      expect(displayCurrency(amount, c.locale, c.currency)).toBe(c.display);
    } else {
      expect(format()).toBe(c.text);
      expect(displayCurrency(amount, c.locale, c.currency)).toBe(c.text);
    }
  });

  test("a value that is not a number is displayed as it came", () => {
    expect(displayCurrency(null as unknown as number, "sk")).toBe("");
    expect(displayCurrency("12.5" as unknown as number, "sk")).toBe("12.5");
  });
});

describe("formatDate and formatDateForInput of stored texts", () => {
  test.each(table.dates)("$name", (c) => {
    if (c.error) {
      expect(() => formatDate(c.text)).toThrow(new RangeError("Invalid time value"));
      expect(() => formatDateForInput(c.text)).toThrow(new RangeError("Invalid time value"));
    } else {
      expect(formatDate(c.text)).toBe(c.date);
      expect(formatDateForInput(c.text)).toBe(c.input);
    }
    expect(displayDate(c.text)).toBe(c.error ? c.display : c.date);
  });
});

describe("formatDate of a moment", () => {
  test.each([
    ["just after local midnight", new Date(2025, 0, 1, 0, 0, 1), "01.01.2025", "2025-01-01"],
    ["just before local midnight", new Date(2024, 11, 31, 23, 59, 59), "31.12.2024", "2024-12-31"],
    [
      "due date: 336 hours later",
      new Date(new Date(2025, 1, 20, 12).getTime() + 336 * 3600 * 1000),
      "06.03.2025",
      "2025-03-06",
    ],
  ])("%s", (_name, moment, date, input) => {
    expect(formatDate(moment)).toBe(date);
    expect(formatDateForInput(moment)).toBe(input);
  });

  test("an invalid Date fails like a bad text and displays as nothing", () => {
    expect(() => formatDate(new Date(Number.NaN))).toThrow(new RangeError("Invalid time value"));
    expect(displayDate(new Date(Number.NaN))).toBe("");
    expect(displayDate(null)).toBe("");
    expect(displayDate(undefined)).toBe("");
  });

  test("the time zone asked for is the one in effect", () => {
    const offsetOfNewYear = new Date(2025, 0, 1).getTimezoneOffset();
    const expected: Record<string, number> = {
      UTC: 0,
      "America/Los_Angeles": 480,
      "Asia/Tokyo": -540,
    };
    const zone = process.env.TZ;
    if (zone !== undefined && zone in expected) {
      expect(offsetOfNewYear).toBe(expected[zone]);
    }
  });
});

describe("displayPlainAmount", () => {
  test.each(table.plainAmounts)("$name", ({ amount, text }) => {
    expect(displayPlainAmount(amountOf(amount))).toBe(text);
  });

  test.each([
    ["a stored text", "12,50", "12,50"],
    ["nothing", null, ""],
  ] as const)("%s is shown as it is", (_name, stored, text) => {
    expect(displayPlainAmount(stored)).toBe(text);
  });
});

describe("unit prices with their own decimals", () => {
  test.each(table.unitPrices)("$name", (c) => {
    const amount = amountOf(c.amount);
    expect(formatUnitPrice(amount, c.locale, c.currency)).toBe(c.text);
    expect(displayUnitPrice(amount, c.locale, c.currency)).toBe(c.text);
    expect(displayPlainUnitPrice(amount)).toBe(c.plain);
  });

  test("a malformed code: formatUnitPrice throws, displayUnitPrice writes the code as stored", () => {
    expect(() => formatUnitPrice(1.0793, "sk", "EURO")).toThrow(RangeError);
    expect(displayUnitPrice(1.0793, "sk", "EURO")).toBe("1,0793\u00a0EURO");
    expect(displayUnitPrice(5, "cz", "")).toBe("5,00");
  });

  test("the currency's own decimals are the least shown", () => {
    expect(formatUnitPrice(1234, "sk", "JPY")).toBe("1\u00a0234\u00a0JPY");
    expect(formatUnitPrice(0.5, "sk", "JPY")).toBe("0,5\u00a0JPY");
    expect(formatUnitPrice(1.5, "cz", "BHD")).toBe("1,500\u00a0BHD");
  });

  test.each([
    ["a stored text", "12,5", "12,5"],
    ["nothing", null, ""],
  ] as const)("%s is shown as it is", (_name, stored, text) => {
    expect(displayPlainUnitPrice(stored)).toBe(text);
    expect(displayUnitPrice(stored as unknown as number, "sk")).toBe(text);
  });
});

test.each(table.vatRates)("getVatRates($locale)", ({ locale, rates }) => {
  expect(getVatRates(locale)).toEqual(rates);
});

test.each(table.paymentMethods)(
  "getPaymentMethodLabel($method, $language)",
  ({ method, language, label }) => {
    expect(getPaymentMethodLabel(method, language)).toBe(label);
  },
);

test("a missing payment method has no label", () => {
  expect(getPaymentMethodLabel(null, "sk")).toBe("");
  expect(getPaymentMethodLabel(undefined, "en")).toBe("");
});

test.each(table.badges)("getStatusBadgeClass($status)", ({ status, classes }) => {
  expect(getStatusBadgeClass(status)).toBe(classes);
});
