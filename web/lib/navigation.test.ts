import { describe, expect, test } from "vitest";
import {
  brandText,
  initialPageState,
  pageReducer,
  shownPage,
  type PageState,
  type PageStateAction,
} from "./navigation";

describe("page state machine", () => {
  const run = (actions: PageStateAction[], from: PageState = initialPageState) =>
    actions.reduce(pageReducer, from);

  test.each<[string, PageStateAction[], PageState]>([
    ["starts on the dashboard", [], { page: "dashboard", selectedId: null }],
    [
      "a list row opens the detail page with its id",
      [{ type: "navigate", page: "invoice-detail", id: 7 }],
      { page: "invoice-detail", selectedId: 7 },
    ],
    [
      "copy from the detail page opens the editor without an id",
      [
        { type: "navigate", page: "invoice-detail", id: 7 },
        { type: "navigate", page: "invoice-edit" },
      ],
      { page: "invoice-edit", selectedId: null },
    ],
    [
      "an editor leaving with the bare setter keeps the old id",
      [
        { type: "navigate", page: "invoice-edit", id: 7 },
        { type: "set-page", page: "dashboard" },
      ],
      { page: "dashboard", selectedId: 7 },
    ],
    [
      "a bar link clears the selection",
      [
        { type: "navigate", page: "client-edit", id: 3 },
        { type: "navigate", page: "help" },
      ],
      { page: "help", selectedId: null },
    ],
    [
      "an invoice read ahead travels with its page change only",
      [{ type: "navigate", page: "invoice-edit", id: 7, readAhead: { invoice: null } }],
      { page: "invoice-edit", selectedId: 7, readAhead: { invoice: null } },
    ],
    [
      "leaving with the bare setter drops what was read ahead",
      [
        { type: "navigate", page: "invoice-detail", id: 7, readAhead: { invoice: null } },
        { type: "set-page", page: "invoice-edit" },
      ],
      { page: "invoice-edit", selectedId: 7 },
    ],
    [
      "the list's place is kept on the way to an invoice and back",
      [
        { type: "navigate", page: "invoices" },
        { type: "keep-list-place", place: { filter: "sent", scrollY: 9000, top: 180, rows: [] } },
        { type: "navigate", page: "invoice-detail", id: 7 },
        { type: "navigate", page: "invoice-edit", id: 7 },
        { type: "set-page", page: "invoices" },
      ],
      {
        page: "invoices",
        selectedId: 7,
        listPlace: { filter: "sent", scrollY: 9000, top: 180, rows: [] },
      },
    ],
    [
      "any other page drops the list's place",
      [
        { type: "keep-list-place", place: { filter: null, scrollY: 9000, top: 180, rows: [] } },
        { type: "navigate", page: "invoice-detail", id: 7 },
        { type: "navigate", page: "clients" },
        { type: "navigate", page: "invoices" },
      ],
      { page: "invoices", selectedId: null },
    ],
    [
      "id 0 is an id, not none",
      [{ type: "navigate", page: "client-edit", id: 0 }],
      { page: "client-edit", selectedId: 0 },
    ],
  ])("%s", (_name, actions, want) => {
    expect(run(actions)).toEqual(want);
  });

  test("a page value that names no page shows the dashboard", () => {
    expect(shownPage("reports")).toBe("dashboard");
    expect(shownPage("invoice-detail")).toBe("invoice-detail");
  });
});

test.each([
  [null, "Quillora"],
  ["", "Quillora"],
  ["Acme s.r.o.", "Acme s.r.o."],
  ["Zlatá Ryba Trading Company s.r.o.", "Zlatá Ryba Trading C"],
  // Cut by character, never inside a surrogate pair.
  ["😀".repeat(25), "😀".repeat(20)],
])("brand of %j is %j", (name, want) => {
  expect(brandText(name)).toBe(want);
});
