import { useState } from "react";
import type { ReadAhead } from "../lib/navigation";
import type { InvoiceWithItems } from "../storage/types";

/** A read invoice as its page holds it: found, or missing when there is none. */
export function readOutcome(
  invoice: InvoiceWithItems | null,
): { state: "found"; invoice: InvoiceWithItems } | { state: "missing" } {
  return invoice ? { state: "found", invoice } : { state: "missing" };
}

/**
 * The invoice a page of invoice `id` was shown with, taken once when the page
 * opens: the page draws it at once and reads nothing. Undefined when the page
 * must read the invoice itself.
 */
export function useReadAhead(id: number | null, readAhead?: ReadAhead): ReadAhead | undefined {
  const [ahead] = useState(() => (id == null ? undefined : readAhead));
  return ahead;
}
