// Numbers as Slovak and Czech users type them. The program prints amounts
// with a decimal comma and blanks between thousands, so its fields take both
// back, and the decimal point too; a stored number is put into a field the
// same way (formatDecimal).
//
// What is read, after leading and trailing blanks are dropped:
// - an optional sign, "+" or "-";
// - the whole part: digits, or groups of three digits after the first one to
//   three, each group led by one blank (U+0020, U+00A0 or U+202F): "1 000 000";
// - an optional decimal mark, "," or ".", with at least one digit after it;
//   or, for a whole amount, a comma and a dash ("-" or "–") in place of the
//   decimals: "12,-" and "1 000,–" are 12 and 1000;
// - both marks together only when the first one splits the whole part into
//   groups of three and the last one, which is the decimal mark, appears once:
//   "1.000,50" and "1,000.50" are 1000.5. "1,2,3", "1.000.000" (a mark twice
//   and nothing else) and "1 000.000,5" (blanks and a mark as groups) are refused.
// Nothing else is a number: no exponent ("1e3"), no words ("Infinity"), no
// empty text. A number of that form too large to be finite (400 digits) is
// read as Infinity, with its sign, so that a form can tell it from no number.

const BLANK = "[ \\u00A0\\u202F]";
const SIMPLE = new RegExp(`^([+-]?)(\\d+|\\d{1,3}(?:${BLANK}\\d{3})+)?(?:[.,](\\d+))?$`);
const POINT_GROUPS = /^([+-]?)(\d{1,3}(?:\.\d{3})+),(\d+)$/;
const COMMA_GROUPS = /^([+-]?)(\d{1,3}(?:,\d{3})+)\.(\d+)$/;
/** The dash of a whole amount's decimals ("12,-"), which reads as 0. */
const DASH_DECIMALS = /(?<=\d,)[-\u2013]$/;

/**
 * The number `text` stands for, read as described above: NaN when it is
 * none, Infinity or -Infinity when it is too large to be finite.
 */
export function parseDecimal(text: string): number {
  const parts = decimalParts(text);
  return parts ? Number(`${parts.sign}${parts.whole}.${parts.fraction || "0"}`) : Number.NaN;
}

/** The sign, the whole digits (no groups, "0" when none) and the decimals of a number text. */
function decimalParts(text: string): { sign: string; whole: string; fraction: string } | null {
  const trimmed = text.trim().replace(DASH_DECIMALS, "0");
  const match = SIMPLE.exec(trimmed) ?? POINT_GROUPS.exec(trimmed) ?? COMMA_GROUPS.exec(trimmed);
  if (!match) return null;
  const [, sign, whole = "", fraction = ""] = match;
  if (whole === "" && fraction === "") return null;
  return { sign, whole: whole.replace(/\D/g, "") || "0", fraction };
}

/** Cents up to 2^53 are whole numbers a double holds exactly. */
const MAX_CENTS = 2 ** 53;

/**
 * Whether a double holds the number `text` stands for to the cent, so that it
 * is stored as typed: its cents lie within 2^53, and the double, written to
 * the cent, gives back the text's digits (from 2^46 on doubles lie 1/64
 * apart, and "80 000 000 000 000,01" becomes ...,015625). A text with more
 * decimals than two, zeros at its end aside, is checked for its size alone:
 * the decimals are the two-decimal rule's. A text that is no number is held
 * by none.
 */
export function isHeldToTheCent(text: string): boolean {
  const parts = decimalParts(text);
  if (!parts) return false;
  const value = Math.abs(parseDecimal(text));
  if (!(value * 100 <= MAX_CENTS)) return false;
  const fraction = parts.fraction.replace(/0+$/, "");
  if (fraction.length > 2) return true;
  const whole = parts.whole.replace(/^0+(?=\d)/, "");
  return value.toFixed(2) === `${whole}.${fraction.padEnd(2, "0")}`;
}

/** Whether `value` is a whole number of hundredths (cents), as the amount fields require. */
export function isWholeCents(value: number): boolean {
  const cents = value * 100;
  return Math.abs(cents - Math.round(cents)) < 1e-6 * Math.max(1, Math.abs(cents));
}

/**
 * `value` as the amount fields write it in the interface language `language`,
 * so that parseDecimal reads it back as the very same number: the shortest
 * decimals that give the value (never an exponent), at least `minDecimals` of
 * them. "en" writes a decimal point and no groups ("1234.5"), since a comma
 * between groups would read back as a decimal mark ("1,234" is 1.234); every
 * other language writes a decimal comma and a no-break space between groups
 * of three ("1 234,5"). A value that is not finite is written as String does.
 */
export function formatDecimal(value: number, language: string, minDecimals = 0): string {
  if (!Number.isFinite(value)) return String(value);
  const [whole, fraction] = plainDigits(Math.abs(value));
  const decimals = fraction.padEnd(minDecimals, "0");
  const english = language === "en";
  const grouped = english ? whole : whole.replace(/\B(?=(\d{3})+$)/g, "\u00a0");
  const sign = value < 0 ? "-" : "";
  return decimals === ""
    ? `${sign}${grouped}`
    : `${sign}${grouped}${english ? "." : ","}${decimals}`;
}

/**
 * The whole and the decimal digits of the shortest text that reads back as
 * `value` (not negative, finite), with an exponent ("1e-7", "1.5e+21") moved
 * into the digits.
 */
function plainDigits(value: number): [whole: string, fraction: string] {
  const [mantissa, exponent = "0"] = String(value).split("e");
  const [head, tail = ""] = mantissa.split(".");
  const digits = head + tail;
  const point = head.length + Number(exponent);
  if (point <= 0) return ["0", "0".repeat(-point) + digits];
  if (point >= digits.length) return [digits + "0".repeat(point - digits.length), ""];
  return [digits.slice(0, point), digits.slice(point)];
}
