#include "quillora/isdoc/isdoc.h"

#include "quillora/common/xml.h"
#include "quillora/qr/payment_qr.h"
#include "quillora/rules/arithmetic.h"
#include "quillora/rules/format.h"
#include "quillora/rules/statement.h"
#include "text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

namespace quillora::isdoc {

std::string escapeXml(std::string_view text) {
    const std::string safe = withoutNonXmlCharacters(text);
    std::string out;
    out.reserve(safe.size());
    appendEscapedXml(out, safe);
    return out;
}

std::string formatIsdocNumber(double value) {
    return std::isfinite(value) ? rules::toFixed(value, 2) : "0";
}

std::string formatIsdocPrice(double value) {
    if (!std::isfinite(value))
        return "0";
    if (value == 0)
        value = 0; // no "-0"
    std::array<char, 400> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed);
    std::string text(buffer.data(), written.ptr);
    const auto dot = text.find('.');
    if (dot == std::string::npos)
        return text + ".00";
    if (text.size() - dot - 1 < 2)
        text.append(2 - (text.size() - dot - 1), '0');
    return text;
}

StreetAndBuilding splitStreetAndBuilding(std::string_view address) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : address) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));

    StreetAndBuilding result;
    for (std::size_t i = words.size(); i-- > 0;) {
        if (words[i].find_first_of("0123456789") != std::string::npos) {
            result.building = words[i];
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    for (const auto& w : words) {
        if (!result.street.empty())
            result.street += ' ';
        result.street += w;
    }
    return result;
}

std::string_view paymentMeansCode(std::string_view paymentMethod) {
    std::string method(paymentMethod);
    for (auto& c : method)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (method.empty() || method == "bank_transfer")
        return "42";
    if (method == "cash")
        return "10";
    if (method == "card")
        return "31";
    const auto has = [&](std::string_view part) { return method.find(part) != std::string::npos; };
    if (has("bank") || has("transfer"))
        return "42";
    if (has("cash") || has("hotov"))
        return "10";
    if (has("card") || has("kart") || has("payment"))
        return "31";
    return "42";
}

std::string generateIsdocUuid() {
    std::random_device device;
    std::mt19937 random(device());
    std::uniform_int_distribution<int> group(0, 0xFFFF);
    std::string hex;
    for (int i = 0; i < 8; ++i) {
        std::array<char, 8> buffer{};
        std::snprintf(buffer.data(), buffer.size(), "%04X", group(random));
        hex += buffer.data();
    }
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

namespace {

using Row = rules::VatBreakdownRow;

std::string nowStamp() {
    const auto now = std::chrono::system_clock::now();
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::array<char, 96> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec, static_cast<int>(millis));
    return buffer.data();
}

class Writer {
public:
    void line(int depth, std::string_view text) {
        m_out.append(static_cast<std::size_t>(depth) * 2, ' ');
        m_out += text;
        m_out += '\n';
    }
    // An optional element left out keeps its line, blank.
    void blank(int depth) { line(depth, ""); }
    void element(int depth, std::string_view name, std::string_view value) {
        line(depth,
             "<" + std::string(name) + ">" + escapeXml(value) + "</" + std::string(name) + ">");
    }
    void number(int depth, std::string_view name, double value) {
        element(depth, name, formatIsdocNumber(value));
    }
    void empty(int depth, std::string_view name) { line(depth, "<" + std::string(name) + "/>"); }
    void open(int depth, std::string_view name) { line(depth, "<" + std::string(name) + ">"); }
    void close(int depth, std::string_view name) { line(depth, "</" + std::string(name) + ">"); }
    std::string take() { return std::move(m_out); }

private:
    std::string m_out;
};

struct PartyData {
    std::string ico;
    std::string name;
    std::string address;
    std::string city;
    std::string postalCode;
    Country country;
    std::string vatId; // IČ DPH, or the DIČ where it stands in
};

void writeParty(Writer& w, int depth, std::string_view wrapper, const PartyData& party) {
    w.open(depth, wrapper);
    w.open(depth + 1, "Party");
    // The schema demands the identification; a party without IČO has an empty ID.
    w.open(depth + 2, "PartyIdentification");
    w.element(depth + 3, "ID", party.ico);
    w.close(depth + 2, "PartyIdentification");
    w.open(depth + 2, "PartyName");
    w.element(depth + 3, "Name", party.name);
    w.close(depth + 2, "PartyName");
    const auto [street, building] = splitStreetAndBuilding(party.address);
    w.open(depth + 2, "PostalAddress");
    w.element(depth + 3, "StreetName", street);
    w.element(depth + 3, "BuildingNumber", building);
    w.element(depth + 3, "CityName", party.city);
    w.element(depth + 3, "PostalZone", party.postalCode);
    w.open(depth + 3, "Country");
    w.element(depth + 4, "IdentificationCode", party.country.code);
    w.element(depth + 4, "Name", party.country.name);
    w.close(depth + 3, "Country");
    w.close(depth + 2, "PostalAddress");
    if (party.vatId.empty()) {
        w.blank(depth + 2);
    } else {
        w.open(depth + 2, "PartyTaxScheme");
        w.element(depth + 3, "CompanyID", party.vatId);
        w.element(depth + 3, "TaxScheme", "VAT");
        w.close(depth + 2, "PartyTaxScheme");
    }
    w.close(depth + 1, "Party");
    w.close(depth, wrapper);
}

// The decimals of a number as formatIsdocPrice writes it, the padding to two left out.
int decimalsOf(double value) {
    const std::string text = formatIsdocPrice(value);
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '0')
        --end;
    const auto dot = text.find('.');
    return static_cast<int>(end - dot - 1 > 0 ? end - dot - 1 : 0);
}

// price + price x rate / 100 to the decimals its exact value has (those of the price and of the
// rate, and two for the percent), so that binary noise from the product is not written.
double priceWithTax(double price, double rate) {
    const double value = price + price * rate / 100;
    const int digits = std::min(20, decimalsOf(price) + decimalsOf(rate) + 2);
    if (!std::isfinite(value))
        return value;
    const std::string text = rules::toFixed(value, digits);
    double rounded = value;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

// IBAN and BIC as machines read them: without blanks, in upper case.
std::string accountCode(std::string_view typed) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(typed.data(), static_cast<int32_t>(typed.size())));
    icu::UnicodeString compact;
    for (int32_t at = 0; at < text.length();) {
        const UChar32 c = text.char32At(at);
        at += U16_LENGTH(c);
        if (!u_isUWhiteSpace(c))
            compact.append(c);
    }
    compact.toUpper(icu::Locale::getRoot());
    std::string out;
    compact.toUTF8String(out);
    return out;
}

