import { afterEach, describe, expect, test, vi } from "vitest";
import type { PageAction } from "../lib/navigation";
import type { InvoiceWithItems } from "../storage/types";
import { createPageChanges } from "./pageChanges";

const invoice = { id: 7, invoice_number: "FV-7/2025" } as unknown as InvoiceWithItems;

interface PendingRead {
  resolve(invoice: InvoiceWithItems | null): void;
  reject(reason: unknown): void;
}

/** Page changes whose invoice reads are settled by the test. */
function changes() {
  const actions: PageAction[] = [];
  const reads: PendingRead[] = [];
  const read = vi.fn(
    (_id: number) =>
      new Promise<InvoiceWithItems | null>((resolve, reject) => reads.push({ resolve, reject })),
  );
  return { actions, reads, read, changes: createPageChanges((a) => actions.push(a), read, 200) };
}

describe("page changes", () => {
  afterEach(() => vi.useRealTimers());

  test("a page without an invoice, or without an id, is shown at once", () => {
    const { actions, read, changes: c } = changes();
    c.navigate("invoices");
    c.navigate("client-edit", 3);
    c.navigate("invoice-edit");
    expect(actions).toEqual([
      { type: "navigate", page: "invoices", id: undefined },
      { type: "navigate", page: "client-edit", id: 3 },
      { type: "navigate", page: "invoice-edit", id: undefined },
    ]);
    expect(read).not.toHaveBeenCalled();
  });

  test.each([
    ["found", invoice],
    ["missing", null],
  ])("an invoice's page is shown once the invoice is read (%s), with it", async (_name, found) => {
    const { actions, reads, read, changes: c } = changes();
    c.navigate("invoice-detail", 7);
    expect(read).toHaveBeenCalledWith(7);
    expect(actions).toEqual([]);
    reads[0].resolve(found);
    await vi.waitFor(() => expect(actions).toHaveLength(1));
    expect(actions[0]).toEqual({
      type: "navigate",
      page: "invoice-detail",
      id: 7,
      readAhead: { invoice: found },
    });
  });

  test("a read that fails or outlasts the bound leaves the reading to the page", async () => {
    vi.useFakeTimers();
    const { actions, reads, changes: c } = changes();
    c.navigate("invoice-edit", 7);
    await vi.advanceTimersByTimeAsync(200);
    expect(actions).toEqual([
      { type: "navigate", page: "invoice-edit", id: 7, readAhead: undefined },
    ]);
    reads[0].resolve(invoice);
    c.navigate("invoice-detail", 8);
    reads[1].reject("disk I/O error");
    await vi.advanceTimersByTimeAsync(0);
    expect(actions).toHaveLength(2);
    expect(actions[1]).toEqual({
      type: "navigate",
      page: "invoice-detail",
      id: 8,
      readAhead: undefined,
    });
  });

  test("a later change wins over one still reading", async () => {
    const { actions, reads, changes: c } = changes();
    c.navigate("invoice-detail", 7);
    c.navigate("invoice-edit", 8);
    c.setPage("dashboard");
    c.navigate("invoice-edit", 9);
    reads[2].resolve(invoice);
    reads[0].resolve(invoice);
    reads[1].resolve(invoice);
    await vi.waitFor(() => expect(actions).toHaveLength(2));
    await new Promise((r) => setTimeout(r, 0));
    expect(actions.map((a) => (a.type === "navigate" ? [a.page, a.id] : [a.page]))).toEqual([
      ["dashboard"],
      ["invoice-edit", 9],
    ]);
  });
});
