// The lookup buttons of a form: the register by IČO and the VIES service by
// VAT number. A found company fills the form's fields that the answer gives
// a text for; not found and failures only notify and change no field.
import { useCallback, useEffect, useRef, useState } from "react";
import type { TFunction } from "i18next";
import { useNotify, type Notify } from "../notify";
import { lookupCompanyByIco, lookupVatNumber } from "../../lib/lookup/lookup";

export type LookupKind = "register" | "vat";

/** The fields a lookup may fill, in the order they are set. */
export const LOOKUP_FIELDS = {
  register: ["ico", "name", "address", "city", "postal_code", "country", "dic", "ic_dph"],
  vat: ["ic_dph", "name", "address", "city", "postal_code", "country"],
} as const;

export type LookupField = (typeof LOOKUP_FIELDS)[LookupKind][number];

const KEYS = {
  register: {
    missing: "company.lookupMissingIco",
    notFound: "company.lookupNotFound",
    success: "company.lookupSuccess",
    failed: "company.lookupFailed",
    button: "company.lookupButton",
    loading: "company.lookupLoading",
    log: "Registry lookup failed",
  },
  vat: {
    missing: "company.lookupVatMissing",
    notFound: "company.lookupVatNotFound",
    success: "company.lookupVatSuccess",
    failed: "company.lookupVatFailed",
    button: "company.lookupVatButton",
    loading: "company.lookupVatLoading",
    log: "VAT lookup failed",
  },
} as const;

/** The label of a lookup button, busy or not. */
export function lookupLabel(kind: LookupKind, busy: boolean, t: TFunction): string {
  return t(busy ? KEYS[kind].loading : KEYS[kind].button);
}

/** The answer's non-empty texts for the fields of this kind, in their order. */
async function findFields(
  kind: LookupKind,
  value: string,
): Promise<[LookupField, string][] | null> {
  const pick = (answer: Record<string, unknown>, from: (field: LookupField) => string) =>
    LOOKUP_FIELDS[kind].flatMap((field): [LookupField, string][] => {
      const text = answer[from(field)];
      return typeof text === "string" && text !== "" ? [[field, text]] : [];
    });
  if (kind === "register") {
    const answer = await lookupCompanyByIco(value);
    return answer && pick({ ...answer }, (field) => field);
  }
  const answer = await lookupVatNumber(value);
  return answer && pick({ ...answer }, (field) => (field === "ic_dph" ? "vat" : field));
}

/**
 * One press of a lookup button on the form's current `ico` (register) or
 * `ic_dph` (VAT) value. `apply` receives the found fields in their order.
 * Settles once the notice is shown; never rejects. An answer that arrives
 * after `signal` is aborted (the form is gone) is dropped: nothing is applied
 * and no notice tells of a fill that did not happen.
 */
export async function runLookup(
  kind: LookupKind,
  current: string,
  apply: (fields: [LookupField, string][]) => void,
  t: TFunction,
  notify: Notify,
  signal?: AbortSignal,
): Promise<void> {
  const keys = KEYS[kind];
  const value = current.trim();
  if (value === "") {
    notify.error(t(keys.missing));
    return;
  }
  let found: [LookupField, string][] | null;
  try {
    found = await findFields(kind, value);
  } catch (error) {
    console.error(keys.log, error);
    if (!signal?.aborted) notify.error(t(keys.failed));
    return;
  }
  if (signal?.aborted) return;
  if (found === null) {
    notify.error(t(keys.notFound));
    return;
  }
  apply(found);
  notify.success(t(keys.success));
}

/**
 * A lookup button's busy flag and its press handler: one lookup at a time per
 * button, and the flag is cleared however the lookup ends. An answer that
 * arrives after the form has gone is dropped.
 */
export function useLookupButton(
  kind: LookupKind,
  current: string,
  apply: (fields: [LookupField, string][]) => void,
  t: TFunction,
): { busy: boolean; press: () => void } {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const notify = useNotify();
  const mounted = useRef<AbortController | null>(null);
  useEffect(() => {
    const controller = new AbortController();
    mounted.current = controller;
    return () => controller.abort();
  }, []);
  const press = useCallback(() => {
    if (running.current) return;
    const value = current;
    if (value.trim() !== "") {
      running.current = true;
      setBusy(true);
    }
    const signal = mounted.current?.signal;
    void runLookup(kind, value, apply, t, notify, signal).finally(() => {
      running.current = false;
      if (!signal?.aborted) setBusy(false);
    });
  }, [kind, current, apply, t, notify]);
  return { busy, press };
}
