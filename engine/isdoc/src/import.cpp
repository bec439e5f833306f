#include "quillora/isdoc/isdoc.h"

#include "quillora/rules/arithmetic.h"
#include "quillora/rules/format.h"
#include "text.h"

#include <pugixml.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace quillora::isdoc {

using nlohmann::json;

double parseIsdocDecimal(std::string_view text) {
    std::string compact;
    for (const char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            compact += c;
    }
    // Unicode blanks (a no-break space between thousands) go too.
    compact = [&] {
        std::string out;
        for (std::size_t at = 0; at < compact.size();) {
            if (compact.compare(at, 2, "\xC2\xA0") == 0) {
                at += 2;
            } else if (compact.compare(at, 3, "\xE2\x80\xAF") == 0 ||
                       compact.compare(at, 3, "\xE2\x80\x89") == 0) {
                at += 3;
            } else {
                out += compact[at++];
            }
        }
        return out;
    }();
    if (const auto comma = compact.find(','); comma != std::string::npos)
        compact[comma] = '.';
    // The longest leading part of the form [+-]digits[.digits][e[+-]digits].
    std::size_t at = 0;
    if (at < compact.size() && (compact[at] == '+' || compact[at] == '-'))
        ++at;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < compact.size() && std::isdigit(static_cast<unsigned char>(compact[at])))
            ++at;
        return at - from;
    };
    std::size_t mantissa = digits();
    if (at < compact.size() && compact[at] == '.') {
        const std::size_t dot = at++;
        const std::size_t fraction = digits();
        if (fraction == 0)
            at = dot + (mantissa > 0 ? 1 : 0);
        mantissa += fraction;
    }
    if (mantissa == 0)
        return 0;
    if (at < compact.size() && (compact[at] == 'e' || compact[at] == 'E')) {
        const std::size_t mark = at++;
        if (at < compact.size() && (compact[at] == '+' || compact[at] == '-'))
            ++at;
        if (digits() == 0)
            at = mark;
    }
    // Read the same on every desktop: strtod would stop at the "." under a locale whose decimal
    // mark is ",". from_chars takes no "+"; a number beyond the double range counts as none.
    const std::size_t from = compact[0] == '+' ? 1 : 0;
    double value = 0;
    const auto read = std::from_chars(compact.data() + from, compact.data() + at, value);
    return read.ec == std::errc() && std::isfinite(value) ? value : 0;
}

std::string paymentMethodFromMeansCode(std::string_view code) {
    if (code.empty())
        return {};
    if (code == "42")
        return "Bank transfer";
    if (code == "10")
        return "Cash";
    if (code == "31")
        return "Payment card";
    return "Code " + std::string(code);
}

