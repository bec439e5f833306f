// Presentation of money, dates, VAT rates, payment methods and statuses, shared
// by every page and document so that each writes them the same way. The C++
// engine (engine/rules) mirrors these and both are held to
// tests/cases/presentation.json.

/** Thrown for a date text that names no calendar day, and for an invalid Date. */
export const INVALID_TIME_VALUE = "Invalid time value";

const NO_BREAK_SPACE = "\u00a0";

/** Money follows the company's country, never the interface language. */
function moneyLocaleTag(locale: string | null | undefined): string {
  return locale === "sk" ? "sk-SK" : "cs-CZ";
}

const currencyFormatters = new Map<string, Intl.NumberFormat>();

function currencyFormatter(tag: string, currency: string): Intl.NumberFormat {
  const key = `${tag}|${currency}`;
  let formatter = currencyFormatters.get(key);
  if (formatter === undefined) {
    // Throws a RangeError for a code that is not three ASCII letters.
    formatter = new Intl.NumberFormat(tag, { style: "currency", currency });
    currencyFormatters.set(key, formatter);
  }
  return formatter;
}

/**
 * Rounds the exact binary value to `digits` decimals, halves away from zero
 * (1.005 is really 1.00499999999999989... and gives 1.00; 0.125 gives 0.13).
 * Intl alone would round the shortest decimal form instead and show 1,01.
 */
function roundExactBinary(amount: number, digits: number): number {
  return Number(amount.toFixed(digits));
}

/**
 * Money text in the convention of the company's country: "sk" uses sk-SK, any
 * other value cs-CZ; the currency's standard decimals; spaces are U+00A0.
 * Throws a RangeError when `currency` is not a well-formed three-letter code.
 */
export function formatCurrency(
  amount: number,
  locale?: string | null,
  currency: string = "EUR",
): string {
  const formatter = currencyFormatter(moneyLocaleTag(locale), currency);
  const digits = formatter.resolvedOptions().maximumFractionDigits ?? 2;
  return formatter.format(roundExactBinary(amount, digits));
}

/**
 * `formatCurrency` for screens that must not break on a bad stored value: with
 * a malformed currency code it shows the amount with two decimals followed by
 * the code as stored; a value that is not a number is shown as it is.
 */
export function displayCurrency(
  amount: number,
  locale?: string | null,
  currency: string = "EUR",
): string {
  if (typeof amount !== "number") {
    return String(amount ?? "");
  }
  try {
    return formatCurrency(amount, locale, currency);
  } catch {
    return withStoredCode(amount, locale, currency, 2);
  }
}

/**
 * The display forms' text for a malformed currency code: the amount with two
 * to `digits` decimals, followed by the code as stored.
 */
function withStoredCode(
  amount: number,
  locale: string | null | undefined,
  currency: string,
  digits: number,
): string {
  const plain = new Intl.NumberFormat(moneyLocaleTag(locale), {
    minimumFractionDigits: 2,
    maximumFractionDigits: digits,
  }).format(roundExactBinary(amount, digits));
  const code = String(currency ?? "");
  return code === "" ? plain : `${plain}${NO_BREAK_SPACE}${code}`;
}

/**
 * An amount with two decimals and a point, no grouping and no currency, as the
 * invoice detail page and the DOCX write it: the exact binary value rounded
 * halves away from zero (1.005 gives "1.00", 0.125 gives "0.13"). A stored
 * text or nothing, as a damaged file may hold, is shown as it is.
 */
export function displayPlainAmount(amount: number | string | null | undefined): string {
  return typeof amount === "number" ? amount.toFixed(2) : String(amount ?? "");
}

/** The most decimals a unit price is shown with. */
const UNIT_PRICE_DECIMALS = 6;

const unitPriceFormatters = new Map<string, Intl.NumberFormat>();

function unitPriceFormatter(tag: string, currency: string): Intl.NumberFormat {
  const key = `${tag}|${currency}`;
  let formatter = unitPriceFormatters.get(key);
  if (formatter === undefined) {
    // The currency's own decimals, which the plain money formatter knows; it
    // throws the RangeError for a malformed code.
    const own = currencyFormatter(tag, currency).resolvedOptions().maximumFractionDigits ?? 2;
    formatter = new Intl.NumberFormat(tag, {
      style: "currency",
      currency,
      minimumFractionDigits: own,
      maximumFractionDigits: UNIT_PRICE_DECIMALS,
    });
    unitPriceFormatters.set(key, formatter);
  }
  return formatter;
}

/**
 * A unit price as money text, with its own decimals: at least the currency's,
 * at most six, the exact binary value rounded to six as `formatCurrency`
 * rounds (1.0793 gives "1,0793 €", 12.5 gives "12,50 €"). A line's amount and
 * the totals keep `formatCurrency`. Throws a RangeError as `formatCurrency`.
 */
export function formatUnitPrice(
  amount: number,
  locale?: string | null,
  currency: string = "EUR",
): string {
  const formatter = unitPriceFormatter(moneyLocaleTag(locale), currency);
  return formatter.format(roundExactBinary(amount, UNIT_PRICE_DECIMALS));
}

