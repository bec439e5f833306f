import { cz } from "./cz";
import { en } from "./en";
import { sk, type TranslationTable } from "./sk";

export type { TranslationTable } from "./sk";

/** Translation language codes; "cz" (not "cs") is also the Czech company country. */
export const LANGUAGES = ["sk", "cz", "en"] as const;
export type Language = (typeof LANGUAGES)[number];

/** The language the page starts in and falls back to for a missing key. */
export const DEFAULT_LANGUAGE: Language = "sk";

/** The one namespace, "translation", per language. */
export const translationResources = {
  sk: { translation: sk },
  cz: { translation: cz },
  en: { translation: en },
} satisfies Record<Language, { translation: TranslationTable }>;
