// Numbers as Slovak and Czech users type them. The program prints amounts
// with a decimal comma and blanks between thousands, so its fields take both
// back, and the decimal point too.
//
// What is read, after leading and trailing blanks are dropped:
// - an optional sign, "+" or "-";
// - the whole part: digits, or groups of three digits after the first one to
//   three, each group led by one blank (U+0020, U+00A0 or U+202F): "1 000 000";
// - an optional decimal mark, "," or ".", with at least one digit after it;
// - both marks together only when the first one splits the whole part into
//   groups of three and the last one, which is the decimal mark, appears once:
//   "1.000,50" and "1,000.50" are 1000.5. "1,2,3", "1.000.000" (a mark twice
//   and nothing else) and "1 000.000,5" (blanks and a mark as groups) are refused.
// Nothing else is a number: no exponent ("1e3"), no words ("Infinity"), no
// empty text, and nothing too large to be finite.

const BLANK = "[ \\u00A0\\u202F]";
const SIMPLE = new RegExp(`^([+-]?)(\\d+|\\d{1,3}(?:${BLANK}\\d{3})+)?(?:[.,](\\d+))?$`);
const POINT_GROUPS = /^([+-]?)(\d{1,3}(?:\.\d{3})+),(\d+)$/;
const COMMA_GROUPS = /^([+-]?)(\d{1,3}(?:,\d{3})+)\.(\d+)$/;

/** The number `text` stands for, read as described above; NaN when it is none. */
export function parseDecimal(text: string): number {
  const trimmed = text.trim();
  const match = SIMPLE.exec(trimmed) ?? POINT_GROUPS.exec(trimmed) ?? COMMA_GROUPS.exec(trimmed);
  if (!match) return Number.NaN;
  const [, sign, whole = "", fraction = ""] = match;
  if (whole === "" && fraction === "") return Number.NaN;
  const value = Number(`${sign}${whole.replace(/\D/g, "") || "0"}.${fraction || "0"}`);
  return Number.isFinite(value) ? value : Number.NaN;
}

/** Whether `value` is a whole number of hundredths (cents), as the amount fields require. */
export function isWholeCents(value: number): boolean {
  const cents = value * 100;
  return Math.abs(cents - Math.round(cents)) < 1e-6 * Math.max(1, Math.abs(cents));
}
