// The interface language ("sk", "cz" or "en") as the one table of BCP 47 tags
// that the page declares, the web view speaks and dates are shown in. The web
// view draws its date fields in its own preferred language, not by the page's
// `lang`, so the host is told too; without that a Slovak interface on an
// English desktop shows 12/17/2026.
import { invokeCommand, isDesktopShell } from "../bridge/invoke";

/**
 * What a language tag is for: the page's `lang` (and the page's collation and
 * number groups, which follow it), the language the web view is asked to
 * prefer, or a date or time shown to the reader.
 */
export type LanguageTagUse = "page" | "webView" | "dateTime";

/**
 * The tags of each interface language. English asks the web view for British
 * English, whose date fields put the day first like every date the program
 * writes (and like the Slovak and Czech ones); its dates and times are
 * British too (day before month, a 24-hour clock).
 */
const LANGUAGE_TAGS: ReadonlyMap<string, Readonly<Record<LanguageTagUse, string>>> = new Map([
  ["sk", { page: "sk", webView: "sk", dateTime: "sk-SK" }],
  ["cz", { page: "cs", webView: "cs", dateTime: "cs-CZ" }],
  ["en", { page: "en", webView: "en-GB", dateTime: "en-GB" }],
]);

/**
 * The BCP 47 tag of interface language `code` ("sk", "cz" or "en") for `use`.
 * A code the table does not hold is the page's and the web view's tag as it
 * is, and its dates and times are Slovak, as its texts are. Never the
 * machine's own locale, which is not the interface language.
 */
export function languageTag(code: string, use: LanguageTagUse): string {
  const tags = LANGUAGE_TAGS.get(code);
  if (tags) return tags[use];
  return use === "dateTime" ? languageTag("sk", use) : code;
}

/**
 * Declares `language` on the page's root element and, inside the desktop
 * shell, makes it the web view's language. A refusal of the host is logged;
 * the page works on in the language it had. Without a document (the
 * translations used outside a page) nothing happens.
 */
export function applyPageLanguage(language: string): void {
  if (typeof document === "undefined") return;
  document.documentElement.lang = languageTag(language, "page");
  if (!isDesktopShell()) return;
  invokeCommand("plugin:window|set_language", {
    language: languageTag(language, "webView"),
  }).catch((reason: unknown) => console.error("The window's language was not set:", reason));
}
