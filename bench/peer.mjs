// The peer side: what a web-view invoicing program renders its invoices with.
// @react-pdf/renderer lays out the classic layout's boxes (header, parties,
// dates, items, totals, notes, bank box with the QR picture, footer) with the
// same style values as our engine; bysquare, qrcode and pngjs make the framed
// PAY by square picture (the frame composition a page does on a canvas, done
// here on decoded pixels since Node has no canvas).
//
//   node peer.mjs --fixtures DIR --assets web/public --runs N --warmup W [--out DIR]
//
// Prints one JSON object on stdout: median times, sizes and peak memory.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import React from "react";
import {
  Document,
  Font,
  Image,
  Page,
  StyleSheet,
  Text,
  View,
  renderToBuffer,
} from "@react-pdf/renderer";
import { Version } from "bysquare";
import { encode, PaymentOptions } from "bysquare/pay";
import QRCode from "qrcode";
import { PNG } from "pngjs";
import { median, parseArgs, timeRuns } from "./timing.mjs";

const args = parseArgs(process.argv.slice(2));
const baselineRssKb = Math.round(process.memoryUsage().rss / 1024);
const h = React.createElement;

Font.register({
  family: "IBM Plex Sans",
  src: join(args.assets, "IBMPlexSans-VariableFont_wdth,wght.ttf"),
});
const framePng = readFileSync(join(args.assets, "paybysquareframe.png"));

// ---- payment QR picture ------------------------------------------------------

function variableSymbol(invoiceNumber) {
  return invoiceNumber.replace(/\D/g, "").slice(0, 10);
}

async function payBySquarePicture(invoice, company) {
  const vs = variableSymbol(invoice.invoice_number);
  const payment = {
    type: PaymentOptions.PaymentOrder,
    amount: Math.round(invoice.total * 100) / 100,
    currencyCode: ["EUR", "CZK", "USD", "GBP"].includes(invoice.currency)
      ? invoice.currency
      : "EUR",
    constantSymbol: "0008",
    bankAccounts: [
      { iban: company.iban.replace(/\s/g, ""), ...(company.swift ? { bic: company.swift } : {}) },
    ],
    ...(vs ? { variableSymbol: vs } : {}),
    ...(company.name ? { beneficiary: { name: company.name.slice(0, 70) } } : {}),
  };
  const text = encode(
    { invoiceId: invoice.invoice_number, payments: [payment] },
    { deburr: true, validate: true, version: Version["1.0.0"] },
  );
  const qrPng = await QRCode.toBuffer(text, {
    type: "png",
    errorCorrectionLevel: "M",
    width: 194,
    margin: 0,
  });

  // Frame at (0, 0) on a canvas 20 px wider, the opaque QR unscaled at (30, 30).
  const frame = PNG.sync.read(framePng);
  const qr = PNG.sync.read(qrPng);
  const out = new PNG({ width: frame.width + 20, height: frame.height });
  const rowBytes = frame.width * 4;
  for (let y = 0; y < frame.height; y++)
    frame.data.copy(out.data, y * out.width * 4, y * rowBytes, (y + 1) * rowBytes);
  for (let y = 0; y < qr.height; y++) {
    qr.data.copy(
      out.data,
      ((30 + y) * out.width + 30) * 4,
      y * qr.width * 4,
      (y + 1) * qr.width * 4,
    );
  }
  return `data:image/png;base64,${PNG.sync.write(out).toString("base64")}`;
}

// ---- classic layout ----------------------------------------------------------

const LABELS = {
  invoice: "FAKTÚRA",
  invoiceNumber: "Číslo faktúry",
  issueDate: "Dátum vystavenia",
  dueDate: "Dátum splatnosti",
  deliveryDate: "Dátum zd. plnenia",
  from: "Dodávateľ",
  to: "Odberateľ",
  description: "Popis",
  quantity: "Množstvo",
  unitPrice: "Jednotková cena",
  total: "Spolu",
  subtotal: "Medzisúčet",
  vat: "DPH",
  notes: "Poznámky",
  notVatPayer: "Vystavovateľ nie je platcom DPH",
  bankAccount: "Číslo účtu",
  paymentMethod: "Spôsob platby",
  createdBy: "quillora.app",
};
const PAYMENT_METHODS = { bank_transfer: "Bankový prevod", cash: "Hotovosť", card: "Karta" };

