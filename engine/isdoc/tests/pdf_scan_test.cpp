// Finding the ISDOC document in a PDF: the real sample PDFs, small PDFs that each show one way a
// stream is stored, one that only qpdf can read (the attachment inside an object stream), bombs,
// and damaged copies that may only fail cleanly.
#include "quillora/isdoc/isdoc.h"
#include "quillora/testing/made_pdfs.h"
#include "quillora/testing/support.h"

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace quillora::isdoc;
using Bytes = std::vector<std::uint8_t>;
using quillora::testing::deflated;

const std::string kStandards = QUILLORA_STANDARDS_DIR;
const std::string kIsdoc =
    "<?xml version=\"1.0\"?><Invoice xmlns=\"http://isdoc.cz/namespace/2013\" version=\"6.0.2\">"
    "<ID>EMB-1</ID></Invoice>";

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A PDF-like file whose streams are embedded files with the given dictionaries and data.
Bytes pdfWith(const std::vector<std::pair<std::string, Bytes>>& streams) {
    std::string text = "%PDF-1.7\n";
    int object = 1;
    for (const auto& [dictionary, data] : streams) {
        text += std::to_string(object++) + " 0 obj\n<< /Type /EmbeddedFile " + dictionary +
                " >>\nstream\r\n" + std::string(data.begin(), data.end()) + "\nendstream\nendobj\n";
    }
    text += "%%EOF\n";
    return bytesOf(text);
}

std::string lengthOf(const Bytes& data) {
    return "/Length " + std::to_string(data.size());
}

TEST(IsdocPdf, TheRealSamplesGiveTheirDocumentOrTheMessage) {
    const auto pdf = quillora::testing::readFile(kStandards + "/invoice-with-isdoc.pdf");
    const auto xml = extractIsdocFromPdf(pdf);
    ASSERT_TRUE(xml) << xml.error().message;
    const auto invoice = parseIsdocInvoice(xml.value(), "2000-01-01");
    ASSERT_TRUE(invoice) << invoice.error().message;
    EXPECT_EQ(invoice.value()["invoice_number"], "FV-1/2021");
    EXPECT_EQ(invoice.value()["issue_date"], "2021-04-01");
    EXPECT_EQ(invoice.value()["due_date"], "2021-04-15");
    EXPECT_EQ(invoice.value()["currency"], "CZK");
    EXPECT_EQ(invoice.value()["total"], 6655);
    EXPECT_EQ(invoice.value()["subtotal"], 5500);
    EXPECT_EQ(invoice.value()["vat_amount"], 1155);
    EXPECT_EQ(invoice.value()["client"]["name"], "Odběratel 1");
    EXPECT_EQ(invoice.value()["client"]["country"], "CZ");
    EXPECT_EQ(invoice.value()["items"].size(), 13u);

    const auto none =
        extractIsdocFromPdf(quillora::testing::readFile(kStandards + "/pdf-without-isdoc.pdf"));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "No embedded ISDOC found in the selected PDF.");
}

