/*
 * Tests the convert_docx_to_pdf command as the page calls it, through the ConverterTest fixture.
 * Most cases write a DOCX into the temporary folder and give fakeSoffice the body of a shell
 * script that runs as the converter; the last two tests use the system's LibreOffice. Each case
 * checks the reply's kind and text, the PDF in the output folder, and that jobFolders() finds no
 * job folder left. The scripts refer to the DOCX copy they are given as $input and to the PDF they
 * are to write as $pdf.
 */
#include "converter_fixture.h"

#include "quillora/docx/invoice_docx.h"
#include "quillora/testing/records.h"
#include "test_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

using namespace quillora;
using namespace converter_tests;
using namespace std::chrono_literals;

namespace {

// The conversion as the page asks for it: the checks before the converter runs, the converter's
// command line and what it is given, its failures, and the PDF handed over.
class ConvertDocxToPdf : public ConverterTest {};

} // namespace

TEST_F(ConvertDocxToPdf, ChecksBeforeTheConverterRuns) {
    const std::string docx = (m_dir / "INV-7.docx").string();
    writeDocx(docx, "docx");
    const std::string out = m_dir.string();
    const std::string missing = (m_dir / "missing").string();
    // Every case that gets past the page's checks ends with this message, since no executable
    // soffice is reachable through PATH; a case answering it has therefore passed them.
    const std::string notFound =
        "Failed to execute LibreOffice. Make sure it's installed and in PATH: program not found";
    // A converter only in the working folder, or not executable, must not run.
    writeText(m_dir / "soffice", "#!/bin/sh\nexit 0\n");
    chmod((m_dir / "soffice").c_str(), 0755);
    // This copy has mode 0644, so a PATH naming only m_bin still finds no converter.
    writeText(m_bin / "soffice", "#!/bin/sh\nexit 0\n");
    chmod((m_bin / "soffice").c_str(), 0644);
    const fs::path cwd = fs::current_path();
    // With the working folder at m_dir, a PATH entry of "." or an empty one would lead to the
    // executable soffice written above; the "working folder in PATH" case shows that neither is
    // searched.
    fs::current_path(m_dir);
    // A private key beside the temporary folder, and links inside it that lead there.
    const std::string key = (s_root / "id_ed25519").string();
    writeText(key, "PRIVATE KEY");
    fs::create_symlink(key, m_dir / "key.docx");
    // key.docx leads to the key and out leads to s_root, so both the DOCX and the output folder
    // are tried through a link that leaves the temporary folder.
    fs::create_symlink(s_root, m_dir / "out");
    const std::string inside = "DOCX file must lie in the temporary folder: ";
    const std::string outInside = "Output directory must lie in the temporary folder: ";

    struct Case {
        std::string name;
        std::string path;
        std::string docx, outputDir, want;
    };
    // The first case has both paths missing and reports the DOCX, so the DOCX is checked before
    // the folder. "missing DOCX outside" reports the place rule rather than a missing file, so
    // place is checked before existence. Only existence is asked of either path, which is why a
    // file as output folder and a folder as DOCX pass.
    const std::vector<Case> cases = {
        {"no DOCX (checked first)", "", missing + ".docx", missing,
         "DOCX file not found: " + missing + ".docx"},
        {"no output folder", "", docx, missing, "Output directory not found: " + missing},
        {"a file as output folder passes", "", docx, docx, notFound},
        {"a folder as DOCX passes", "", out, out, notFound},
        {"relative DOCX", "", "INV-7.docx", out, "DOCX path must be absolute: INV-7.docx"},
        {"option-like DOCX", "", "--help", out, "DOCX path must be absolute: --help"},
        {"relative output folder", "", docx, ".", "Output directory must be absolute: ."},
        {"empty PATH", "", docx, out, notFound},
        {"working folder in PATH", ".::bin", docx, out, notFound},
        {"not executable", m_bin.string(), docx, out, notFound},
        {"DOCX outside", "", key, out, inside + key},
        {"DOCX through a link", "", out + "/key.docx", out, inside + out + "/key.docx"},
        {"DOCX through ..", "", out + "/../../../id_ed25519", out,
         inside + out + "/../../../id_ed25519"},
        {"missing DOCX outside", "", "/etc/missing.docx", out, inside + "/etc/missing.docx"},
        {"output folder outside", "", docx, s_root.string(), outInside + s_root.string()},
        {"output folder through a link", "", docx, out + "/out", outInside + out + "/out"},
        {"output folder /", "", docx, "/", outInside + "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("PATH", c.path.c_str(), 1);
        auto r = convert(c.docx, c.outputDir);
        EXPECT_EQ(r.kind, shell::Reply::Kind::Error);
        EXPECT_EQ(r.text, c.want);
    }
    unsetenv("PATH");
    // PATH unset altogether, while the working folder still holds an executable soffice, gives the
    // same not-found answer.
    EXPECT_EQ(convert(docx, out).text, notFound);
    fs::current_path(cwd);
}

TEST_F(ConvertDocxToPdf, RunsConverterWithArgumentArrayAndAnswersJoinedPath) {
    const fs::path folder = m_dir / "my invoices";
    fs::create_directories(folder);
    // The names cover each stem rule: "a.b.docx" loses only its last extension, ".docx" keeps its
    // whole name, "name." loses the bare dot, and "noext" has nothing to lose.
    for (const char* name : {"INV-7.docx", "a.b.docx", ".docx", "name.", "noext"})
        writeDocx(folder / name, std::string("docx of ") + name);
    const std::string f = folder.string();
    struct Case {
        // copy is the name the DOCX has in the job's in/ folder, the stem plus ".docx"; for
        // example, ".docx" becomes ".docx.docx".
        std::string docx, outputDir, want, copy;
    };
    // A trailing slash on the output folder does not double the separator in the answer, and a "."
    // component in the DOCX path does not change the stem.
    const std::vector<Case> cases = {
        {f + "/INV-7.docx", f, f + "/INV-7.pdf", "INV-7.docx"},
        {f + "/INV-7.docx", f + "/", f + "/INV-7.pdf", "INV-7.docx"},
        {f + "/a.b.docx", f, f + "/a.b.pdf", "a.b.docx"},
        {f + "/.docx", f, f + "/.docx.pdf", ".docx.docx"},
        {f + "/name.", f, f + "/name.pdf", "name.docx"},
        {f + "/noext", f, f + "/noext.pdf", "noext.docx"},
        {f + "/./INV-7.docx", f + "/", f + "/INV-7.pdf", "INV-7.docx"},
    };
    // Writes, as its PDF, what it was asked and given, plus noise on standard
    // error that a successful run discards.
    fakeSoffice("{ printf '%s\\n' \"$@\"; printf 'stdin:'; cat; printf '\\ninput:'; cat \"$input\";"
                "  printf '\\nHOME=%s\\nTMPDIR=%s\\nPWD=%s\\n' \"$HOME\" \"$TMPDIR\" \"$(pwd)\"; }"
                " > \"$pdf\"\n"
                "printf 'warn: javaldx\\n' >&2");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.docx + " -> " + c.want);
        // The previous PDF is removed so that a PDF left by an earlier case cannot pass for this
        // one.
        fs::remove(c.want);
        auto r = convert(c.docx, c.outputDir);
        ASSERT_EQ(answered(r), c.want);
        // The job folder is named by the profile argument, the first.
        const std::string written = readText(c.want);
        const std::string profileArg = "-env:UserInstallation=file://";
        ASSERT_TRUE(written.starts_with(profileArg)) << written;
        const fs::path job = fs::path(lines(written)[0].substr(profileArg.size())).parent_path();
        EXPECT_EQ(job.parent_path(), converterFolder());
        EXPECT_TRUE(job.filename().string().starts_with("job-")) << job;
        const std::string j = job.string();
        // The arguments come one per line: the profile, --headless, --convert-to pdf, --outdir
        // with the job's out/ folder, then the copy in in/. Standard input is empty, and the copy
        // holds what given() reports. HOME, TMPDIR and the working folder all lie in the job
        // folder. The standard-error noise of this successful run appears nowhere in the answer.
        EXPECT_EQ(written, profileArg + j + "/profile\n--headless\n--convert-to\npdf\n--outdir\n" +
                               j + "/out\n" + j + "/in/" + c.copy +
                               "\nstdin:\ninput:" + given(c.docx) + "\nHOME=" + j +
                               "/home\nTMPDIR=" + j + "/tmp\nPWD=" + j + "\n");
        EXPECT_EQ(jobFolders(), std::vector<fs::path>{}) << "the job folder is removed";
    }

    // A PDF that is replaced keeps its mode; no side file stays behind.
    writeText(folder / "INV-7.pdf", "%PDF stale");
    // The stale PDF gets 0640 so that a mode kept from the replaced file can be told from a
    // freshly created one.
    chmod((folder / "INV-7.pdf").c_str(), 0640);
    ASSERT_EQ(answered(convert(f + "/INV-7.docx", f)), f + "/INV-7.pdf");
    EXPECT_NE(readText(folder / "INV-7.pdf"), "%PDF stale");
    struct stat st {};
    ASSERT_EQ(stat((folder / "INV-7.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Exactly the five DOCX and their five PDFs remain, so no side file of the deliveries is left
    // behind.
    EXPECT_EQ(names,
              (std::vector<std::string>{".docx", ".docx.pdf", "INV-7.docx", "INV-7.pdf", "a.b.docx",
                                        "a.b.pdf", "name.", "name.pdf", "noext", "noext.pdf"}));
}

TEST_F(ConvertDocxToPdf, ConversionFailures) {
    const std::string out = m_dir.string();
    const std::string docx = out + "/INV-9.docx";
    writeDocx(docx, "docx");
    const std::string pdf = out + "/INV-9.pdf";
    fs::create_directory(m_dir / "dir.docx");
    mkfifo((m_dir / "pipe.docx").c_str(), 0600);
    struct Case {
        std::string name;
        std::string script;
        std::string docx;
        std::string want;
    };
    // In the first case, a lone invalid byte and each cut-off sequence become one U+FFFD each, and
    // the three-byte run after the first cut-off becomes three. Well-formed characters and the NUL
    // byte pass through, and what went to standard output is not in the message. A run killed by a
    // signal, or one that writes a PDF and then exits non-zero, fails with an empty reason.
    const std::vector<Case> cases = {
        {"non-zero exit: standard error decoded lossily",
         "printf 'out\\n'; printf 'Error: \\377bad \\342\\202 \\355\\240\\200 ok \\303\\251 "
         "\\360\\237\\230\\200 \\000 \\360\\237' >&2; exit 3",
         docx,
         "LibreOffice conversion failed: Error: \xEF\xBF\xBD"
         "bad \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ok \xC3\xA9 \xF0\x9F\x98\x80 " +
             std::string(1, '\0') + " \xEF\xBF\xBD"},
        {"non-zero exit, silent", "exit 1", docx, "LibreOffice conversion failed: "},
        {"killed by a signal", "kill -9 $$", docx, "LibreOffice conversion failed: "},
        {"a PDF written, then a failure", "printf '%%PDF new' > \"$pdf\"; exit 3", docx,
         "LibreOffice conversion failed: "},
        {"exit 0 without writing: the old PDF is not the answer",
         "printf 'Error: source file could not be loaded\\n' >&2", docx,
         "LibreOffice conversion failed: Error: source file could not be loaded\n"},
        {"a link in place of the PDF is not followed", "ln -s /etc/hostname \"$pdf\"", docx,
         "LibreOffice conversion failed: "},
        {"a folder in place of the PDF", "mkdir \"$pdf\"", docx, "LibreOffice conversion failed: "},
        {"no stem: the converter never runs", "printf '%%PDF' > \"$pdf\"", out + "/..",
         "Failed to extract filename"},
        {"a folder as DOCX", "printf '%%PDF' > \"$pdf\"", out + "/dir.docx",
         "DOCX file cannot be read: " + out + "/dir.docx: Is a directory"},
        {"a FIFO as DOCX", "printf '%%PDF' > \"$pdf\"", out + "/pipe.docx",
         "DOCX file cannot be read: " + out + "/pipe.docx: not a regular file"},
    };
    // A zero exit alone is not success: with no PDF from the converter, the old PDF of the same
    // name is not taken as the answer, and a link or folder in the PDF's place is refused the same
    // way. A path ending in ".." has no stem and is refused before the converter runs. A folder or
    // FIFO as DOCX passes the path checks but is refused by the read, the FIFO without blocking.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same old PDF, so a case that wrote or delivered one would show
        // in the check below.
        writeText(pdf, "%PDF old");
        fakeSoffice(c.script);
        auto r = convert(c.docx, out);
        EXPECT_EQ(r.kind, shell::Reply::Kind::Error);
        EXPECT_EQ(r.text, c.want);
        EXPECT_EQ(readText(pdf), "%PDF old") << "nothing is deleted or rewritten";
        EXPECT_FALSE(fs::exists(out + "/dir.pdf"));
        EXPECT_EQ(jobFolders(), std::vector<fs::path>{}) << "the job folder is removed";
    }
}

TEST_F(ConvertDocxToPdf, DocxOver50MiBIsRefusedUnread) {
    const fs::path largest = m_dir / "largest.docx";
    const fs::path over = m_dir / "over.docx";
    // A real package of exactly 50 MiB: a picture stored uncompressed fills it up.
    const std::uintmax_t limit = 50u * 1024 * 1024;
    auto parts = docxParts("<w:p><w:r><w:t>Largest</w:t></w:r></w:p>");
    parts.emplace_back("word/media/fill.bin", std::string());
    writeZip(largest, parts, /*store=*/true);
    // 50 MiB is 52,428,800 bytes. The package is written once with an empty picture to measure it,
    // then again with the picture filled by the difference. For example, a first package of 1,200
    // bytes gets 52,427,600 bytes of fill. The assertion checks that the stored entry grew the
    // file by exactly that much.
    parts.back().second.assign(static_cast<std::size_t>(limit - fs::file_size(largest)), 'x');
    writeZip(largest, parts, /*store=*/true);
    ASSERT_EQ(fs::file_size(largest), limit);
    std::ofstream(over).close();
    // The over-limit file is one byte longer and not a package at all, which does not matter
    // because it is refused before it is read.
    fs::resize_file(over, limit + 1);
    // The script writes the size of what it was given, which is compared with given(largest) to
    // show the largest DOCX was passed on whole.
    fakeSoffice("wc -c < \"$input\" > \"$pdf\"");
    EXPECT_EQ(answered(convert(largest.string(), m_dir.string())),
              (m_dir / "largest.pdf").string());
    EXPECT_EQ(readText(m_dir / "largest.pdf"), std::to_string(given(largest).size()) + "\n")
        << "the whole DOCX is converted";
    EXPECT_EQ(convert(over.string(), m_dir.string()).text,
              "DOCX file is larger than 50 MiB: " + over.string());
    EXPECT_FALSE(fs::exists(m_dir / "over.pdf"));
    EXPECT_EQ(jobFolders(), std::vector<fs::path>{});
}

// The converter gets the package cleaned: with or without a sandbox, it never
// sees a link out of the document, and a document with macros never reaches it.
TEST_F(ConvertDocxToPdf, ConverterGetsTheCleanedPackage) {
    const fs::path ran = m_dir / "converter-ran";
    // The marker file shows whether the converter ran at all; each case removes it first.
    fakeSoffice("touch '" + ran.string() + "'\ncat \"$input\" > \"$pdf\"");
    // The relationship points outside the package to a file on the host, which the converter must
    // never see.
    const std::string rels =
        kXmlHead +
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId9" TargetMode="External" Target="file:///home/u/scan.png")"
        R"( Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"/>)"
        R"(</Relationships>)";
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> parts; // none: not a ZIP at all
        std::string refusal;                                    // "" when it converts
    };
    auto withMacros = docxParts("<w:p><w:r><w:t>Macros</w:t></w:r></w:p>");
    withMacros.emplace_back("word/vbaProject.bin", "VBA");
    auto withLink = docxParts("<w:p><w:r><w:t>Linked</w:t></w:r></w:p>");
    withLink.emplace_back("word/_rels/document.xml.rels", rels);
    const std::vector<Case> cases = {
        {"an external picture relationship is removed", withLink, ""},
        {"macros are refused", withMacros, "The document contains macros, which are not converted"},
        {"not a ZIP", {}, "The document cannot be read as a ZIP file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(ran);
        const fs::path docx = m_dir / "INV-5.docx";
        if (c.parts.empty())
            writeText(docx, "plain text");
        else
            writeZip(docx, c.parts);
        auto r = convert(docx.string(), m_dir.string());
        if (!c.refusal.empty()) {
            ASSERT_EQ(r.kind, shell::Reply::Kind::Error);
            EXPECT_TRUE(r.text.starts_with(c.refusal)) << r.text;
            EXPECT_FALSE(fs::exists(ran)) << "the converter never ran";
            continue;
        }
        ASSERT_EQ(answered(r), (m_dir / "INV-5.pdf").string());
        const std::string given = readText(m_dir / "INV-5.pdf");
        // The script copies its input into the PDF, so the PDF's text is the package the converter
        // received.
        EXPECT_NE(given.find("word/document.xml"), std::string::npos) << "a package arrived";
        EXPECT_EQ(given.find("scan.png"), std::string::npos) << "the link was removed";
    }
}