/**
 * `formatUnitPrice` that never throws, as `displayCurrency`: with a malformed
 * currency code the price with two to six decimals and the code as stored; a
 * value that is not a number is shown as it is.
 */
export function displayUnitPrice(
  amount: number,
  locale?: string | null,
  currency: string = "EUR",
): string {
  if (typeof amount !== "number") {
    return String(amount ?? "");
  }
  try {
    return formatUnitPrice(amount, locale, currency);
  } catch {
    return withStoredCode(amount, locale, currency, UNIT_PRICE_DECIMALS);
  }
}

/**
 * A unit price as `displayPlainAmount` writes an amount, but with its own
 * decimals: six, the exact binary value rounded halves away from zero, and
 * the zeros past the second dropped ("1.0793", "12.50"). A stored text or
 * nothing is shown as it is.
 */
export function displayPlainUnitPrice(amount: number | string | null | undefined): string {
  if (typeof amount !== "number") return String(amount ?? "");
  return amount.toFixed(UNIT_PRICE_DECIMALS).replace(/(\.\d{2}\d*?)0+$/, "$1");
}

interface CalendarDay {
  year: number;
  month: number;
  day: number;
}

// The "YYYY-MM-DD" head of a stored date, optionally followed by a time part
// (" " or "T"), which is ignored: the text names a calendar day, no instant.
const DAY_TEXT = /^(\d{4})-(\d{2})-(\d{2})(?:$|[T ])/;

function daysInMonth(year: number, month: number): number {
  if (month === 2) {
    const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
    return leap ? 29 : 28;
  }
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

function calendarDay(value: string | Date): CalendarDay {
  if (typeof value === "string") {
    const match = DAY_TEXT.exec(value);
    if (match !== null) {
      const year = Number(match[1]);
      const month = Number(match[2]);
      const day = Number(match[3]);
      if (month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month)) {
        return { year, month, day };
      }
    }
  } else if (value instanceof Date && !Number.isNaN(value.getTime())) {
    // A moment is shown as its calendar day in the machine's time zone.
    return { year: value.getFullYear(), month: value.getMonth() + 1, day: value.getDate() };
  }
  throw new RangeError(INVALID_TIME_VALUE);
}

const pad = (n: number, width: number): string => String(n).padStart(width, "0");

/**
 * "dd.MM.yyyy" for a "YYYY-MM-DD" text (read as the day it names, in every time
 * zone) or a Date (its local calendar day). Throws RangeError("Invalid time
 * value") for a text that names no valid day and for an invalid Date.
 */
export function formatDate(value: string | Date): string {
  const { year, month, day } = calendarDay(value);
  return `${pad(day, 2)}.${pad(month, 2)}.${pad(year, 4)}`;
}

/** "yyyy-MM-dd", the value of a date field and the stored form; throws as `formatDate`. */
export function formatDateForInput(value: string | Date): string {
  const { year, month, day } = calendarDay(value);
  return `${pad(year, 4)}-${pad(month, 2)}-${pad(day, 2)}`;
}

/** `formatDate` that never throws: a bad text is shown as stored, null as "". */
export function displayDate(value: string | Date | null | undefined): string {
  try {
    return formatDate(value ?? "");
  } catch {
    return typeof value === "string" ? value : "";
  }
}

/** VAT percentages offered in the invoice form: Slovak rates for "sk", else Czech. */
export function getVatRates(locale?: string | null): number[] {
  return locale === "sk" ? [0, 5, 19, 23] : [0, 12, 21];
}

const PAYMENT_METHOD_LABELS: Record<string, Record<string, string>> = {
  sk: { bank_transfer: "Bankový prevod", cash: "Hotovosť", card: "Platobná karta" },
  cz: { bank_transfer: "Bankovní převod", cash: "Hotovost", card: "Platební karta" },
  en: { bank_transfer: "Bank Transfer", cash: "Cash", card: "Card" },
};

/**
 * Label of a payment method in "sk", "cz" or "en". An empty or missing method
 * gives ""; a text that is no known code (an imported one) is returned unchanged.
 */
export function getPaymentMethodLabel(method: string | null | undefined, language: string): string {
  if (method === null || method === undefined || method === "") {
    return "";
  }
  const labels = Object.hasOwn(PAYMENT_METHOD_LABELS, language)
    ? PAYMENT_METHOD_LABELS[language]
    : undefined;
  if (labels !== undefined && Object.hasOwn(labels, method)) {
    return labels[method];
  }
  return method;
}

/** Materialize colour classes of a status badge; unknown statuses are grey like drafts. */
export function getStatusBadgeClass(status: string | null | undefined): string {
  switch (status) {
    case "paid":
      return "green lighten-4 green-text text-darken-4";
    case "sent":
      return "blue lighten-4 blue-text text-darken-4";
    case "cancelled":
      return "red lighten-4 red-text text-darken-4";
    default:
      return "grey lighten-2 grey-text text-darken-4";
  }
}
