import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { applyPageLanguage } from "../../lib/pageLanguage";
import type { Company } from "../../storage/types";
import { DEFAULT_LANGUAGE, translationResources } from "./table";

export { DEFAULT_LANGUAGE, LANGUAGES, translationResources } from "./table";
export type { Language, TranslationTable } from "./table";

/**
 * Sets up the page's translation facility once: the table, "sk" as the first
 * and the fallback language, values inserted as they are (no text inserts any)
 * and bound to React so that a switch redraws every translated component;
 * each language switched to is the page's and the web view's language too
 * (`applyPageLanguage`). Later calls do nothing.
 */
export function setupTranslations(): typeof i18next {
  if (!i18next.isInitialized) {
    // Before init, so that the first language is declared too.
    i18next.on("languageChanged", applyPageLanguage);
    void i18next.use(initReactI18next).init({
      resources: translationResources,
      lng: DEFAULT_LANGUAGE,
      fallbackLng: DEFAULT_LANGUAGE,
      ns: ["translation"],
      defaultNS: "translation",
      // Pages pass English sentences as keys ("Client created successfully"),
      // so only "." separates key levels; ":" is text.
      nsSeparator: false,
      interpolation: { escapeValue: false },
      initAsync: false,
      returnNull: false,
    });
  }
  return i18next;
}

/**
 * The interface language a company asks for: its `interface_language` when set
 * and not empty, else its `locale`; null when neither gives a code (or when
 * there is no company), in which case the current language stays.
 */
export function interfaceLanguageOf(
  company: Pick<Company, "interface_language" | "locale"> | null | undefined,
): string | null {
  if (!company) return null;
  const chosen = company.interface_language ? company.interface_language : company.locale;
  return chosen ? chosen : null;
}

/**
 * The BCP 47 tag in which a date or time is shown to a reader of interface
 * language `code`: "sk-SK", "cs-CZ", and for English "en-GB" (day before
 * month and a 24-hour clock, as in the Slovak and Czech forms). A code the
 * table does not hold gets Slovak, as its texts do. Never the machine's own
 * locale, which is not the interface language.
 */
export function interfaceLocaleTag(code: string): string {
  switch (code) {
    case "cz":
      return "cs-CZ";
    case "en":
      return "en-GB";
    default:
      return "sk-SK";
  }
}

/** The code last switched to. */
export function currentLanguage(): string {
  return i18next.language;
}

/**
 * Makes `code` the current language at once; a code the table does not hold
 * is taken as it is and every lookup then falls back to Slovak.
 */
export function switchLanguage(code: string): Promise<unknown> {
  return setupTranslations().changeLanguage(code);
}

/**
 * Switches to the language a company asks for when that differs from the
 * current one; used at start-up and whenever the company changes.
 */
export async function followCompanyLanguage(
  company: Pick<Company, "interface_language" | "locale"> | null | undefined,
): Promise<void> {
  const code = interfaceLanguageOf(company);
  if (code && code !== i18next.language) await switchLanguage(code);
}
