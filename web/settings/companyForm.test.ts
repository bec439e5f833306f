import { expect, test } from "vitest";
import { formStateOf } from "./companyForm";

// The form fills what a company leaves open by the rules storage reads the
// row with (storage/companyRules.ts), so both show the same company.
test.each([
  ["nothing set", {}, true, "pay-by-square"],
  ["a Czech company", { locale: "cz" }, true, "qr-platba"],
  [
    "a stored kind and a non-payer",
    { qr_code_type: "epc069-12", is_vat_payer: false },
    false,
    "epc069-12",
  ],
] as const)("%s", (_name, company, payer, kind) => {
  const values = formStateOf(company);
  expect(values.is_vat_payer).toBe(payer);
  expect(values.qr_code_type).toBe(kind);
});
