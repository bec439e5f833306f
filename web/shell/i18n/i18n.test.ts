import { describe, expect, test } from "vitest";
import {
  createTranslations,
  followCompanyLanguage,
  interfaceLanguageOf,
  interfaceLocaleTag,
  translationResources,
} from ".";

type Tree = { [key: string]: string | Tree };

function entriesOf(tree: Tree, prefix = ""): [string, string][] {
  return Object.entries(tree).flatMap(([key, value]): [string, string][] =>
    typeof value === "string" ? [[`${prefix}${key}`, value]] : entriesOf(value, `${prefix}${key}.`),
  );
}
const keysOf = (tree: Tree) => entriesOf(tree).map(([key]) => key);

const keys = {
  sk: keysOf(translationResources.sk.translation),
  cz: keysOf(translationResources.cz.translation),
  en: keysOf(translationResources.en.translation),
};

describe("translation table", () => {
  test("all three languages hold the same 260 keys in the same order", () => {
    expect(keys.sk).toHaveLength(260);
    expect(keys.cz).toEqual(keys.sk);
    expect(keys.en).toEqual(keys.sk);
    expect(new Set(keys.sk).size).toBe(260);
  });

  test("groups have their sizes, nested groups included", () => {
    const count = (prefix: string) => keys.sk.filter((k) => k.startsWith(prefix)).length;
    expect(
      Object.fromEntries(
        ["app", "common", "nav", "dashboard", "company", "client", "invoice", "help", "backup"].map(
          (g) => [g, count(`${g}.`)],
        ),
      ),
    ).toEqual({
      app: 2,
      common: 19,
      nav: 5,
      dashboard: 6,
      company: 77,
      client: 12,
      invoice: 75,
      help: 36,
      backup: 28,
    });
    expect(
      [
        "invoice.paymentMethods.",
        "invoice.status.",
        "help.gettingStartedList.",
        "help.invoiceManagementList.",
        "help.exportFeaturesList.",
        "help.qrCodesList.",
        "help.tipsList.",
      ].map(count),
    ).toEqual([3, 4, 4, 6, 2, 3, 7]);
  });

  // Only a refused backup's texts name what was found, as parameters.
  const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]);
  const english = Object.fromEntries(entriesOf(translationResources.en.translation));

  test("no text is empty or carries markup, nor placeholders outside the backup group", () => {
    for (const lang of ["sk", "cz", "en"] as const) {
      for (const [key, text] of entriesOf(translationResources[lang].translation)) {
        expect(text.trim(), `${lang} ${key}`).not.toBe("");
        const parameters = key.startsWith("backup.") ? text.replace(/\{\{\w+\}\}/g, "") : text;
        expect(parameters, `${lang} ${key}`).not.toMatch(/[<>]|\{\{/);
        expect(placeholders(text).sort(), `${lang} ${key}`).toEqual(
          placeholders(english[key]).sort(),
        );
      }
    }
  });
});

// Letters that only one of the two languages writes: a Slovak text holding one
// of Czech's, or the reverse, has slipped into the other language.
describe("Slovak and Czech", () => {
  const onlyIn = { cz: /[ěřůĚŘŮ]/u, sk: /[äľĺŕôÄĽĹŔÔ]/u };
  test.each([
    ["sk", "cz"],
    ["cz", "sk"],
  ] as const)("no %s text holds a letter that only %s writes", (language, other) => {
    const slips = entriesOf(translationResources[language].translation).filter(([, text]) =>
      onlyIn[other].test(text),
    );
    expect(slips).toEqual([]);
  });
});

// Texts that other parts of the program and the user rely on, word for word,
// the odd ones included on purpose: "Ridoved" for invoices in Czech, quotation
// marks inside texts, "ICO" without its accent in English, "..." in Slovak
// against "…" in Czech.
describe("translated texts", () => {
  const rows: [key: string, sk: string, cz: string, en: string][] = [
    ["app.title", "Ridoved", "Ridoved", "Invoices"],
    [
      "common.save",
      ': Uložené v "Stiahnuté"',
      ': Uloženo v "Stažených souborech"',
      ": Saved in Downloads",
    ],
    ["nav.dashboard", "Nástenka", "Dashboard", "Dashboard"],
    ["nav.invoices", "Faktúry", "Ridoved", "Invoices"],
    ["dashboard.totalRevenue", "Celkový príjem", "Celkový příjem", "Total Revenue"],
    [
      "company.isVatPayerHelp",
      'Ak nie ste platca DPH, faktúry nebudú obsahovať DPH a zobrazí sa poznámka "Nie som platcom DPH"',
      'Pokud nejste plátce DPH, faktury nebudou obsahovat DPH a zobrazí se poznámka "Nejsem plátcem DPH"',
      'If you are not a VAT payer, invoices will not include VAT and will display a note "Not a VAT payer"',
    ],
    [
      "company.lookupMissingIco",
      "Zadajte IČO pred vyhľadaním.",
      "Zadejte IČO před vyhledáním.",
      "Enter the ICO before searching.",
    ],
    ["company.lookupVatButton", "Vyhľadať DIČ", "Vyhledat DIČ", "Lookup VAT ID"],
    ["invoice.status.sent", "Odoslané", "Odesláno", "Sent"],
    [
      "invoice.noClientEmail",
      "Klient nemá nastavený email",
      "Klient nemá nastavený email",
      "Client has no email set",
    ],
    [
      "help.gettingStartedList.addCompanyInfo",
      "Doplňte údaje o spoločnosti (názov, adresa, IČO, DIČ...).",
      "Doplňte údaje o firmě (název, adresa, IČO…).",
      "Fill in company details (name, address, tax IDs).",
    ],
    [
      "help.gettingStartedList.createInvoice",
      "V sekcii Faktúry vytvorte prvú faktúru.",
      "V sekci Ridoved vystavte první fakturu.",
      "Create your first invoice under Invoices.",
    ],
    [
      "help.tipsList.paymentStatus",
      "Označenie zaplatené sleduje platby.",
      "Sledujte platby označením „zaplaceno“.",
      "Mark invoices as paid to track status.",
    ],
  ];

  const textOf = (lang: "sk" | "cz" | "en", key: string) =>
    new Map(entriesOf(translationResources[lang].translation)).get(key);

  test.each(rows)("%s", (key, sk, cz, en) => {
    expect({ sk: textOf("sk", key), cz: textOf("cz", key), en: textOf("en", key) }).toEqual({
      sk,
      cz,
      en,
    });
  });
});