TEST(IsdocPdf, EachWayOfStoringTheStreamIsRead) {
    const Bytes xml = bytesOf(kIsdoc);
    const Bytes zlib = deflated(xml, 15);
    const Bytes raw = deflated(xml, -15);
    const Bytes gzip = deflated(xml, 31);
    Bytes utf16 = {0xFF, 0xFE};
    for (const char c : kIsdoc) {
        utf16.push_back(static_cast<std::uint8_t>(c));
        utf16.push_back(0);
    }
    const Bytes cut(zlib.begin(), zlib.begin() + static_cast<long>(zlib.size() / 2));
    const Bytes unrelated = bytesOf("<?xml version=\"1.0\"?><Invoice xmlns=\"urn:not-isdoc\"/>");
    struct Case {
        std::string name;
        Bytes pdf;
    };
    const std::vector<Case> cases = {
        {"plain with length", pdfWith({{lengthOf(xml), xml}})},
        {"zlib, Flate filter and length",
         pdfWith({{lengthOf(zlib) + " /Filter /FlateDecode", zlib}})},
        {"raw Deflate, filter in an array", pdfWith({{"/Filter [/FlateDecode]", raw}})},
        {"gzip", pdfWith({{"/Filter /FlateDecode " + lengthOf(gzip), gzip}})},
        {"UTF-16 little-endian with its mark", pdfWith({{lengthOf(utf16), utf16}})},
        {"a cut stream is skipped and the next one read",
         pdfWith({{lengthOf(cut) + " /Filter /FlateDecode", cut},
                  {lengthOf(zlib) + " /Filter /FlateDecode", zlib}})},
        {"an unrelated XML first",
         pdfWith({{lengthOf(unrelated), unrelated}, {lengthOf(xml), xml}})},
        {"through a file specification",
         bytesOf(
             "%PDF-1.7\n1 0 obj\n<< /Type /Filespec /F (a.isdoc) /EF << /F 2 0 R >> >>\nendobj\n"
             "2 0 obj\n<< /Length " +
             std::to_string(xml.size()) + " >>\nstream\n" + kIsdoc + "\nendstream\nendobj\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = extractIsdocFromPdf(c.pdf);
        ASSERT_TRUE(found) << found.error().message;
        EXPECT_EQ(found.value(), kIsdoc);
    }
    const auto onlyUnrelated = extractIsdocFromPdf(pdfWith({{lengthOf(unrelated), unrelated}}));
    ASSERT_FALSE(onlyUnrelated);
    EXPECT_EQ(onlyUnrelated.error().message, "No embedded ISDOC found in the selected PDF.");
}

// The attachment's file specification and name tree inside a compressed object stream, and an
// embedded-file stream without /Type: the byte scan cannot see it, qpdf can.
TEST(IsdocPdf, AttachmentInsideAnObjectStreamIsFoundThroughQpdf) {
    QPDF pdf;
    pdf.emptyPDF();
    auto page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
    pdf.addPage(page, true);
    auto file = QPDFObjectHandle::newStream(&pdf, kIsdoc);
    auto spec =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Filespec /F (a.isdoc) >>"));
    auto ef = QPDFObjectHandle::newDictionary();
    ef.replaceKey("/F", file);
    spec.replaceKey("/EF", ef);
    auto names = QPDFObjectHandle::newDictionary();
    auto tree = QPDFObjectHandle::newDictionary();
    tree.replaceKey("/Names",
                    QPDFObjectHandle::newArray({QPDFObjectHandle::newString("a.isdoc"), spec}));
    names.replaceKey("/EmbeddedFiles", pdf.makeIndirectObject(tree));
    pdf.getRoot().replaceKey("/Names", names);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setCompressStreams(true);
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    const Bytes bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_EQ(text.find("/Filespec"), std::string::npos) << "the specification lies in the open";

    const auto found = extractIsdocFromPdf(bytes);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found.value(), kIsdoc);
}

TEST(IsdocPdf, BombsAndDamagedFilesFailCleanly) {
    // 60 MiB of blanks after the document: inflating stops at the cap and the stream is skipped.
    Bytes huge = bytesOf(kIsdoc);
    huge.resize(huge.size() + 60u * 1024 * 1024, ' ');
    const Bytes bomb = deflated(huge, 15);
    ASSERT_LT(bomb.size(), 200'000u);
    const auto capped = extractIsdocFromPdf(pdfWith({{"/Filter /FlateDecode", bomb}}));
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().message, "No embedded ISDOC found in the selected PDF.");

    // Many copies of a bomb that each inflate to just under the cap: the budget ends the work.
    Bytes large(30u * 1024 * 1024, 'x');
    const Bytes many = deflated(large, 15);
    std::vector<std::pair<std::string, Bytes>> streams(30, {"/Filter /FlateDecode", many});
    EXPECT_FALSE(extractIsdocFromPdf(pdfWith(streams)));

    Bytes tooLarge(kMaxInputBytes + 1, ' ');
    EXPECT_FALSE(extractIsdocFromPdf(tooLarge));

    const auto real = quillora::testing::readFile(kStandards + "/invoice-with-isdoc.pdf");
    std::mt19937 random(105);
    for (int round = 0; round < 24; ++round) {
        Bytes damaged = real;
        if (round % 2 == 0) {
            damaged.resize(random() % real.size());
        } else {
            for (int flips = 0; flips < 16; ++flips)
                damaged[random() % damaged.size()] ^=
                    static_cast<std::uint8_t>(1u << (random() % 8));
        }
        const auto found = extractIsdocFromPdf(damaged);
        if (!found) {
            EXPECT_EQ(found.error().message, "No embedded ISDOC found in the selected PDF.");
        } else {
            // Whatever came out is read or refused by the reader, never more.
            (void)parseIsdocInvoice(found.value(), "2024-01-01");
        }
    }
}

// Attachments that read as ISDOC but that no reader could take. A 60 KB PDF once handed the host
// an attachment that inflated to 48 MiB of control characters (40 s, 890 MB); now each such
// attachment is passed over, naming why, and one after it is still read.
TEST(IsdocPdf, AttachmentsNoReaderCouldTakeAreRefused) {
    const std::string head =
        "<?xml version=\"1.0\"?><Invoice xmlns=\"http://isdoc.cz/namespace/2013\"><Note>";
    const std::string tail = "</Note></Invoice>";
    const auto sized = [&](std::size_t size, char filler) {
        return head + std::string(size - head.size() - tail.size(), filler) + tail;
    };
    const std::string atLimit = sized(kMaxEmbeddedIsdocBytes, ' ');
    const std::string overLimit = sized(kMaxEmbeddedIsdocBytes + 1, ' ');
    const std::string controls = sized(48u << 20, '\x01');
    const std::string mismatched = head + "</Invoice>";
    const std::string withNonCharacter = head + "\xEF\xBF\xBE" + tail; // U+FFFE
    const auto flate = [](const std::string& text) {
        return std::pair<std::string, Bytes>{"/Filter /FlateDecode", deflated(bytesOf(text), 15)};
    };
    const std::string larger = "the file's ISDOC attachment is larger than an invoice may have "
                               "(over 16 MiB)";
    const std::string nonXml = "the file's ISDOC attachment holds characters that XML cannot carry";
    struct Case {
        std::string name;
        Bytes pdf;
        std::string want; // the text found, or empty for a refusal
        std::string cause;
    };
    const Case cases[] = {
        {"48 MiB of control characters from a 50 KB stream", pdfWith({flate(controls)}), "",
         larger},
        {"one byte over the limit", pdfWith({flate(overLimit)}), "", larger},
        {"one byte over the limit, unfiltered",
         pdfWith({{lengthOf(bytesOf(overLimit)), bytesOf(overLimit)}}), "", larger},
        {"one byte over the limit, found by qpdf",
         quillora::testing::isdocPdf(overLimit, quillora::testing::IsdocForm::Compressed), "",
         larger},
        {"a control character", pdfWith({flate(head + "\x01" + tail)}), "", nonXml},
        {"U+FFFE", pdfWith({flate(withNonCharacter)}), "", nonXml},
        {"not well-formed", pdfWith({flate(mismatched)}), "",
         "the file's ISDOC attachment is not well-formed XML (Start-end tags mismatch at byte " +
             std::to_string(head.size() + 2) + ")"}, // the name in "</Invoice>"
        {"a good one after a refused one", pdfWith({flate(controls), flate(kIsdoc)}), kIsdoc, ""},
        {"at the limit", pdfWith({flate(atLimit)}), atLimit, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = extractIsdocFromPdf(c.pdf);
        if (c.want.empty()) {
            ASSERT_FALSE(found) << found.value().substr(0, 200);
            EXPECT_EQ(found.error().message, kNoEmbeddedIsdoc);
            EXPECT_EQ(found.error().cause, c.cause);
        } else {
            ASSERT_TRUE(found) << found.error().message << ": " << found.error().cause;
            EXPECT_TRUE(found.value() == c.want) << found.value().size() << " bytes";
        }
    }
}

// qpdf inflates cross-reference and object streams whole and parses every object, with no bound
// of its own: these took 15 to 60 s and up to 4 GB before their refusal. The byte scan refuses
// them before qpdf sees them; the ISDOC PDFs in both forms still get through.
TEST(IsdocPdf, StructuresBeyondAnInvoiceAreRefusedBeforeQpdf) {
    using quillora::testing::BombEncoding;
    using quillora::testing::NameSpelling;
    constexpr std::uint64_t k2GiB = std::uint64_t{2} << 30;
    struct Case {
        std::string name;
        Bytes pdf;
        std::string cause;
    };
    const std::string streams =
        "the file's cross-reference and object streams inflate to more than an invoice may";
    const Case cases[] = {
        {"cross-reference stream", quillora::testing::crossReferenceStreamBomb(k2GiB),
         streams + " (over 4 MiB)"},
        {"cross-reference stream, Flate twice",
         quillora::testing::crossReferenceStreamBomb(k2GiB, BombEncoding::FlateTwice),
         streams + " (over 4 MiB)"},
        {"object stream", quillora::testing::objectStreamBomb(k2GiB), streams + " (over 32 MiB)"},
        // The same with "#" escapes in their names, which qpdf reads as the names they spell.
        {"cross-reference stream, names escaped",
         quillora::testing::crossReferenceStreamBomb(k2GiB, BombEncoding::Flate,
                                                     NameSpelling::Escaped),
         streams + " (over 4 MiB)"},
        {"cross-reference stream, Flate twice, names escaped",
         quillora::testing::crossReferenceStreamBomb(k2GiB, BombEncoding::FlateTwice,
                                                     NameSpelling::Escaped),
         streams + " (over 4 MiB)"},
        {"object stream, names escaped",
         quillora::testing::objectStreamBomb(k2GiB, BombEncoding::Flate, NameSpelling::Escaped),
         streams + " (over 32 MiB)"},
        {"700,000 objects", quillora::testing::manyObjectsPdf(700'000),
         "the file has more objects than an invoice may (over 100000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const auto found = extractIsdocFromPdf(c.pdf);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().message, kNoEmbeddedIsdoc);
        EXPECT_EQ(found.error().cause, c.cause);
    }

    // Within the bounds: small structure streams, and as many objects as an invoice may have.
    for (const auto form :
         {quillora::testing::IsdocForm::Plain, quillora::testing::IsdocForm::Compressed}) {
        const auto found = extractIsdocFromPdf(quillora::testing::isdocPdf(kIsdoc, form));
        ASSERT_TRUE(found) << found.error().message;
        EXPECT_EQ(found.value(), kIsdoc);
    }
    EXPECT_EQ(extractIsdocFromPdf(quillora::testing::manyObjectsPdf(99'990)).error().cause, "");

    // qpdf reads the escaped names as the names they spell: small files so written (the
    // cross-reference stream with its four entries only) need no repair, and the object in the
    // object stream is found.
    const auto crossReference = quillora::testing::crossReferenceStreamBomb(
        4 * 7, BombEncoding::Flate, NameSpelling::Escaped);
    const auto objectStream =
        quillora::testing::objectStreamBomb(4096, BombEncoding::Flate, NameSpelling::Escaped);
    for (const Bytes* made : {&crossReference, &objectStream}) {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("escaped.pdf", reinterpret_cast<const char*>(made->data()),
                              made->size());
        EXPECT_TRUE(pdf.getWarnings().empty());
        EXPECT_TRUE(pdf.getRoot().isDictionary());
        if (made == &objectStream) {
            EXPECT_EQ(pdf.getObjectByID(5, 0).getKey("/Kind").getName(), "/Compressed");
        }
    }
}

} // namespace