TEST_F(ConvertDocxToPdf, LargeOutputOnBothStreamsDoesNotStall) {
    const std::string docx = (m_dir / "big.docx").string();
    writeDocx(docx, "docx");
    // Far more than a pipe holds, on both streams, before the converter ends.
    fakeSoffice("head -c 2000000 /dev/zero | tr '\\0' o\n"
                "head -c 2000000 /dev/zero | tr '\\0' e >&2\n"
                "head -c 2000000 /dev/zero | tr '\\0' o\nexit 4");
    // Each stream carries 2,000,000 bytes before the exit, with the error output between the two
    // halves of standard output. Reading one stream to its end before the other would stall both
    // the child and this call.
    auto r = convert(docx, m_dir.string());
    ASSERT_EQ(r.kind, shell::Reply::Kind::Error);
    // The failure carries all of standard error, not cut short, and nothing of standard output.
    const std::string want = "LibreOffice conversion failed: " + std::string(2000000, 'e');
    EXPECT_TRUE(r.text == want) << r.text.size() << " characters: " << r.text.substr(0, 200);
}

TEST_F(ConvertDocxToPdf, AnswersLaterAndOneConversionAtATime) {
    for (const char* name : {"A.docx", "B.docx"})
        writeDocx(m_dir / name, "docx");
    // Each run writes when it started and ended, in nanoseconds; the runs are
    // apart from each other, so an overlap shows in these times only.
    fakeSoffice("start=$(date +%s%N)\nsleep 0.4\nprintf '%s %s' \"$start\" \"$(date +%s%N)\" > "
                "\"$pdf\"");
    const auto start = std::chrono::steady_clock::now();
    // Both requests are dispatched at once; each run sleeps 0.4 s, so both calls returning within
    // 300 ms shows that dispatch returns before the converter ends.
    auto a = dispatch("convert_docx_to_pdf",
                      {{"docxPath", (m_dir / "A.docx").string()}, {"outputDir", m_dir.string()}});
    auto b = dispatch("convert_docx_to_pdf",
                      {{"docxPath", (m_dir / "B.docx").string()}, {"outputDir", m_dir.string()}});
    // The dispatching thread (the window's) is free while the converter runs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(a.wait_for(0s), std::future_status::timeout);
    ASSERT_EQ(a.wait_for(60s), std::future_status::ready);
    ASSERT_EQ(b.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(answered(a.get()), (m_dir / "A.pdf").string());
    EXPECT_EQ(answered(b.get()), (m_dir / "B.pdf").string());
    long long aStart = 0, aEnd = 0, bStart = 0, bEnd = 0;
    std::istringstream(readText(m_dir / "A.pdf")) >> aStart >> aEnd;
    std::istringstream(readText(m_dir / "B.pdf")) >> bStart >> bEnd;
    ASSERT_TRUE(aStart > 0 && bStart > 0);
    // The two runs' intervals must not overlap: either A ended before B began, or the other way
    // round.
    EXPECT_TRUE(aEnd <= bStart || bEnd <= aStart)
        << "A ran " << aStart << "-" << aEnd << ", B " << bStart << "-" << bEnd;
}

// Real LibreOffice on a DOCX whose folder and name hold spaces and a dot; an
// older PDF of the same name is replaced.
TEST_F(ConvertDocxToPdf, RealLibreOfficeConvertsDocx) {
    setenv("PATH", s_systemPath.c_str(), 1);
    const fs::path folder = m_dir / "exported invoices";
    fs::create_directories(folder);
    const fs::path docx = folder / "Faktura 2025.001.docx";
    writeDocx(docx, "Quillwort invoice total");
    writeText(folder / "Faktura 2025.001.pdf", "%PDF stale");

    // The output folder has a trailing slash, and the stale PDF of the same name must be replaced.
    auto r = convert(docx.string(), folder.string() + "/");
    const fs::path pdf = folder / "Faktura 2025.001.pdf";
    ASSERT_EQ(answered(r), pdf.string());
    EXPECT_NE(pdfText(pdf).find("Quillwort"), std::string::npos) << pdfText(pdf);
    EXPECT_EQ(jobFolders(), std::vector<fs::path>{});
}

// The default template's faces are missing here; through the host LibreOffice
// draws them with the Liberation faces of their widths, and a total of
// 999999.99 EUR stays on one line with its currency in its cell (in a wider
// fallback face every total of four digits broke before "EUR").
TEST_F(ConvertDocxToPdf, RealLibreOfficeKeepsTheDefaultTemplatesTotalsOnOneLine) {
    setenv("PATH", s_systemPath.c_str(), 1);
    // 813008.12 at 23% is 186991.8676, rounded to 186991.87, and the two add up to the 999999.99
    // total checked below.
    const json invoice = quillora::testing::invoiceJson(
        {{"items",
          json::array({quillora::testing::itemJson("Stavebné práce", 1, "ks", 813008.12, 23)})},
         {"subtotal", 813008.12},
         {"vat_amount", 186991.87},
         {"total", 999999.99},
         {"currency", "EUR"}});
    const auto filled =
        docx::generateDocx(docx::testing::defaultTemplate(), parseInvoiceRecord(invoice),
                           parseCompanyRecord(quillora::testing::companyJson()), std::nullopt);
    ASSERT_TRUE(filled) << filled.error().message;
    const fs::path path = m_dir / "INV-0042.docx";
    writeText(path, std::string(filled.value().begin(), filled.value().end()));

    ASSERT_EQ(answered(convert(path.string(), m_dir.string())), (m_dir / "INV-0042.pdf").string());
    const std::string fonts = toolOutput({"pdffonts", (m_dir / "INV-0042.pdf").string()});
    EXPECT_NE(fonts.find("LiberationSans"), std::string::npos) << fonts;
    // No DejaVu face in the PDF means no text fell back to it.
    EXPECT_EQ(fonts.find("DejaVu"), std::string::npos) << fonts;
    const std::string text =
        toolOutput({"pdftotext", "-layout", (m_dir / "INV-0042.pdf").string(), "-"});
    // " +" lets pdftotext's layout put any number of spaces between a label and its amount, and
    // "EUR" must follow on the same line.
    for (const char* row :
         {R"(Medzisúčet +813008\.12)", R"(DPH 23%: +186991\.87)", R"(Spolu +999999\.99 EUR)"}) {
        EXPECT_TRUE(std::regex_search(text, std::regex(row))) << row << "\n" << text;
    }
}