describe("lookup", () => {
  test.each([
    ["sk", "nav.invoices", "Faktúry"],
    ["cz", "nav.invoices", "Ridoved"],
    ["en", "nav.invoices", "Invoices"],
    ["sk", "common.save", ': Uložené v "Stiahnuté"'],
    ["cz", "common.save", ': Uloženo v "Stažených souborech"'],
    ["en", "help.gettingStartedText", "Set up Quillora in minutes:"],
    // A code the table does not hold falls back to Slovak.
    ["de", "nav.invoices", "Faktúry"],
    // Keys that no language holds show themselves, in every language.
    ["en", "Invoice created successfully", "Invoice created successfully"],
    ["cz", "Company settings saved successfully!", "Company settings saved successfully!"],
    ["sk", "Client updated successfully", "Client updated successfully"],
  ])("%s: %s is %s", async (lang, key, text) => {
    const translations = createTranslations();
    await translations.changeLanguage(lang);
    expect(translations.t(key)).toBe(text);
  });

  test("a default text stands in only where both languages miss the key", () => {
    const translations = createTranslations({ language: "en" });
    expect(translations.t("company.basicInfoTab", { defaultValue: "x" })).toBe("About Company");
    expect(translations.t("no.such.key", { defaultValue: "Fallback" })).toBe("Fallback");
  });

  test("each set of translations keeps its own language", async () => {
    const first = createTranslations();
    const second = createTranslations({ language: "cz" });
    await first.changeLanguage("en");
    expect([first.language, second.language]).toEqual(["en", "cz"]);
    expect([first.t("nav.invoices"), second.t("nav.invoices")]).toEqual(["Invoices", "Ridoved"]);
  });
});

describe("interface language of a company", () => {
  test.each([
    [{ interface_language: "en", locale: "cz" }, "en"],
    [{ interface_language: null, locale: "cz" }, "cz"],
    [{ interface_language: "", locale: "sk" }, "sk"],
    [{ interface_language: "xx", locale: "sk" }, "xx"],
    [{ interface_language: null, locale: "" }, null],
    [null, null],
  ] as const)("%o gives %s", (company, want) => {
    expect(interfaceLanguageOf(company as never)).toBe(want);
  });

  test("following a company switches the current language, none keeps it", async () => {
    const translations = createTranslations();
    await followCompanyLanguage(translations, { interface_language: null, locale: "cz" });
    expect(translations.language).toBe("cz");
    await followCompanyLanguage(translations, null);
    expect(translations.language).toBe("cz");
    await followCompanyLanguage(translations, { interface_language: "en", locale: "cz" });
    expect(translations.t("nav.invoices")).toBe("Invoices");
  });
});

// A time is read day first and on a 24-hour clock in every interface language,
// whatever the machine's own locale is.
describe("dates and times in the interface language", () => {
  const afternoon = new Date(2025, 2, 1, 14, 5, 9);
  test.each([
    ["sk", "sk-SK", /^1\. ?3\. ?2025,? 14:05:09$/],
    ["cz", "cs-CZ", /^1\. ?3\. ?2025,? 14:05:09$/],
    ["en", "en-GB", /^01\/03\/2025, 14:05:09$/],
    // As for its texts, a code the table does not hold gets Slovak.
    ["de", "sk-SK", /^1\. ?3\. ?2025,? 14:05:09$/],
  ])("%s: %s", (language, tag, shown) => {
    expect(interfaceLocaleTag(language)).toBe(tag);
    expect(afternoon.toLocaleString(interfaceLocaleTag(language))).toMatch(shown);
  });
});