const s = StyleSheet.create({
  page: { padding: 40, fontSize: 11, fontFamily: "IBM Plex Sans" },
  header: { marginBottom: 30, borderBottomWidth: 2, borderBottomColor: "#000", paddingBottom: 15 },
  headerTop: {
    flexDirection: "row",
    justifyContent: "space-between",
    alignItems: "flex-start",
    marginBottom: 10,
  },
  invoiceTitle: { fontSize: 24, fontWeight: "bold" },
  headerRight: { textAlign: "right" },
  invoiceNumber: { fontSize: 12, fontWeight: "bold", marginBottom: 5 },
  twoColumn: { flexDirection: "row", gap: 20, marginBottom: 20 },
  column: { flex: 1 },
  sectionTitle: {
    fontSize: 10,
    fontWeight: "bold",
    marginBottom: 8,
    borderBottomWidth: 1,
    borderBottomColor: "#000",
    paddingBottom: 4,
  },
  partyName: { fontWeight: "bold", marginBottom: 5 },
  partyLine: { fontSize: 10 },
  section: { marginBottom: 20 },
  detailRow: { flexDirection: "row", marginBottom: 4, fontSize: 10 },
  detailLabel: { fontWeight: "bold", width: "40%" },
  detailValue: { width: "60%" },
  table: { marginBottom: 20 },
  tableHeader: {
    flexDirection: "row",
    borderBottomWidth: 1,
    borderBottomColor: "#000",
    paddingBottom: 5,
    marginBottom: 5,
    fontWeight: "bold",
    fontSize: 10,
  },
  tableRow: {
    flexDirection: "row",
    paddingBottom: 5,
    borderBottomWidth: 0.5,
    borderBottomColor: "#ddd",
    fontSize: 10,
  },
  tableCol1: { width: "50%" },
  tableColN: { width: "12%", textAlign: "right" },
  tableCol5NoVat: { width: "24%", textAlign: "right" },
  totalsSection: { marginTop: 20, paddingTop: 10, borderTopWidth: 1, borderTopColor: "#000" },
  totalRow: {
    flexDirection: "row",
    justifyContent: "space-between",
    marginBottom: 5,
    fontSize: 10,
  },
  totalRowBold: {
    fontWeight: "bold",
    fontSize: 12,
    marginTop: 5,
    paddingTop: 5,
    borderTopWidth: 1,
    borderTopColor: "#000",
  },
  vatNotPayer: {
    marginTop: 10,
    padding: 10,
    backgroundColor: "#fffacd",
    fontSize: 10,
    fontWeight: "bold",
    color: "#333",
  },
  notesSection: { marginTop: 20, padding: 10, backgroundColor: "#f9f9f9" },
  notesTitle: { fontWeight: "bold", marginBottom: 5 },
  notesContent: { fontSize: 10, lineHeight: 1.4 },
  paymentRow: { flexDirection: "row", justifyContent: "space-between", marginTop: 15 },
  bankingDetails: { marginTop: 10, padding: 10, backgroundColor: "#f9f9f9", fontSize: 9 },
  qrCodeSection: { width: 80, height: 80, marginLeft: "auto" },
  qrCode: { width: "100%", height: "100%" },
  footer: {
    marginTop: 30,
    paddingTop: 15,
    borderTopWidth: 1,
    borderTopColor: "#ddd",
    fontSize: 9,
    color: "#666",
  },
});

const money = new Map();
function formatCurrency(amount, locale, currency) {
  const tag = locale === "sk" ? "sk-SK" : "cs-CZ";
  const key = `${tag}|${currency}`;
  let f = money.get(key);
  if (!f) money.set(key, (f = new Intl.NumberFormat(tag, { style: "currency", currency })));
  return f.format(Math.round(amount * 100) / 100);
}
const formatDate = (d) => `${d.slice(8, 10)}.${d.slice(5, 7)}.${d.slice(0, 4)}`;

function vatBreakdown(items) {
  const groups = new Map();
  for (const it of items) {
    const g = groups.get(it.vat_rate) ?? { rate: it.vat_rate, base: 0, vat: 0 };
    g.base += it.quantity * it.unit_price;
    g.vat += it.quantity * it.unit_price * (it.vat_rate / 100);
    groups.set(it.vat_rate, g);
  }
  return [...groups.values()]
    .map((g) => ({ rate: g.rate, amount: Math.round(g.vat * 100) / 100 }))
    .sort((a, b) => b.rate - a.rate);
}

function party(title, p) {
  return h(
    View,
    { style: s.column },
    h(Text, { style: s.sectionTitle }, title),
    h(Text, { style: s.partyName }, p.name),
    p.address && h(Text, { style: s.partyLine }, p.address),
    p.postal_code && p.city && h(Text, { style: s.partyLine }, `${p.postal_code} ${p.city}`),
    p.ico && h(Text, { style: s.partyLine }, `IČO: ${p.ico}`),
    p.dic && h(Text, { style: s.partyLine }, `DIČ: ${p.dic}`),
    p.ic_dph && h(Text, { style: s.partyLine }, `IČ DPH: ${p.ic_dph}`),
  );
}

