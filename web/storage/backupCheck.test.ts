// What a backup must hold before an import writes it: the first fault in file
// order, named by record and field, and the fields an import leaves out.
import { describe, expect, test } from "vitest";
import { findBackupFault, leftOutFields } from "./backupCheck";

type Row = Record<string, unknown>;
interface Backup {
  company: Row;
  clients: Row[];
  invoices: Row[];
  invoice_items: Row[];
  [key: string]: unknown;
}

/** A backup as the program writes it: every column, in stored order. */
function written(): Backup {
  return {
    version: "1.0",
    exported_at: "2025-03-01T10:15:30.123Z",
    company: {
      id: 1,
      name: "Moja Firma s.r.o.",
      address: "",
      city: "",
      postal_code: "",
      country: "",
      ico: "12345678",
      dic: "",
      ic_dph: "",
      bank_account: "",
      iban: "",
      swift: "",
      logo_path: null,
      invoice_prefix: "INV",
      next_invoice_number: 3,
      locale: "sk",
      is_vat_payer: 0,
      pdf_layout: "classic",
      interface_language: null,
      export_directory: "",
      template_path: null,
      qr_code_type: "epc069-12",
    },
    clients: [
      {
        id: 1,
        name: "Alfa",
        address: null,
        email: "a@example.sk",
        created_at: "2025-03-01 10:00:00",
      },
      { id: 2, name: "Beta", address: null, email: null, created_at: "2025-03-01 10:00:01" },
    ],
    invoices: [
      {
        id: 1,
        invoice_number: "INV-0001",
        client_id: 1,
        issue_date: "2025-03-01",
        due_date: "2025-03-15",
        delivery_date: "",
        payment_date: null,
        payment_method: "bank_transfer",
        currency: "EUR",
        subtotal: 100,
        vat_amount: 23,
        total: 123,
        notes: null,
        original_isdoc: null,
        isdoc_meta: null,
        status: "draft",
        created_at: "2025-03-01 10:00:02",
      },
      {
        id: 2,
        invoice_number: "FV-7/2025",
        client_id: 2,
        issue_date: "2025-02-28",
        due_date: "2025-03-14",
        delivery_date: "2025-02-28",
        payment_date: "2025-03-05",
        payment_method: "Platba prevodom",
        currency: "CZK",
        subtotal: 99.5,
        vat_amount: 20.9,
        total: 120.4,
        notes: "",
        original_isdoc: "<Invoice/>",
        isdoc_meta: '{"id":"7"}',
        status: "paid",
        created_at: "2025-03-01 10:00:03",
      },
    ],
    invoice_items: [
      {
        id: 1,
        invoice_id: 1,
        description: "one",
        quantity: 2.5,
        unit: "h",
        unit_price: 40,
        vat_rate: 23,
        line_total: 100,
        sort_order: 0,
      },
      {
        id: 2,
        invoice_id: 2,
        description: "two",
        quantity: 1,
        unit: null,
        unit_price: 99.5,
        vat_rate: 21,
        line_total: 99.5,
        sort_order: null,
      },
    ],
  };
}

describe("a backup that may be imported", () => {
  test.each<[string, (b: Backup) => void]>([
    ["as the program writes it", () => undefined],
    [
      "from before the columns added by migration",
      (b) => {
        for (const key of [
          "is_vat_payer",
          "pdf_layout",
          "interface_language",
          "export_directory",
          "template_path",
          "qr_code_type",
        ])
          delete b.company[key];
        for (const invoice of b.invoices) {
          delete invoice.payment_date;
          delete invoice.original_isdoc;
          delete invoice.isdoc_meta;
        }
      },
    ],
    [
      "with NULL wherever a column allows it",
      (b) => {
        for (const key of ["locale", "next_invoice_number", "is_vat_payer", "qr_code_type"])
          b.company[key] = null;
        Object.assign(b.clients[0], { email: null, created_at: null });
        Object.assign(b.invoices[0], { delivery_date: null, notes: null, created_at: null });
      },
    ],
    [
      "with the flag as a boolean, an unset layout and the browser's timestamps",
      (b) => {
        Object.assign(b.company, { is_vat_payer: true, pdf_layout: "", qr_code_type: "" });
        b.clients[0].created_at = "2025-03-01T10:00:00.123Z";
      },
    ],
  ])("%s", (_name, change) => {
    const backup = written();
    change(backup);
    expect(findBackupFault(backup)).toBeNull();
  });
});

