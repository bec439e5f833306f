import { describe, expect, test } from "vitest";
import { firstIssuePerPath, validate } from "../lib/fieldRules";
import { issuesOf, type Issues } from "../lib/testing/issues";
import { companySchema } from "./companySchema";

const SK_IBAN = "SK3112000000198742637541";
const ICO_SK = "IČO must be 8 digits (SK format)";
const ICO_CZ = "IČO must be 8 digits (CZ format)";
const DIC_SK = "DIČ must be 10 digits (SK format)";
const DIC_CZ = "DIČ must be in format CZ12345678 (CZ format)";
const IC_DPH = "IČ DPH must be in format: 2 letters followed by 8-12 digits (e.g., SK1234567890)";
const IBAN_FORM = "IBAN must be in valid format (e.g., SK3112000000198742637541)";
const IBAN_LENGTH = "IBAN must be between 15 and 34 characters";
const SWIFT = "SWIFT/BIC must be 8 or 11 characters (e.g., GIBASKBX)";
const BANK = "Bank account must be in format: 123456-1234567890/1234 or 1234567890/1234";
const PREFIX_PATTERN = "Invoice prefix can only contain letters, numbers, dashes, and underscores";

describe("companySchema", () => {
  const company = (fields: Record<string, unknown>) => ({ name: "Acme s.r.o.", ...fields });

  test.each<[string, Record<string, unknown>, Issues]>([
    ["empty name", { name: "" }, [["name", "Company name is required"]]],
    ["name of blanks", { name: " \t\u00a0 " }, [["name", "Company name is required"]]],
    ["name of 200 Slovak letters", { name: "ľ".repeat(200) }, []],
    [
      "name of 201 characters",
      { name: "č".repeat(201) },
      [["name", "Company name must be at most 200 characters"]],
    ],
    [
      "address of 201",
      { address: "a".repeat(201) },
      [["address", "Address must be at most 200 characters"]],
    ],
    ["city of 101", { city: "a".repeat(101) }, [["city", "City must be at most 100 characters"]]],
    [
      "postal code of 11",
      { postal_code: "12345678901" },
      [["postal_code", "Postal code must be at most 10 characters"]],
    ],
    [
      "country of 101",
      { country: "a".repeat(101) },
      [["country", "Country must be at most 100 characters"]],
    ],
    [
      "empty prefix: required, then pattern",
      { invoice_prefix: "" },
      [
        ["invoice_prefix", "Invoice prefix is required"],
        ["invoice_prefix", PREFIX_PATTERN],
      ],
    ],
    [
      "prefix of blanks: required, then pattern",
      { invoice_prefix: "   " },
      [
        ["invoice_prefix", "Invoice prefix is required"],
        ["invoice_prefix", PREFIX_PATTERN],
      ],
    ],
    [
      "prefix of 11",
      { invoice_prefix: "ABCDEFGHIJK" },
      [["invoice_prefix", "Invoice prefix must be at most 10 characters"]],
    ],
    ["prefix with a blank", { invoice_prefix: "INV 1" }, [["invoice_prefix", PREFIX_PATTERN]]],
    ["lower-case prefix", { invoice_prefix: "inv-2025" }, []],
    ["prefix with underscore", { invoice_prefix: "FA_25" }, []],
    ["unknown locale", { locale: "de" }, [["locale", "Invalid input"]]],
    ["unknown layout", { pdf_layout: "fancy" }, [["pdf_layout", "Invalid input"]]],
    ["empty QR kind", { qr_code_type: "" }, [["qr_code_type", "Invalid input"]]],
    [
      "unknown interface language",
      { interface_language: "de" },
      [["interface_language", "Invalid input"]],
    ],
    ["VAT payer flag as a number", { is_vat_payer: 1 }, [["is_vat_payer", "Invalid input"]]],
    ["name as a number", { name: 5 }, [["name", "Invalid input"]]],
    ["optional text as null", { city: null }, [["city", "Invalid input"]]],
    // Cross checks of the identification numbers and bank fields.
    ["SK IČO", { ico: "12345678" }, []],
    ["SK IČO of 7 digits", { ico: "1234567" }, [["ico", ICO_SK]]],
    ["IČO with a leading blank", { ico: " 12345678" }, []],
    ["IČO in groups, as printed", { ico: "46 512 345" }, []],
    ["IČO of 7 digits in groups", { ico: "46 512 34" }, [["ico", ICO_SK]]],
    ["IČO with dashes", { ico: "46-512-345" }, [["ico", ICO_SK]]],
    ["IČO of blanks is not checked", { ico: "   " }, []],
    ["CZ IČO of 7 digits", { locale: "cz", ico: "1234567" }, [["ico", ICO_CZ]]],
    ["SK DIČ", { dic: "1234567890" }, []],
    ["SK DIČ with a country prefix", { dic: "SK1234567890" }, [["dic", DIC_SK]]],
    ["CZ DIČ", { locale: "cz", dic: "CZ12345678" }, []],
    ["CZ DIČ without letters", { locale: "cz", dic: "12345678" }, [["dic", DIC_CZ]]],
    ["CZ DIČ in lower case", { locale: "cz", dic: "cz12345678" }, [["dic", DIC_CZ]]],
    ["IČ DPH", { ic_dph: "SK1234567890" }, []],
    ["IČ DPH in lower case", { ic_dph: "sk1234567890" }, [["ic_dph", IC_DPH]]],
    ["IBAN in groups", { iban: "SK31 1200 0000 1987 4263 7541" }, []],
    ["IBAN in lower case", { iban: "sk31 1200 0000 1987 4263 7541" }, []],
    ["IBAN with blanks around it", { iban: `  ${SK_IBAN}\t` }, []],
    ["short IBAN: length only", { iban: "SK12345" }, [["iban", IBAN_LENGTH]]],
    [
      "IBAN 1234: format, then length",
      { iban: "1234" },
      [
        ["iban", IBAN_FORM],
        ["iban", IBAN_LENGTH],
      ],
    ],
    [
      "IBAN of 35",
      { iban: "SK31" + "1".repeat(31) },
      [
        ["iban", IBAN_FORM],
        ["iban", IBAN_LENGTH],
      ],
    ],
    ["SWIFT in lower case", { swift: "gibaskbx" }, []],
    ["SWIFT of 11", { swift: "GIBASKBX123" }, []],
    ["SWIFT of 7", { swift: "GIBASKB" }, [["swift", SWIFT]]],
    ["SWIFT with a leading blank", { swift: " GIBASKBX" }, [["swift", SWIFT]]],
    ["account with prefix", { bank_account: "123456-1234567890/1234" }, []],
    ["account without prefix", { bank_account: "1234567890/1111" }, []],
    ["bank code of three digits", { bank_account: "1234567890/123" }, [["bank_account", BANK]]],
    [
      "empty name and a bad IČO report both",
      { name: "", ico: "1" },
      [
        ["name", "Company name is required"],
        ["ico", ICO_SK],
      ],
    ],
    [
      "fields first, then the cross checks in their order",
      {
        bank_account: "1/1",
        swift: "x",
        iban: "1234",
        ic_dph: "x",
        dic: "x",
        ico: "x",
        invoice_prefix: "",
        name: "",
      },
      [
        ["name", "Company name is required"],
        ["invoice_prefix", "Invoice prefix is required"],
        ["invoice_prefix", PREFIX_PATTERN],
        ["ico", ICO_SK],
        ["dic", DIC_SK],
        ["ic_dph", IC_DPH],
        ["iban", IBAN_FORM],
        ["iban", IBAN_LENGTH],
        ["swift", SWIFT],
        ["bank_account", BANK],
      ],
    ],
    [
      "a wrong-kind value stops the cross checks",
      { locale: "de", ico: "x", iban: "1" },
      [["locale", "Invalid input"]],
    ],
    [
      "a wrong-kind name stops the cross checks",
      { name: 5, ico: "x" },
      [["name", "Invalid input"]],
    ],
  ])("%s", (_name, fields, want) => {
    expect(issuesOf(companySchema, company(fields))).toEqual(want);
  });

  test("the form shows the first issue of each field", () => {
    const result = validate(companySchema, company({ invoice_prefix: "", iban: "1234" }));
    expect(result.success).toBe(false);
    if (!result.success) {
      expect(Object.fromEntries(firstIssuePerPath(result.issues))).toEqual({
        invoice_prefix: "Invoice prefix is required",
        iban: IBAN_FORM,
      });
    }
  });

  test("defaults fill missing fields, unknown fields are dropped, values stay as typed", () => {
    const result = validate(companySchema, {
      id: 1,
      next_invoice_number: 42,
      name: "  Acme  ",
      iban: ` sk31 1200 0000 1987 4263 7541 `,
      swift: "gibaskbx",
      interface_language: "",
    });
    expect(result).toEqual({
      success: true,
      data: {
        name: "  Acme  ",
        iban: " sk31 1200 0000 1987 4263 7541 ",
        swift: "gibaskbx",
        invoice_prefix: "INV",
        locale: "sk",
        interface_language: undefined,
        is_vat_payer: true,
        pdf_layout: "classic",
      },
    });
  });

  test.each([
    ["46 512 345", "46512345"],
    ["\u00a046\u202f512\u00a0345 ", "46512345"],
    ["   ", ""],
  ])("an IČO typed as %j is stored as %j", (ico, stored) => {
    const result = validate(companySchema, company({ ico }));
    expect(result.success && result.data.ico).toBe(stored);
  });

  test.each([[""], [null]])("interface language %j validates to unset", (language) => {
    const result = validate(companySchema, company({ interface_language: language }));
    expect(result.success && result.data.interface_language).toBeUndefined();
  });

  test("given choices are kept", () => {
    const result = validate(
      companySchema,
      company({
        locale: "cz",
        is_vat_payer: false,
        pdf_layout: "compact",
        qr_code_type: "qr-platba",
        interface_language: "en",
      }),
    );
    expect(result.success && result.data).toMatchObject({
      locale: "cz",
      is_vat_payer: false,
      pdf_layout: "compact",
      qr_code_type: "qr-platba",
      interface_language: "en",
    });
  });
});
