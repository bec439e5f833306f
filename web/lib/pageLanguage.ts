// The language the page declares and the web view speaks: the interface's
// "sk", "cz" or "en" as a BCP 47 tag. The web view draws its date fields in
// its own preferred language, not by the page's `lang`, so the host is told
// too; without that a Slovak interface on an English desktop shows 12/17/2026.
import { invokeCommand, isDesktopShell } from "../bridge/invoke";

/** The `lang` of the page for an interface language: Czech is "cs"; a code the table lacks, as it is. */
export function pageLanguageTag(language: string): string {
  return language === "cz" ? "cs" : language;
}

/**
 * The language the web view is asked to prefer. English asks for British
 * English, whose date fields put the day first like every date the program
 * writes (and like the Slovak and Czech ones).
 */
export function webViewLanguageOf(language: string): string {
  const tag = pageLanguageTag(language);
  return tag === "en" ? "en-GB" : tag;
}

/**
 * Declares `language` on the page's root element and, inside the desktop
 * shell, makes it the web view's language. A refusal of the host is logged;
 * the page works on in the language it had. Without a document (the
 * translations used outside a page) nothing happens.
 */
export function applyPageLanguage(language: string): void {
  if (typeof document === "undefined") return;
  document.documentElement.lang = pageLanguageTag(language);
  if (!isDesktopShell()) return;
  invokeCommand("plugin:window|set_language", { language: webViewLanguageOf(language) }).catch(
    (reason: unknown) => console.error("The window's language was not set:", reason),
  );
}