describe("the first fault, by record and field", () => {
  test.each<[string, (b: Backup) => void, string]>([
    [
      "a company that is a list",
      (b) => (b.company = [] as unknown as Row),
      "company is not an object",
    ],
    [
      "a counter that is a text",
      (b) => (b.company.next_invoice_number = "abc"),
      "company: next_invoice_number is not a number",
    ],
    [
      "a counter of 0",
      (b) => (b.company.next_invoice_number = 0),
      "company: next_invoice_number is less than 1",
    ],
    [
      "a counter with a fraction",
      (b) => (b.company.next_invoice_number = 2.5),
      "company: next_invoice_number is not a whole number",
    ],
    [
      "an unknown country",
      (b) => (b.company.locale = "de"),
      'company: locale is not one of "sk", "cz"',
    ],
    [
      "a VAT flag of 2",
      (b) => (b.company.is_vat_payer = 2),
      "company: is_vat_payer is not one of 0, 1",
    ],
    ["no clients list", (b) => delete (b as Partial<Backup>).clients, "clients is not a list"],
    [
      "no items list",
      (b) => delete (b as Partial<Backup>).invoice_items,
      "invoice_items is not a list",
    ],
    [
      "a client that is a number",
      (b) => (b.clients[1] = 5 as unknown as Row),
      "clients[1] is not an object",
    ],
    [
      "a client without a name",
      (b) => delete b.clients[1].name,
      "clients[1] (id 2): name is missing",
    ],
    [
      "a client's timestamp that is no day",
      (b) => (b.clients[0].created_at = "2025-02-30 10:00:00"),
      "clients[0] (id 1): created_at is not a date and time (YYYY-MM-DD HH:MM:SS)",
    ],
    [
      "two clients with one id",
      (b) => (b.clients[1].id = 1),
      "clients[1] (id 1): id 1 is also the id of clients[0] (id 1)",
    ],
    [
      "an invoice total that is a text",
      (b) => (b.invoices[1].total = "abc"),
      'invoices[1] (number "FV-7/2025"): total is not a number',
    ],
    [
      "a status that is an object",
      (b) => (b.invoices[0].status = { x: 1 }),
      'invoices[0] (number "INV-0001"): status is not one of "draft", "sent", "paid", "cancelled"',
    ],
    [
      "a due day that is not a calendar day",
      (b) => (b.invoices[0].due_date = "2025-13-01"),
      'invoices[0] (number "INV-0001"): due_date is not a date (YYYY-MM-DD)',
    ],
    [
      "a currency that is not a code",
      (b) => (b.invoices[0].currency = "EURO"),
      'invoices[0] (number "INV-0001"): currency is not a three-letter currency code',
    ],
    [
      "an invoice number that is a number",
      (b) => (b.invoices[0].invoice_number = 7),
      "invoices[0] (id 1): invoice_number is not a text",
    ],
    [
      "an invoice naming a client missing from the file",
      (b) => (b.invoices[1].client_id = 99),
      'invoices[1] (number "FV-7/2025"): client_id 99 names no client in the file',
    ],
    [
      "two invoices with one number",
      (b) => (b.invoices[1].invoice_number = "INV-0001"),
      'invoices[1] (number "INV-0001"): the number is also that of invoices[0] (number "INV-0001")',
    ],
    [
      "an item of an invoice missing from the file",
      (b) => (b.invoice_items[1].invoice_id = 9),
      "invoice_items[1] (id 2): invoice_id 9 names no invoice in the file",
    ],
    [
      "an item without a description",
      (b) => (b.invoice_items[0].description = null),
      "invoice_items[0] (id 1): description is missing",
    ],
    [
      "the first of two faults in file order",
      (b) => {
        b.invoice_items[0].quantity = "x";
        b.invoices[1].subtotal = "y";
      },
      'invoices[1] (number "FV-7/2025"): subtotal is not a number',
    ],
  ])("%s", (_name, change, message) => {
    const backup = written();
    change(backup);
    expect(findBackupFault(backup)?.message).toBe(message);
  });
});

test("a company row without a name passes only when the import is given one", () => {
  const backup = written();
  backup.company.name = null;
  expect(findBackupFault(backup)?.message).toBe("company: name is missing");
  expect(findBackupFault(backup, true)).toBeNull();
});

describe("fields an import leaves out", () => {
  test("unknown keys of the file, the company and each list, each once in order of appearance", () => {
    const backup = written();
    backup.app_version = "3.0";
    backup.company.slogan = "x";
    backup.invoices[0].foo = 1;
    backup.invoices[1].foo = 2;
    backup.clients[1].bar = null;
    backup.invoice_items[0].discount = 0;
    expect(leftOutFields(backup)).toEqual([
      "app_version",
      "company.slogan",
      "clients.bar",
      "invoices.foo",
      "invoice_items.discount",
    ]);
  });

  test("a backup of this program's own columns leaves nothing out", () => {
    expect(leftOutFields(written())).toEqual([]);
  });
});