bool isCurrencyCode(std::string_view code) {
    return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
}

struct Amounts {
    double quantity = 0;
    double unitPrice = 0;
    double rate = 0;
    std::optional<double> lineTotal;
};

// A line as written: an absent quantity counts as one unit, a stored 0 stays 0 (with its amount,
// 0, the line reads back as it was).
Amounts amountsOf(const ItemRecord& item) {
    return {item.quantity.number().value_or(1), item.unitPrice.number().value_or(0),
            item.vatRate.number().value_or(0), item.lineTotal.number()};
}

struct Line {
    Amounts amounts;
    std::string unit;
    std::string description;
};

// The rate r whose VAT of `net`, net x (r / 100) rounded to cents as the invoice rows are, is
// `vat`: the country's rates first, then whole percents, then tenths and hundredths; none when
// no rate of two decimals up to 100 % gives it.
std::optional<double> rateGiving(double net, double vat, const std::string& locale) {
    const auto gives = [&](double rate) { return rules::roundToCents(net * (rate / 100)) == vat; };
    const std::vector<double> usual = locale == "cz" ? std::vector<double>{21, 12, 15, 10}
                                                     : std::vector<double>{23, 19, 5, 20, 10};
    for (const double rate : usual) {
        if (gives(rate))
            return rate;
    }
    for (const int scale : {1, 10, 100}) {
        for (int step = 1; step <= 100 * scale; ++step) {
            const double rate = static_cast<double>(step) / scale;
            if (gives(rate))
                return rate;
        }
    }
    return std::nullopt;
}

