import { createInstance, type i18n } from "i18next";
import { useContext } from "react";
import { I18nContext } from "react-i18next";
import { applyPageLanguage, languageTag } from "../../lib/pageLanguage";
import type { Company } from "../../storage/types";
import { DEFAULT_LANGUAGE, translationResources } from "./table";

export { DEFAULT_LANGUAGE, LANGUAGES, translationResources } from "./table";
export type { Language, TranslationTable } from "./table";

/** The page's translation facility: an i18next instance that holds the table. */
export type Translations = i18n;

export interface TranslationsOptions {
  /** The language it starts in; Slovak when left out. */
  language?: string;
}

/**
 * A translation facility of its own: the table, `language` (else "sk") as the
 * first language and "sk" as the fallback, values inserted as they are (no
 * text inserts any); each language switched to, the first included, is the
 * page's and the web view's language too (`applyPageLanguage`). Ready when
 * answered. The page makes one and provides it with react-i18next's
 * `I18nextProvider`, so that a switch redraws every translated component;
 * each test makes its own.
 */
export function createTranslations({
  language = DEFAULT_LANGUAGE,
}: TranslationsOptions = {}): Translations {
  const translations = createInstance();
  // Before init, so that the first language is declared too.
  translations.on("languageChanged", applyPageLanguage);
  void translations.init({
    resources: translationResources,
    lng: language,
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
  return translations;
}

/**
 * The translations of the nearest `I18nextProvider`, for code that switches
 * the language or hands the translator on. Unlike `useTranslation`, the
 * calling component is not drawn again at each switch.
 */
export function useTranslations(): Translations {
  const translations = useContext(I18nContext)?.i18n;
  if (!translations)
    throw new Error("useTranslations needs an I18nextProvider above the component");
  return translations;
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
 * language `code`: `languageTag(code, "dateTime")` ("sk-SK", "cs-CZ", "en-GB";
 * Slovak for a code the table does not hold).
 */
export function interfaceLocaleTag(code: string): string {
  return languageTag(code, "dateTime");
}

/**
 * Switches `translations` to the language a company asks for when that differs
 * from the current one; used at start-up and whenever the company changes. A
 * code the table does not hold is taken as it is, and every lookup then falls
 * back to Slovak.
 */
export async function followCompanyLanguage(
  translations: Translations,
  company: Pick<Company, "interface_language" | "locale"> | null | undefined,
): Promise<void> {
  const code = interfaceLanguageOf(company);
  if (code && code !== translations.language) await translations.changeLanguage(code);
}
