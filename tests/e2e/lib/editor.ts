// Opens the invoice editor in the real window the way the invoice list and the
// detail page do: through the frame's `navigateTo`, after putting an invoice
// read by the page's own storage into the store's copy slot for a copy. Both
// are found on the page's React tree from the navigation bar, so a test can
// reach the editor without going through the pages that lead to it.
import { expect } from "vitest";
import type { Session } from "./session";

const HANDLES = `
  const bar = document.querySelector(".brand-logo");
  const fiberKey = Object.keys(bar).find((k) => k.startsWith("__reactFiber$"));
  let navigateTo, storage, store;
  for (let f = bar[fiberKey]; f; f = f.return) {
    const props = f.memoizedProps ?? {};
    if (!navigateTo && typeof props.navigateTo === "function") navigateTo = props.navigateTo;
    if (!storage && props.value && typeof props.value.getInvoiceWithItems === "function")
      storage = props.value;
    for (let hook = f.memoizedState; !store && hook && typeof hook === "object"; hook = hook.next) {
      const value = hook.memoizedState;
      if (Array.isArray(value) && value[0] && typeof value[0].setInvoiceToCopy === "function")
        store = value[0];
    }
  }
  if (!navigateTo || !storage || !store) throw new Error("page handles not found");
  // Leaves any open editor first, so the next one starts afresh.
  navigateTo("dashboard");
  while (!document.querySelector(".dashboard-figures")) await new Promise((r) => setTimeout(r, 20));
`;

/** Waits until the editor shows its form. */
export async function waitForForm(s: Session): Promise<void> {
  const shown = () => s.run<boolean>("return !!document.getElementById('invoice-form')");
  await s.driver.wait(shown, 20_000).catch(async () => {
    expect(await shown(), "the invoice form").toBe(true);
  });
}

/** The editor for invoice `id`, or for a new invoice. */
export async function openEditor(s: Session, id: number | null = null): Promise<void> {
  await s.run(`${HANDLES} navigateTo("invoice-edit", args[0] ?? undefined);`, id);
}

/** The editor with a copy of invoice `id`, as the detail page's copy button opens it. */
export async function openCopy(s: Session, id: number): Promise<void> {
  await s.run(
    `${HANDLES}
     const invoice = await storage.getInvoiceWithItems(args[0]);
     if (!invoice) throw new Error("no invoice " + args[0]);
     store.setInvoiceToCopy(invoice);
     navigateTo("invoice-edit");`,
    id,
  );
}
