// The rules the documents share with the engine, read from the case table the
// engine's test reads too (engine/qr/tests/document_rules_test.cpp).
import { readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import { isTooLarge, MAX_FILE_BYTES } from "../lib/files";
import { qrCodeTypeOf } from "../storage/companyRules";
import { QR_FAILURE_TEXTS, QR_NOTHING_TO_PAY } from "./paymentQr";

interface DocumentRules {
  qrKinds: { name: string; locale?: string; stored: unknown; kind: string }[];
  qrFailures: { kind: string; text: string }[];
  qrNothingToPay: string;
  fileLimit: { bytes: number; sizes: { bytes: number; refused: boolean }[] };
}

const table = JSON.parse(
  readFileSync(new URL("../../tests/cases/document_rules.json", import.meta.url), "utf8"),
) as DocumentRules;

describe("the company's payment QR kind", () => {
  test.each(table.qrKinds)("$name: $kind", ({ locale, stored, kind }) => {
    expect(qrCodeTypeOf({ locale, qr_code_type: stored })).toBe(kind);
  });
});

test("each builder's failure text, and no kind besides", () => {
  expect(QR_FAILURE_TEXTS).toEqual(
    Object.fromEntries(table.qrFailures.map(({ kind, text }) => [kind, text])),
  );
});

test("the builders' cause for an invoice with nothing left to pay", () => {
  expect(QR_NOTHING_TO_PAY).toBe(table.qrNothingToPay);
});

describe("the file size limit", () => {
  test("is the table's", () => {
    expect(MAX_FILE_BYTES).toBe(table.fileLimit.bytes);
  });

  test.each(table.fileLimit.sizes)("$bytes bytes refused: $refused", ({ bytes, refused }) => {
    expect(isTooLarge(bytes)).toBe(refused);
  });
});
