import { useCallback, useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Input } from "../shell/kit";
import { LookupAction } from "../shell/lookup/LookupAction";
import type { Client } from "../storage/types";
import { firstIssuePerPath, validate } from "../lib/fieldRules";
import { clientSchema, type ClientFormValues } from "./clientSchema";
import { useLookupButton, type LookupField, type LookupKind } from "../shell/lookup/formLookup";

export const CLIENT_FORM_ID = "client-form";

export const CLIENT_FIELDS = [
  "name",
  "address",
  "city",
  "postal_code",
  "country",
  "ico",
  "dic",
  "ic_dph",
  "email",
  "phone",
] as const;

export type ClientField = (typeof CLIENT_FIELDS)[number];
export type ClientFormTexts = Record<ClientField, string>;

/** The form's texts for a client: an empty or NULL column is the empty text. */
export function formTexts(client: Client | null | undefined): ClientFormTexts {
  const texts = {} as ClientFormTexts;
  for (const field of CLIENT_FIELDS) texts[field] = client?.[field] ?? "";
  return texts;
}

interface FieldLayout {
  field: ClientField;
  label: string;
  grid: string;
  placeholder: string;
  type?: "email";
  lookup?: LookupKind;
}

const LAYOUT: readonly FieldLayout[] = [
  { field: "name", label: "client.name", grid: "col s12", placeholder: "Company Name s.r.o." },
  { field: "address", label: "company.address", grid: "col s12", placeholder: "Street 123" },
  { field: "city", label: "company.city", grid: "col s12 m6", placeholder: "Bratislava" },
  { field: "postal_code", label: "company.postalCode", grid: "col s12 m2", placeholder: "81101" },
  { field: "country", label: "company.country", grid: "col s12 m4", placeholder: "Slovakia" },
  {
    field: "ico",
    label: "company.ico",
    grid: "col s12 m5",
    placeholder: "12345678",
    lookup: "register",
  },
  { field: "dic", label: "company.dic", grid: "col s12 m2", placeholder: "1234567890" },
  {
    field: "ic_dph",
    label: "company.icDph",
    grid: "col s12 m5",
    placeholder: "SK1234567890",
    lookup: "vat",
  },
  {
    field: "email",
    label: "client.email",
    // A whole row until the window is wide: addresses run long.
    grid: "col s12 l6",
    placeholder: "info@example.com",
    type: "email",
  },
  { field: "phone", label: "client.phone", grid: "col s12 l6", placeholder: "+421 123 456 789" },
];

export interface ClientFormProps {
  client: Client | null;
  onSubmit: (values: ClientFormValues) => void;
}

/**
 * The client's ten fields, checked with the client rules: a field at its blur
 * (and at every change once a submit was tried), the whole form at submit. It
 * has no buttons of its own beyond the lookups; the page's submit button names
 * the form by its id.
 */
export function ClientForm({ client, onSubmit }: ClientFormProps) {
  const { t } = useTranslation();
  const [texts, setTexts] = useState<ClientFormTexts>(() => formTexts(client));
  const [messages, setMessages] = useState<Partial<Record<ClientField, string>>>({});
  const [submitTried, setSubmitTried] = useState(false);
  const formRef = useRef<HTMLFormElement>(null);

  // The editor's load arrives after the first drawing: a new client resets the form.
  const [shownClient, setShownClient] = useState(client);
  if (client !== shownClient) {
    setShownClient(client);
    setTexts(formTexts(client));
    setMessages({});
  }

  const checkField = (field: ClientField, values: ClientFormTexts) => {
    const result = validate(clientSchema, values);
    const message = result.success ? undefined : firstIssuePerPath(result.issues).get(field);
    setMessages((shown) => ({ ...shown, [field]: message }));
  };

  const change = (field: ClientField, value: string) => {
    const next = { ...texts, [field]: value };
    setTexts(next);
    if (submitTried) checkField(field, next);
  };

  // Filled fields are not checked now: at their next blur or at submit. An
  // answer lands on the texts as they are when it arrives.
  const applyLookup = useCallback((found: [LookupField, string][]) => {
    setTexts((current) => {
      const next = { ...current };
      for (const [field, value] of found) next[field] = value;
      return next;
    });
  }, []);
  const lookups = {
    register: useLookupButton("register", texts.ico, applyLookup, t),
    vat: useLookupButton("vat", texts.ic_dph, applyLookup, t),
  };

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    setSubmitTried(true);
    const result = validate(clientSchema, texts);
    if (result.success) {
      setMessages({});
      onSubmit(result.data);
      return;
    }
    const shown = firstIssuePerPath(result.issues);
    setMessages(Object.fromEntries(shown));
    const first = CLIENT_FIELDS.find((field) => shown.has(field));
    if (first) {
      const input = formRef.current?.elements.namedItem(first);
      if (input instanceof HTMLInputElement) input.focus();
    }
  };

  return (
    <form id={CLIENT_FORM_ID} ref={formRef} onSubmit={submit}>
      <div className="row">
        {LAYOUT.map(({ field, label, grid, placeholder, type, lookup }) => {
          const input = (
            <Input
              key={field}
              id={`client-${field}`}
              name={field}
              type={type ?? "text"}
              label={t(label)}
              className={lookup ? "input-with-action-field" : grid}
              placeholder={placeholder}
              value={texts[field]}
              error={messages[field]}
              onChange={(event) => change(field, event.target.value)}
              onBlur={() => checkField(field, texts)}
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
    </form>
  );
}
