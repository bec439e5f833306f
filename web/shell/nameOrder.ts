// Lists of names in the order the interface language sorts them: "Ábel"
// beside "alfa", "Čistiareň" after "Cyril", "Chata" after "Hrad" in Slovak
// and Czech, never the byte order the database answers in.
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { languageTag } from "../lib/pageLanguage";

/**
 * `items` sorted by `name` with the collation of the interface language (a
 * missing name sorts as an empty one); equal names keep their order. One
 * collator per language, made when the language changes; the list is sorted
 * again only when `items` or the language change.
 */
export function useSortedByName<T extends { name: string | null }>(items: readonly T[]): T[] {
  const { i18n } = useTranslation();
  const language = languageTag(i18n.language, "page");
  const collator = useMemo(() => new Intl.Collator(language), [language]);
  return useMemo(
    () => [...items].sort((a, b) => collator.compare(a.name ?? "", b.name ?? "")),
    [items, collator],
  );
}