namespace {

std::string_view localName(const pugi::xml_node& node) {
    std::string_view name = node.name();
    if (const auto colon = name.find(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    return name;
}

pugi::xml_node findChildElement(const pugi::xml_node& element, std::string_view name) {
    if (!element)
        return {};
    for (const auto& child : element.children()) {
        if (child.type() == pugi::node_element && localName(child) == name)
            return child;
    }
    return {};
}

pugi::xml_node findElementPath(pugi::xml_node element,
                               std::initializer_list<std::string_view> path) {
    for (const auto name : path) {
        element = findChildElement(element, name);
        if (!element)
            return {};
    }
    return element;
}

// The text of every descendant in document order, walked without recursion: a document may
// nest elements deeper than the stack could follow.
void appendText(const pugi::xml_node& element, std::string& out) {
    pugi::xml_node node = element.first_child();
    while (node) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            out += node.value();
        if (node.type() == pugi::node_element && node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != element && !node.next_sibling())
            node = node.parent();
        if (node == element)
            return;
        node = node.next_sibling();
    }
}

// The element's whole text content, trimmed; "" for a missing element.
std::string wholeText(const pugi::xml_node& element) {
    if (!element)
        return {};
    std::string text;
    appendText(element, text);
    return trim(text);
}

std::string childText(const pugi::xml_node& element, std::string_view name) {
    return wholeText(findChildElement(element, name));
}

std::string pathText(const pugi::xml_node& element, std::initializer_list<std::string_view> path) {
    return wholeText(findElementPath(element, path));
}

json textOrNull(const std::string& text) {
    return text.empty() ? json(nullptr) : json(text);
}

struct Parsed {
    pugi::xml_document document;
    pugi::xml_node root;
};

// Where an element stands: its ancestors' local names from the root, each followed by its
// position among the siblings of that name ("[3]") when it has any, so that a person can find it
// in the file.
std::string elementPath(pugi::xml_node element) {
    std::vector<std::string> steps;
    for (; element && element.type() == pugi::node_element; element = element.parent()) {
        const std::string_view name = localName(element);
        std::size_t position = 0;
        std::size_t alike = 0;
        for (const auto& sibling : element.parent().children()) {
            if (sibling.type() != pugi::node_element || localName(sibling) != name)
                continue;
            ++alike;
            if (sibling == element)
                position = alike;
        }
        std::string step(name);
        if (alike > 1)
            step += "[" + std::to_string(position) + "]";
        steps.push_back(std::move(step));
    }
    std::string path;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step)
        path += "/" + *step;
    return path;
}

// The path an element along `path` below `element` has or would have: the part that exists as
// elementPath gives it, the rest by name.
std::string pathBelow(pugi::xml_node element, std::initializer_list<std::string_view> path) {
    std::string missing;
    for (const auto name : path) {
        if (const pugi::xml_node child = findChildElement(element, name); missing.empty() && child)
            element = child;
        else
            missing += "/" + std::string(name);
    }
    return elementPath(element) + missing;
}

// The document and its root `Invoice`; kNotAnInvoice for text that is too large, not well-formed
// XML (with pugixml's description as the cause and its byte offset as the place) or whose root is
// another element.
Result<std::unique_ptr<Parsed>> parseDocument(std::string_view xml) {
    if (xml.size() > kMaxInputBytes)
        return Error{std::string(kNotAnInvoice), "the text is larger than 50 MiB"};
    auto parsed = std::make_unique<Parsed>();
    const auto result = parsed->document.load_buffer(
        xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!result)
        return Error{std::string(kNotAnInvoice), result.description(),
                     "byte " + std::to_string(result.offset)};
    parsed->root = parsed->document.document_element();
    if (!parsed->root)
        return Error{std::string(kNotAnInvoice), "the document has no root element"};
    if (localName(parsed->root) != "Invoice")
        return Error{std::string(kNotAnInvoice), "the root element is not Invoice",
                     elementPath(parsed->root)};
    return parsed;
}

double roundHalfAway(double value) {
    return rules::roundMoney(value, "EUR");
}

// The payment the invoice's due date and method come from: a document may list a settled one
// first (the cash receipt of an advance, with the receipt's DocumentID and no due date) before
// the payment still to be made. The first payment with a due date, else the first not settled
// by a document, else the first.
pugi::xml_node paymentToMake(const pugi::xml_node& root) {
    std::vector<pugi::xml_node> payments;
    for (const auto& child : findChildElement(root, "PaymentMeans").children()) {
        if (child.type() == pugi::node_element && localName(child) == "Payment")
            payments.push_back(child);
    }
    for (const auto& payment : payments) {
        if (!pathText(payment, {"Details", "PaymentDueDate"}).empty())
            return payment;
    }
    for (const auto& payment : payments) {
        if (pathText(payment, {"Details", "DocumentID"}).empty())
            return payment;
    }
    return payments.empty() ? pugi::xml_node() : payments.front();
}

// The VAT of the whole invoice. `TaxTotal/TaxAmount` is the VAT still due after the advances
// the document deducts, whose VAT its rate rows give as `AlreadyClaimedTaxAmount`: the two
// together are the whole, which is also the sum of the rows' VAT. Without `TaxTotal/TaxAmount`,
// that sum.
double wholeVat(const pugi::xml_node& root) {
    const pugi::xml_node taxTotal = findChildElement(root, "TaxTotal");
    double rows = 0;
    double claimed = 0;
    for (const auto& child : taxTotal.children()) {
        if (child.type() != pugi::node_element || localName(child) != "TaxSubTotal")
            continue;
        rows += parseIsdocDecimal(childText(child, "TaxAmount"));
        claimed += parseIsdocDecimal(childText(child, "AlreadyClaimedTaxAmount"));
    }
    const std::string stated = childText(taxTotal, "TaxAmount");
    if (stated.empty())
        return roundHalfAway(rows);
    // Sums are rounded to cents against binary noise; a stated amount is kept as written.
    return claimed == 0 ? parseIsdocDecimal(stated)
                        : roundHalfAway(parseIsdocDecimal(stated) + claimed);
}

struct StoredLine {
    double quantity = 1;
    double unitPrice = 0;
    double lineTotal = 0;
};

// Quantity, unit price and line total whose product gives the line amount to the cent, as every
// document of the invoice computes a line:
// - the document's quantity and price when they give its amount: when this writer's rounding of
//   their product is the amount, the line total is the product itself, as the program stores the
//   lines it makes (so an exported invoice reads back unchanged, also where the product is a half
//   cent); when they give it within half a cent (another writer's rounding), the amount;
// - a quantity of 0 with an amount of 0 stays as it is;
// - a line without a quantity (a lump sum, a discount) is one unit at the line amount;
// - a unit price rounded in the document is recomputed from the amount.
StoredLine storedLine(double quantity, double unitPrice, double amount) {
    if (quantity == 0 && amount == 0)
        return {0, unitPrice, 0};
    if (quantity == 0 || !std::isfinite(quantity))
        return {1, amount, amount};
    const double product = quantity * unitPrice;
    if (std::isfinite(product)) {
        if (formatIsdocNumber(product) == formatIsdocNumber(amount))
            return {quantity, unitPrice, product};
        // Half a cent, and the binary noise of a product of that size.
        const double halfCent = 0.005 + std::abs(amount) * 1e-15;
        if (std::abs(product - amount) <= halfCent)
            return {quantity, unitPrice, amount};
    }
    const double price = amount / quantity;
    if (std::isfinite(price) &&
        rules::roundToCents(quantity * price) == rules::roundToCents(amount))
        return {quantity, price, amount};
    return {1, amount, amount};
}

bool saysFalse(const std::string& text) {
    return text == "false" || text == "0";
}

// Whether a line is charged VAT: not when its tax category or the document says VAT does not
// apply (a supplier who is no VAT payer may still name rates). A document whose VAT adds up to 0
// still charges its rates: an advance deducted at the rate it was charged, a line of a cent.
bool chargesVat(const pugi::xml_node& root, const pugi::xml_node& line) {
    return !saysFalse(childText(root, "VATApplicable")) &&
           !saysFalse(pathText(line, {"ClassifiedTaxCategory", "VATApplicable"}));
}

// The VAT stored for the invoice: the whole VAT, or without one the difference of the totals.
double storedVat(const pugi::xml_node& root) {
    const pugi::xml_node totals = findChildElement(root, "LegalMonetaryTotal");
    const double subtotal = parseIsdocDecimal(childText(totals, "TaxExclusiveAmount"));
    const double total = parseIsdocDecimal(childText(totals, "TaxInclusiveAmount"));
    const double vat = wholeVat(root);
    if (vat == 0 && subtotal != 0 && total != 0)
        return std::max(0.0, roundHalfAway(total - subtotal));
    return vat;
}

std::vector<pugi::xml_node> invoiceLines(const pugi::xml_node& root) {
    std::vector<pugi::xml_node> lines;
    for (const auto& line : findChildElement(root, "InvoiceLines").children()) {
        if (line.type() == pugi::node_element && localName(line) == "InvoiceLine")
            lines.push_back(line);
    }
    return lines;
}

Error fieldError(std::string_view element, std::string_view value, std::string_view expected,
                 std::string where) {
    return Error{"Invalid ISDOC " + std::string(element) + ": \"" + std::string(value) +
                     "\" is not " + std::string(expected),
                 {},
                 std::move(where)};
}

} // namespace