// The lines that carry the stored totals of an invoice without items, as the schema demands a
// line: one at the rate that gives its VAT, or, where no rate of two decimals does, a part of the
// net at a whole rate that gives the VAT and the rest at 0 %. A document without VAT, or with VAT
// no rate up to 100 % can give, has one line at 0 %.
std::vector<Amounts> standInLines(double net, double vat, bool payer, const std::string& locale) {
    const std::vector<Amounts> plain = {{1, net, 0, net}};
    const bool sameSign = (net > 0 && vat > 0) || (net < 0 && vat < 0);
    if (!payer || !sameSign || std::abs(vat) > std::abs(net))
        return plain;
    if (const auto rate = rateGiving(net, vat, locale))
        return {{1, net, *rate, net}};
    const double rate = std::ceil(vat / net * 100);
    const double guess = rules::roundToCents(vat / (rate / 100));
    for (int cents = 0; cents <= 200; ++cents) {
        for (const double base : {guess + cents / 100.0, guess - cents / 100.0}) {
            const double part = rules::roundToCents(base);
            if (std::abs(part) > std::abs(net) || rules::roundToCents(part * (rate / 100)) != vat)
                continue;
            const double rest = rules::roundToCents(net - part);
            std::vector<Amounts> lines = {{1, part, rate, part}};
            if (rest != 0)
                lines.push_back({1, rest, 0, rest});
            return lines;
        }
    }
    return plain;
}

} // namespace

