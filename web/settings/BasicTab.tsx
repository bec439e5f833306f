import { useTranslation } from "react-i18next";
import { Input } from "../shell/kit";
import { LookupAction } from "../shell/lookup/LookupAction";
import { useLookupButton, type LookupField, type LookupKind } from "../shell/lookup/formLookup";
import type { CompanyFormState, ProfileTextField } from "./companyForm";
import { Checkbox } from "./parts";

const FULL = "col s12";
const HALF = "col s12 m6";

const LAYOUT: readonly {
  field: ProfileTextField;
  label: string;
  placeholder: string;
  grid: string;
  lookup?: LookupKind;
}[] = [
  { field: "name", label: "company.name", placeholder: "My Company s.r.o.", grid: FULL },
  { field: "address", label: "company.address", placeholder: "Main Street 123", grid: HALF },
  { field: "city", label: "company.city", placeholder: "Bratislava", grid: HALF },
  { field: "postal_code", label: "company.postalCode", placeholder: "81101", grid: HALF },
  { field: "country", label: "company.country", placeholder: "Slovakia", grid: HALF },
  { field: "ico", label: "company.ico", placeholder: "12345678", grid: HALF, lookup: "register" },
  { field: "dic", label: "company.dic", placeholder: "1234567890", grid: HALF },
  {
    field: "ic_dph",
    label: "company.icDph",
    placeholder: "SK1234567890",
    grid: HALF,
    lookup: "vat",
  },
  {
    field: "bank_account",
    label: "company.bankAccount",
    placeholder: "1234567890/1111",
    grid: HALF,
  },
  {
    field: "iban",
    label: "company.iban",
    placeholder: "SK31 1200 0000 1987 4263 7541",
    grid: HALF,
  },
  { field: "swift", label: "company.swift", placeholder: "GIBASKBX", grid: HALF },
  { field: "invoice_prefix", label: "company.invoicePrefix", placeholder: "2026", grid: HALF },
];

export interface BasicTabProps {
  values: CompanyFormState;
  errors: ReadonlyMap<string, string>;
  onChange: (field: ProfileTextField | "is_vat_payer", value: string | boolean) => void;
  onBlur: (field: ProfileTextField) => void;
  /** Writes what a lookup found into the form; the form then counts as changed. */
  onLookup: (found: [LookupField, string][]) => void;
}

/** The company profile: identity, address, tax numbers, bank details and invoice prefix. */
export function BasicTab({ values, errors, onChange, onBlur, onLookup }: BasicTabProps) {
  const { t } = useTranslation();
  const lookups = {
    register: useLookupButton("register", values.ico, onLookup, t),
    vat: useLookupButton("vat", values.ic_dph, onLookup, t),
  };
  return (
    <div className="basic-tab">
      <div className="row">
        {LAYOUT.map(({ field, label, placeholder, grid, lookup }) => {
          const input = (
            <Input
              key={field}
              name={field}
              label={t(label)}
              className={lookup ? "input-with-action-field" : grid}
              placeholder={placeholder}
              value={values[field]}
              error={errors.get(field)}
              onChange={(event) => onChange(field, event.target.value)}
              onBlur={() => onBlur(field)}
            />
          );
          if (!lookup) return input;
          const { busy, press } = lookups[lookup];
          return (
            <LookupAction key={field} kind={lookup} grid={grid} busy={busy} onPress={press}>
              {input}
            </LookupAction>
          );
        })}
      </div>
      <Checkbox
        name="is_vat_payer"
        checked={values.is_vat_payer}
        onChange={(checked) => onChange("is_vat_payer", checked)}
      >
        {t("company.isVatPayer")}
      </Checkbox>
      <p className="caption">{t("company.isVatPayerHelp")}</p>
      <div className="divider" style={{ margin: "30px 0" }} />
    </div>
  );
}