Result<json> parseIsdocInvoice(std::string_view xml, std::string_view today) {
    auto parsed = parseDocument(xml);
    if (!parsed)
        return parsed.error();
    const pugi::xml_node root = parsed.value()->root;
    const pugi::xml_node party = findElementPath(root, {"AccountingCustomerParty", "Party"});
    if (!party)
        return Error{std::string(kMissingCustomer),
                     {},
                     pathBelow(root, {"AccountingCustomerParty", "Party"})};

    json invoice = json::object();
    const std::string number = childText(root, "ID");
    invoice["invoice_number"] = number.empty() ? "UNKNOWN" : number;
    const pugi::xml_node issueElement = findChildElement(root, "IssueDate");
    std::string issueDate = wholeText(issueElement);
    if (issueDate.empty())
        issueDate = std::string(today);
    const std::initializer_list<std::string_view> duePath = {"PaymentMeans", "Payment", "Details",
                                                             "PaymentDueDate"};
    const pugi::xml_node payment = paymentToMake(root);
    std::string dueDate = pathText(payment, {"Details", "PaymentDueDate"});
    if (dueDate.empty())
        dueDate = issueDate;
    const pugi::xml_node taxPointElement = findChildElement(root, "TaxPointDate");
    const std::string deliveryDate = wholeText(taxPointElement);
    // A due date taken from the issue date fails as the issue date, which is checked first.
    const struct {
        std::string_view element;
        const std::string& value;
        std::string where;
    } dates[] = {
        {"IssueDate", issueDate, elementPath(issueElement)},
        {"PaymentDueDate", dueDate,
         payment ? pathBelow(payment, {"Details", "PaymentDueDate"}) : pathBelow(root, duePath)},
        {"TaxPointDate", deliveryDate, elementPath(taxPointElement)}};
    for (const auto& date : dates) {
        if (!date.value.empty() && !isCalendarDate(date.value))
            return fieldError(date.element, date.value, "a YYYY-MM-DD date", date.where);
    }
    const pugi::xml_node currencyElement = findChildElement(root, "LocalCurrencyCode");
    std::string currency = wholeText(currencyElement);
    if (currency.empty())
        currency = "EUR";
    const bool threeCapitals =
        currency.size() == 3 &&
        std::all_of(currency.begin(), currency.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (!threeCapitals)
        return fieldError("LocalCurrencyCode", currency, "a currency code of three capital letters",
                          elementPath(currencyElement));

    invoice["issue_date"] = issueDate;
    invoice["due_date"] = dueDate;
    invoice["delivery_date"] = textOrNull(deliveryDate);
    invoice["currency"] = currency;
    invoice["notes"] = textOrNull(childText(root, "Note"));
    invoice["payment_method"] =
        findChildElement(payment, "Details")
            ? textOrNull(paymentMethodFromMeansCode(childText(payment, "PaymentMeansCode")))
            : json(nullptr);

    const pugi::xml_node address = findChildElement(party, "PostalAddress");
    std::string street = childText(address, "StreetName");
    const std::string building = childText(address, "BuildingNumber");
    if (!street.empty() && !building.empty())
        street += ' ';
    street += building;
    std::string country = pathText(address, {"Country", "Name"});
    if (country.empty())
        country = pathText(address, {"Country", "IdentificationCode"});
    const std::string clientName = pathText(party, {"PartyName", "Name"});
    invoice["client"] = {
        {"name", clientName.empty() ? "Unknown client" : clientName},
        {"address", textOrNull(street)},
        {"city", textOrNull(childText(address, "CityName"))},
        {"postal_code", textOrNull(childText(address, "PostalZone"))},
        {"country", textOrNull(country)},
        {"ico", textOrNull(pathText(party, {"PartyIdentification", "ID"}))},
        {"ic_dph", textOrNull(pathText(party, {"PartyTaxScheme", "CompanyID"}))},
        {"dic", nullptr},
        {"email", nullptr},
        {"phone", nullptr},
    };

    const pugi::xml_node totals = findChildElement(root, "LegalMonetaryTotal");
    const double subtotal = parseIsdocDecimal(childText(totals, "TaxExclusiveAmount"));
    const double total = parseIsdocDecimal(childText(totals, "TaxInclusiveAmount"));
    const double vat = storedVat(root);
    invoice["subtotal"] = subtotal;
    invoice["vat_amount"] = vat;
    invoice["total"] = total;
    // Advances that cover the whole total leave nothing to pay: the invoice is settled.
    const pugi::xml_node payable = findChildElement(totals, "PayableAmount");
    const bool settled = payable && !wholeText(payable).empty() &&
                         parseIsdocDecimal(wholeText(payable)) == 0 && total != 0;
    invoice["status"] = settled ? "paid" : "sent";

    json items = json::array();
    int position = 0;
    for (const auto& line : invoiceLines(root)) {
        const pugi::xml_node quantityElement = findChildElement(line, "InvoicedQuantity");
        const std::string quantityText = wholeText(quantityElement);
        const double parsedQuantity = quantityText.empty() ? 1 : parseIsdocDecimal(quantityText);
        const double unitPrice = parseIsdocDecimal(childText(line, "UnitPrice"));
        double lineTotal = parseIsdocDecimal(childText(line, "LineExtensionAmount"));
        if (lineTotal == 0)
            lineTotal = roundHalfAway(parsedQuantity * unitPrice);
        const StoredLine stored = storedLine(parsedQuantity, unitPrice, lineTotal);
        std::string unit = trim(quantityElement.attribute("unitCode").value());
        // A line not charged VAT is stored at 0 %, so that the invoice's documents show no VAT
        // row it never had; the document's rate stays in the metadata.
        const double rate =
            chargesVat(root, line)
                ? parseIsdocDecimal(pathText(line, {"ClassifiedTaxCategory", "Percent"}))
                : 0;
        items.push_back({
            {"description", pathText(line, {"Item", "Description"})},
            {"quantity", stored.quantity},
            {"unit", unit.empty() ? "ks" : unit},
            {"unit_price", stored.unitPrice},
            {"vat_rate", rate},
            {"line_total", stored.lineTotal},
            {"sort_order", ++position},
        });
    }
    invoice["items"] = std::move(items);
    return invoice;
}

nlohmann::ordered_json extractIsdocMetadata(std::string_view xml) {
    using ojson = nlohmann::ordered_json;
    const auto parsed = parseDocument(xml);
    if (!parsed)
        return ojson::object();
    const pugi::xml_node root = parsed.value()->root;

    // A direct child's text is left out when missing or empty; a text along a longer path only
    // when an element of the path is missing.
    const auto putChild = [](ojson& into, const char* key, const pugi::xml_node& element,
                             std::string_view name) {
        const std::string text = childText(element, name);
        if (!text.empty())
            into[key] = text;
    };
    const auto putPath = [](ojson& into, const char* key, const pugi::xml_node& element,
                            std::initializer_list<std::string_view> path) {
        if (const auto found = findElementPath(element, path))
            into[key] = wholeText(found);
    };

    ojson document = ojson::object();
    putChild(document, "document_type", root, "DocumentType");
    putChild(document, "uuid", root, "UUID");
    putChild(document, "issuing_system", root, "IssuingSystem");
    putChild(document, "vat_applicable", root, "VATApplicable");
    putChild(document, "tax_point_date", root, "TaxPointDate");

    ojson payment = ojson::object();
    const pugi::xml_node paymentElement = paymentToMake(root);
    const pugi::xml_node details = findChildElement(paymentElement, "Details");
    putChild(payment, "payment_means_code", paymentElement, "PaymentMeansCode");
    putPath(payment, "due_date", paymentElement, {"Details", "PaymentDueDate"});
    putChild(payment, "iban", details, "IBAN");
    putChild(payment, "bic", details, "BIC");
    putChild(payment, "bank_code", details, "BankCode");
    putChild(payment, "account_id", details, "ID");
    putChild(payment, "account_name", details, "Name");
    putChild(payment, "variable_symbol", details, "VariableSymbol");
    putChild(payment, "constant_symbol", details, "ConstantSymbol");
    putChild(payment, "specific_symbol", details, "SpecificSymbol");

    ojson references = ojson::object();
    putChild(references, "order_reference", root, "OrderReference");
    putChild(references, "contract_reference", root, "ContractReference");
    if (!references.contains("contract_reference"))
        putPath(references, "contract_reference", root, {"ContractDocumentReference", "ID"});
    ojson additional = ojson::array();
    for (const auto& child : root.children()) {
        if (child.type() == pugi::node_element &&
            localName(child) == "AdditionalDocumentReference") {
            const std::string id = childText(child, "ID");
            if (!id.empty())
                additional.push_back(id);
        }
    }
    references["additional"] = std::move(additional);

    ojson delivery = ojson::object();
    putPath(delivery, "actual_delivery_date", root, {"Delivery", "ActualDeliveryDate"});

    ojson subtotals = ojson::array();
    for (const auto& child : findChildElement(root, "TaxTotal").children()) {
        if (child.type() != pugi::node_element || localName(child) != "TaxSubTotal")
            continue;
        subtotals.push_back({
            {"taxable_amount", parseIsdocDecimal(childText(child, "TaxableAmount"))},
            {"tax_amount", parseIsdocDecimal(childText(child, "TaxAmount"))},
            {"tax_inclusive_amount", parseIsdocDecimal(childText(child, "TaxInclusiveAmount"))},
            {"rate", parseIsdocDecimal(pathText(child, {"TaxCategory", "Percent"}))},
        });
    }

    // The document's total, what was deducted from it and what is left to pay, each only when
    // the document states it: the total tells later whether the invoice is still the one the
    // document describes.
    ojson settlement = ojson::object();
    const pugi::xml_node totals = findChildElement(root, "LegalMonetaryTotal");
    for (const auto& [key, name] :
         {std::pair{"tax_inclusive_amount", "TaxInclusiveAmount"},
          std::pair{"already_claimed_tax_inclusive_amount", "AlreadyClaimedTaxInclusiveAmount"},
          std::pair{"paid_deposits_amount", "PaidDepositsAmount"},
          std::pair{"payable_rounding_amount", "PayableRoundingAmount"},
          std::pair{"payable_amount", "PayableAmount"}}) {
        const std::string text = childText(totals, name);
        if (!text.empty())
            settlement[key] = parseIsdocDecimal(text);
    }

    // The rates of lines stored at 0 % because the document charges them no VAT, each line's rate
    // as the document states it, in line order.
    ojson tax = {{"subtotals", std::move(subtotals)}};
    const std::vector<pugi::xml_node> lines = invoiceLines(root);
    const auto rateOf = [](const pugi::xml_node& line) {
        return parseIsdocDecimal(pathText(line, {"ClassifiedTaxCategory", "Percent"}));
    };
    if (std::any_of(lines.begin(), lines.end(), [&](const pugi::xml_node& line) {
            return rateOf(line) != 0 && !chargesVat(root, line);
        })) {
        ojson rates = ojson::array();
        for (const auto& line : lines)
            rates.push_back(rateOf(line));
        tax["line_rates"] = std::move(rates);
    }

    return {
        {"document", std::move(document)},
        {"payment", std::move(payment)},
        {"references", std::move(references)},
        {"delivery", std::move(delivery)},
        {"tax", std::move(tax)},
        {"settlement", std::move(settlement)},
    };
}

} // namespace quillora::isdoc