function ClassicInvoicePdf({ invoice, company, qrCode }) {
  const L = LABELS;
  const payer = company.is_vat_payer;
  const fmt = (x) => formatCurrency(x, company.locale, invoice.currency);
  const detail = (label, value) =>
    h(
      View,
      { style: s.detailRow },
      h(Text, { style: s.detailLabel }, `${label}:`),
      h(Text, { style: s.detailValue }, value),
    );
  return h(
    Document,
    null,
    h(
      Page,
      { size: "A4", style: s.page },
      h(
        View,
        { style: s.header },
        h(
          View,
          { style: s.headerTop },
          h(Text, { style: s.invoiceTitle }, L.invoice),
          h(
            View,
            { style: s.headerRight },
            h(Text, { style: s.invoiceNumber }, `${L.invoiceNumber}: ${invoice.invoice_number}`),
          ),
        ),
      ),
      h(View, { style: s.twoColumn }, party(L.from, company), party(L.to, invoice.client)),
      h(
        View,
        { style: s.section },
        detail(L.issueDate, formatDate(invoice.issue_date)),
        detail(L.dueDate, formatDate(invoice.due_date)),
        invoice.delivery_date && detail(L.deliveryDate, formatDate(invoice.delivery_date)),
      ),
      h(
        View,
        { style: s.table },
        h(
          View,
          { style: s.tableHeader },
          h(Text, { style: s.tableCol1 }, L.description),
          h(Text, { style: s.tableColN }, L.quantity),
          h(Text, { style: s.tableColN }, L.unitPrice),
          payer && h(Text, { style: s.tableColN }, L.vat),
          h(Text, { style: payer ? s.tableColN : s.tableCol5NoVat }, L.total),
        ),
        ...invoice.items.map((it) =>
          h(
            View,
            { key: it.id, style: s.tableRow, wrap: false },
            h(Text, { style: s.tableCol1 }, it.description),
            h(Text, { style: s.tableColN }, `${it.quantity} ${it.unit ?? ""}`),
            h(Text, { style: s.tableColN }, fmt(it.unit_price)),
            payer && h(Text, { style: s.tableColN }, `${it.vat_rate}%`),
            h(Text, { style: payer ? s.tableColN : s.tableCol5NoVat }, fmt(it.line_total)),
          ),
        ),
      ),
      h(
        View,
        { style: s.totalsSection },
        h(
          View,
          { style: s.totalRow },
          h(Text, null, `${L.subtotal}:`),
          h(Text, null, fmt(invoice.subtotal)),
        ),
        ...(payer ? vatBreakdown(invoice.items) : []).map((r) =>
          h(
            View,
            { key: r.rate, style: s.totalRow },
            h(Text, null, `${L.vat} ${r.rate}%:`),
            h(Text, null, fmt(r.amount)),
          ),
        ),
        h(
          View,
          { style: [s.totalRow, s.totalRowBold] },
          h(Text, null, `${L.total}:`),
          h(Text, null, fmt(invoice.total)),
        ),
      ),
      !payer && h(View, { style: s.vatNotPayer }, h(Text, null, L.notVatPayer)),
      invoice.notes &&
        h(
          View,
          { style: s.notesSection },
          h(Text, { style: s.notesTitle }, `${L.notes}:`),
          h(Text, { style: s.notesContent }, invoice.notes),
        ),
      h(
        View,
        { style: s.paymentRow },
        h(
          View,
          { style: s.bankingDetails },
          company.iban && h(Text, null, `IBAN: ${company.iban}`),
          company.swift && h(Text, null, `SWIFT: ${company.swift}`),
          company.bank_account && h(Text, null, `${L.bankAccount}: ${company.bank_account}`),
          invoice.payment_method &&
            h(Text, null, `${L.paymentMethod}: ${PAYMENT_METHODS[invoice.payment_method]}`),
        ),
        qrCode && h(View, { style: s.qrCodeSection }, h(Image, { style: s.qrCode, src: qrCode })),
      ),
      h(View, { style: s.footer }, h(Text, null, L.createdBy)),
    ),
  );
}

// ---- run ---------------------------------------------------------------------

const company = JSON.parse(readFileSync(join(args.fixtures, "company.json"), "utf8"));
const invoices = args.sizes.map((n) => [
  n,
  JSON.parse(readFileSync(join(args.fixtures, `invoice-${n}.json`), "utf8")),
]);

const result = { side: "peer", runs: args.runs, qr: null, pdf: {} };

let qrCode = "";
const qrTimes = await timeRuns(args, async () => {
  qrCode = await payBySquarePicture(invoices[0][1], company);
});
result.qr = { medianMs: median(qrTimes), bytes: qrCode.length };

for (const [n, invoice] of invoices) {
  let pdf = null;
  const times = await timeRuns(args, async () => {
    pdf = await renderToBuffer(h(ClassicInvoicePdf, { invoice, company, qrCode }));
  });
  result.pdf[n] = { medianMs: median(times), bytes: pdf.length };
  if (args.out) writeFileSync(join(args.out, `peer-${n}.pdf`), pdf);
}
if (args.out)
  writeFileSync(join(args.out, "peer-qr.png"), Buffer.from(qrCode.split(",")[1], "base64"));

result.baselineRssKb = baselineRssKb;
result.peakRssKb = process.resourceUsage().maxRSS;
process.stdout.write(`${JSON.stringify(result)}\n`);