Result<std::string> generateIsdocXml(const InvoiceRecord& invoice, const CompanyRecord& company,
                                     ExportStamp stamp) {
    std::string currency = invoice.currency.text();
    if (currency.empty())
        return Error{std::string(kNoCurrency), {}, "currency"};
    if (!isCurrencyCode(currency))
        return Error{"Invalid currency code: " + currency, {}, "currency"};
    for (char& c : currency)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stamp.uuid.empty())
        stamp.uuid = generateIsdocUuid();
    if (stamp.generated.empty())
        stamp.generated = nowStamp();

    const std::vector<ItemRecord>& items = invoice.items;
    const ClientRecord& client = invoice.client;

    const bool payer = isVatPayerWhenSet(company);
    const std::string locale = company.locale.text();
    std::vector<Line> lines;
    for (const ItemRecord& item : items)
        lines.push_back({amountsOf(item), item.unit.text(), item.description.text()});
    const auto anyRate = [&] {
        return std::any_of(lines.begin(), lines.end(),
                           [](const Line& line) { return line.amounts.rate > 0; });
    };

    const double netTotal = invoice.subtotal.number().value_or([&] {
        double sum = 0;
        for (const auto& [a, unit, description] : lines) {
            const double line = a.lineTotal.value_or(0);
            sum += line != 0 ? line : a.unitPrice * a.quantity;
        }
        return sum;
    }());
    const double vatTotal = invoice.vatAmount.number().value_or([&] {
        if (!payer || !anyRate())
            return 0.0;
        double sum = 0;
        for (const auto& [a, unit, description] : lines)
            sum += a.lineTotal.value_or(0) * a.rate / 100;
        return sum;
    }());
    const double grossTotal = invoice.total.number().value_or(netTotal + vatTotal);
    if (items.empty()) {
        // The schema demands a line: an invoice without items (restored from a backup, imported
        // from a document without lines) carries its stored totals on lines whose rates give its
        // VAT, so that a reader computing the rate rows from the lines gets the stored header.
        for (const Amounts& a : standInLines(netTotal, vatTotal, payer, locale))
            lines.push_back({a, "", ""});
    }
    const bool vatApplicable = payer && anyRate();
    std::vector<rules::ItemAmounts> forBreakdown;
    for (const auto& [a, unit, description] : lines)
        forBreakdown.push_back({a.quantity, a.unitPrice, a.rate});
    const Country supplierCountry = countryForLocale(locale);
    std::string supplierVatId = company.icDph.text();
    // A Czech payer without IČ DPH is registered for VAT under its DIČ.
    if (supplierVatId.empty() && payer && locale == "cz")
        supplierVatId = company.dic.text();
    const PartyData supplier{company.ico.text(),  company.name.text(),       company.address.text(),
                             company.city.text(), company.postalCode.text(), supplierCountry,
                             supplierVatId};
    const PartyData customer{
        client.ico.text(),        client.name.text(),
        client.address.text(),    client.city.text(),
        client.postalCode.text(), customerCountry(client.country.text(), locale),
        client.icDph.text()};

    const std::string invoiceNumber = invoice.invoiceNumber.text();
    const std::string notes = invoice.notes.text();
    const std::string deliveryDate = invoice.deliveryDate.text();

    Writer w;
    w.line(0, R"(<?xml version="1.0" encoding="UTF-8"?>)");
    w.line(0, "<!-- Generated: " + stamp.generated + " -->");
    w.line(0, "<Invoice xmlns=\"" + std::string(kNamespace) + "\" version=\"6.0.2\">");
    w.element(1, "DocumentType", "1");
    w.element(1, "ID", invoiceNumber);
    w.element(1, "UUID", stamp.uuid);
    w.element(1, "IssuingSystem", "Quillora");
    w.element(1, "IssueDate", invoice.issueDate.text());
    if (deliveryDate.empty())
        w.blank(1);
    else
        w.element(1, "TaxPointDate", deliveryDate);
    w.element(1, "VATApplicable", vatApplicable ? "true" : "false");
    w.empty(1, "ElectronicPossibilityAgreementReference");
    if (notes.empty())
        w.blank(1);
    else
        w.element(1, "Note", notes);
    w.element(1, "LocalCurrencyCode", currency);
    w.element(1, "CurrRate", "1.0");
    w.element(1, "RefCurrRate", "1");
    writeParty(w, 1, "AccountingSupplierParty", supplier);
    writeParty(w, 1, "SellerSupplierParty", supplier);
    writeParty(w, 1, "AccountingCustomerParty", customer);
    writeParty(w, 1, "BuyerCustomerParty", customer);

    w.open(1, "InvoiceLines");
    std::size_t position = 0;
    for (const auto& [a, unit, description] : lines) {
        ++position;
        const double quantity = a.quantity;
        const double line = a.lineTotal ? *a.lineTotal : a.unitPrice * quantity;
        // line x rate / 100, multiplied first on purpose: the e-invoice's line tax is defined
        // so, unlike rules::calculateLineVat (line x (rate / 100)) of the totals; the two can
        // differ in the last binary digit, which a half-cent tie then rounds apart.
        const double tax = vatApplicable ? line * a.rate / 100 : 0;
        const bool lineVat = vatApplicable && a.rate > 0;
        w.open(2, "InvoiceLine");
        w.element(3, "ID", std::to_string(position));
        w.line(3, "<InvoicedQuantity unitCode=\"" + escapeXml(unit) + "\">" +
                      formatIsdocPrice(quantity) + "</InvoicedQuantity>");
        w.number(3, "LineExtensionAmount", line);
        w.number(3, "LineExtensionAmountTaxInclusive", line + tax);
        w.number(3, "LineExtensionTaxAmount", tax);
        w.element(3, "UnitPrice", formatIsdocPrice(a.unitPrice));
        w.element(3, "UnitPriceTaxInclusive",
                  formatIsdocPrice(lineVat ? priceWithTax(a.unitPrice, a.rate) : a.unitPrice));
        w.open(3, "ClassifiedTaxCategory");
        w.number(4, "Percent", a.rate);
        w.element(4, "VATCalculationMethod", "0");
        w.element(4, "VATApplicable", lineVat ? "true" : "false");
        w.close(3, "ClassifiedTaxCategory");
        w.empty(3, "Note");
        w.open(3, "Item");
        w.element(4, "Description", description);
        w.close(3, "Item");
        w.close(2, "InvoiceLine");
    }
    w.close(1, "InvoiceLines");

    const auto subTotal = [&](double base, double vat, double inclusive, double rate) {
        w.open(2, "TaxSubTotal");
        w.number(3, "TaxableAmount", base);
        w.number(3, "TaxAmount", vat);
        w.number(3, "TaxInclusiveAmount", inclusive);
        w.element(3, "AlreadyClaimedTaxableAmount", "0");
        w.element(3, "AlreadyClaimedTaxAmount", "0");
        w.element(3, "AlreadyClaimedTaxInclusiveAmount", "0");
        w.number(3, "DifferenceTaxableAmount", base);
        w.number(3, "DifferenceTaxAmount", vat);
        w.number(3, "DifferenceTaxInclusiveAmount", inclusive);
        w.open(3, "TaxCategory");
        w.number(4, "Percent", rate);
        w.close(3, "TaxCategory");
        w.close(2, "TaxSubTotal");
    };
    w.open(1, "TaxTotal");
    // An imported invoice whose lines are still its document's carries the document's rows (its
    // VAT rounded line by line, say), which may differ by a cent from the rows its lines give.
    const auto statedRows =
        vatApplicable ? rules::statedVatRows(invoice) : std::optional<std::vector<Row>>();
    if (statedRows) {
        double vat = 0;
        for (const Row& row : *statedRows) {
            subTotal(row.base, row.amount, row.base + row.amount, row.rate);
            vat += row.amount;
        }
        w.number(2, "TaxAmount", vat);
    } else {
        if (vatApplicable) {
            for (const Row& row : rules::calculateVatBreakdown(forBreakdown))
                subTotal(row.base, row.amount, row.base + row.amount, row.rate);
        } else {
            subTotal(netTotal, vatTotal, grossTotal, 0);
        }
        w.number(2, "TaxAmount", vatTotal);
    }
    w.close(1, "TaxTotal");

    // While the document's settlement holds, the advances it deducted are written as paid
    // deposits, so that the amount payable is what it left to pay.
    const auto settlement = rules::statedSettlement(invoice);
    const double payable = settlement ? settlement->amountDue : grossTotal;
    w.open(1, "LegalMonetaryTotal");
    w.number(2, "TaxExclusiveAmount", netTotal);
    w.number(2, "TaxInclusiveAmount", grossTotal);
    w.element(2, "AlreadyClaimedTaxExclusiveAmount", "0");
    w.element(2, "AlreadyClaimedTaxInclusiveAmount", "0");
    w.number(2, "DifferenceTaxExclusiveAmount", netTotal);
    w.number(2, "DifferenceTaxInclusiveAmount", grossTotal);
    if (settlement) {
        w.number(2, "PayableRoundingAmount", invoice.statement.payableRounding);
        w.number(2, "PaidDepositsAmount", settlement->paidInAdvance);
    } else {
        w.element(2, "PayableRoundingAmount", "0.0");
        w.element(2, "PaidDepositsAmount", "0");
    }
    w.number(2, "PayableAmount", payable);
    w.close(1, "LegalMonetaryTotal");

    w.open(1, "PaymentMeans");
    w.open(2, "Payment");
    w.number(3, "PaidAmount", payable);
    w.element(3, "PaymentMeansCode", paymentMeansCode(invoice.paymentMethod.text()));
    w.open(3, "Details");
    w.element(4, "PaymentDueDate", invoice.dueDate.text());
    w.empty(4, "ID");
    w.empty(4, "BankCode");
    w.empty(4, "Name");
    // The schema demands both; unknown ones stay empty.
    w.element(4, "IBAN", accountCode(company.iban.text()));
    w.element(4, "BIC", accountCode(company.swift.text()));
    const std::string symbol = qr::variableSymbol(invoiceNumber);
    if (symbol.empty())
        w.empty(4, "VariableSymbol");
    else
        w.element(4, "VariableSymbol", symbol);
    w.close(3, "Details");
    w.close(2, "Payment");
    w.close(1, "PaymentMeans");
    w.line(0, "</Invoice>");
    return w.take();
}

} // namespace quillora::isdoc
