import { describe, expect, test } from "vitest";
import { validate } from "../lib/fieldRules";
import { issuesOf, type Issues } from "../lib/testing/issues";
import { NOT_A_NUMBER, NUMBER_TOO_LARGE, TWO_DECIMALS, invoiceSchema } from "./validation";

describe("invoiceSchema", () => {
  const item = (fields: Record<string, unknown> = {}) => ({
    description: "Work",
    quantity: 1,
    unit_price: 10,
    vat_rate: 23,
    ...fields,
  });
  const invoice = (fields: Record<string, unknown>) => ({
    client_id: 1,
    issue_date: "2025-03-01",
    due_date: "2025-03-15",
    items: [item()],
    ...fields,
  });

  test.each<[string, Record<string, unknown>, Issues]>([
    ["due date before the issue date passes", { due_date: "2025-01-01" }, []],
    ["no client chosen", { client_id: 0 }, [["client_id", "Client is required"]]],
    ["empty issue date", { issue_date: "" }, [["issue_date", "Issue date is required"]]],
    ["empty due date", { due_date: "" }, [["due_date", "Due date is required"]]],
    ["unknown status", { status: "overdue" }, [["status", "Invalid input"]]],
    ["no items", { items: [] }, [["items", "At least one item is required"]]],
    [
      "empty description",
      { items: [item(), item({ description: "" })] },
      [["items.1.description", "Description is required"]],
    ],
    [
      "description of blanks only",
      { items: [item({ description: " \t\u00a0\n" })] },
      [["items.0.description", "Description is required"]],
    ],
    [
      "quantity 0 in the third row",
      { items: [item(), item(), item({ quantity: 0 })] },
      [["items.2.quantity", "Quantity must be greater than 0"]],
    ],
    [
      "quantity 0.009",
      { items: [item({ quantity: 0.009 })] },
      [["items.0.quantity", "Quantity must be greater than 0"]],
    ],
    ["quantity 0.01", { items: [item({ quantity: 0.01 })] }, []],
    [
      "emptied quantity",
      { items: [item({ quantity: Number.NaN })] },
      [["items.0.quantity", "Invalid input"]],
    ],
    [
      "quantity that read as no number",
      { items: [item({ quantity: "1,2,3" })] },
      [["items.0.quantity", NOT_A_NUMBER]],
    ],
    [
      "third decimals",
      { items: [item({ quantity: 0.125, unit_price: 1.005 })] },
      [
        ["items.0.quantity", TWO_DECIMALS],
        ["items.0.unit_price", TWO_DECIMALS],
      ],
    ],
    [
      "stored values of more decimals stand as they are",
      {
        items: [
          item({
            quantity: 0.125,
            unit_price: 1602.195,
            stored: { quantity: 0.125, unit_price: 1602.195 },
          }),
        ],
      },
      [],
    ],
    [
      "a value other than the stored one is checked",
      {
        items: [
          item({
            quantity: 0.125,
            unit_price: 1.005,
            stored: { quantity: 0.5, unit_price: 1.005 },
          }),
        ],
      },
      [["items.0.quantity", TWO_DECIMALS]],
    ],
    [
      "quantity too large to be a number",
      { items: [item({ quantity: Infinity })] },
      [["items.0.quantity", NUMBER_TOO_LARGE]],
    ],
    [
      "price whose cents are too large to be a number",
      { items: [item({ unit_price: 1e308 })] },
      [["items.0.unit_price", NUMBER_TOO_LARGE]],
    ],
    [
      "line too large: under the larger number",
      { items: [item(), item({ quantity: 2, unit_price: 1e307 })] },
      [["items.1.unit_price", NUMBER_TOO_LARGE]],
    ],
    [
      "line too large of two equal numbers: under the quantity",
      { items: [item({ quantity: 1e200, unit_price: 1e200 })] },
      [["items.0.quantity", NUMBER_TOO_LARGE]],
    ],
    [
      "lines within bounds whose sum is not",
      {
        items: [
          item({ quantity: 1e153, unit_price: 1e153 }),
          item({ quantity: 1e306, unit_price: 1 }),
        ],
      },
      [["items", NUMBER_TOO_LARGE]],
    ],
    [
      "negative price",
      { items: [item({ unit_price: -0.01 })] },
      [["items.0.unit_price", "Unit price must be non-negative"]],
    ],
    ["free item", { items: [item({ unit_price: 0 })] }, []],
    [
      "VAT rate below 0",
      { items: [item({ vat_rate: -1 })] },
      [["items.0.vat_rate", "Invalid input"]],
    ],
    [
      "VAT rate of 101",
      { items: [item({ vat_rate: 101 })] },
      [["items.0.vat_rate", "VAT rate must be between 0 and 100"]],
    ],
    ["VAT rate of 100", { items: [item({ vat_rate: 100 })] }, []],
  ])("%s", (_name, fields, want) => {
    expect(issuesOf(invoiceSchema, invoice(fields))).toEqual(want);
  });

  test("defaults apply only to missing fields", () => {
    const result = validate(
      invoiceSchema,
      invoice({ items: [item(), item({ unit: "", sort_order: 3, id: 9 })], notes: "" }),
    );
    expect(result).toEqual({
      success: true,
      data: {
        client_id: 1,
        issue_date: "2025-03-01",
        due_date: "2025-03-15",
        currency: "EUR",
        notes: "",
        status: "draft",
        items: [
          {
            description: "Work",
            quantity: 1,
            unit: "ks",
            unit_price: 10,
            vat_rate: 23,
            sort_order: 0,
          },
          {
            description: "Work",
            quantity: 1,
            unit: "",
            unit_price: 10,
            vat_rate: 23,
            sort_order: 3,
          },
        ],
      },
    });
  });
});
