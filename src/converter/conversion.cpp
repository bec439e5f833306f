#include "converter/converter.h"

#include "converter/job_folder.h"
#include "converter/sandbox.h"
#include "platform/file_descriptor.h"
#include "platform/folders.h"
#include "quillora/common/glib_handle.h"
#include "quillora/common/limits.h"
#include "quillora/docx/conversion.h"
#include "shell/args.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::converter {

namespace {

using platform::FileDescriptor;

Error fail(std::string message) {
    return Error{std::move(message)};
}

// The fields of `text` between the `separator`s, empty ones included: "a::b" gives "a", "", "b".
std::vector<std::string_view> fieldsOf(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return fields;
        start = end + 1;
    }
}

// The last component of `path` without its final extension: "a.b.docx" gives
// "a.b", ".docx" stays ".docx", "name." gives "name". A trailing separator and
// "." components do not count; nullopt when the path ends in a root or "..",
// or when the stem is not UTF-8.
std::optional<std::string> fileStem(std::string_view path) {
    std::string_view last;
    for (const std::string_view part : fieldsOf(path, '/'))
        if (!part.empty() && part != ".")
            last = part;
    if (last.empty() || last == "..")
        return std::nullopt;
    const size_t dot = last.rfind('.');
    std::string stem(dot == std::string_view::npos || dot == 0 ? last : last.substr(0, dot));
    if (!g_utf8_validate(stem.data(), static_cast<gssize>(stem.size()), nullptr))
        return std::nullopt;
    return stem;
}

// `name` in the folders of PATH, in order. Relative and empty entries (which
// would mean the working folder) are skipped, and nothing is looked up next to
// the executable: only the user's own PATH decides which program runs.
std::optional<std::string> findInPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path)
        return std::nullopt;
    for (const std::string_view dir : fieldsOf(path, ':')) {
        if (dir.empty() || dir[0] != '/')
            continue;
        std::string candidate(dir);
        if (candidate.back() != '/')
            candidate += '/';
        candidate += name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Whether `path` lies in the private temporary folder or is that folder. The
// page converts only what it wrote there; the comparison is made on canonical
// paths, so neither ".." nor a link inside the folder leads out of it.
bool inTemporaryFolder(const std::string& path) {
    const auto& temp = platform::systemUserFolders().temp;
    const auto canonical = platform::canonicalForm(path);
    if (!temp || !canonical)
        return false;
    return platform::within(canonical->native(), temp.value().native());
}

// ---- the page's DOCX ---------------------------------------------------------

constexpr std::size_t kMaxDocxBytes = kMaxFileBytes;

// The DOCX's bytes; a file over kMaxDocxBytes is refused before it is read
// whole, even one that grows meanwhile.
Result<std::vector<std::uint8_t>> readDocx(const std::string& docxPath) {
    const auto cannotRead = [&](int error) {
        return fail("DOCX file cannot be read: " + docxPath + ": " + g_strerror(error));
    };
    const std::string tooLarge = "DOCX file is larger than 50 MiB: " + docxPath;
    const auto canonical = platform::canonicalForm(docxPath);
    if (!canonical)
        return cannotRead(ENOENT);
    // The path was checked in its canonical form; a link that has taken the
    // file's place since is not followed. O_NONBLOCK keeps a FIFO from
    // blocking the worker at open.
    FileDescriptor fd(
        open(canonical->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid())
        return cannotRead(errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0)
        return cannotRead(errno);
    if (S_ISDIR(st.st_mode))
        return cannotRead(EISDIR);
    if (!S_ISREG(st.st_mode))
        return fail("DOCX file cannot be read: " + docxPath + ": not a regular file");
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxDocxBytes)
        return fail(tooLarge);
    std::vector<std::uint8_t> bytes(static_cast<size_t>(st.st_size) + 1);
    size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > kMaxDocxBytes)
                return fail(tooLarge);
            bytes.resize(std::min(bytes.size() + 65536, kMaxDocxBytes + 1));
        }
        const ssize_t n = read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return cannotRead(errno);
        }
        if (n == 0)
            break;
        filled += static_cast<size_t>(n);
    }
    if (filled > kMaxDocxBytes)
        return fail(tooLarge);
    bytes.resize(filled);
    return bytes;
}

// ---- the converter's profile ---------------------------------------------------

// The settings of each conversion's fresh LibreOffice profile: no macro runs
// (highest security level, execution off, no trusted locations), nothing is
// fetched for a document from anywhere it does not hold itself (links from
// untrusted documents blocked, Writer's link updates off), and every proxy is
// the limited broadcast address, to which no TCP connection can be made, so a
// fetch that slips past still reaches nothing. Nothing binds an event.
// The faces the default Word template asks for (Helvetica Neue in four weights,
// Times New Roman for its styles) are replaced by the Liberation faces of the
// same widths (fonts-liberation2), in every document and even where the named
// face is installed: an entry without "Always" changes nothing in a headless
// conversion. LibreOffice's own fallback is wider and broke the totals inside
// their cells.
constexpr std::string_view kProfileSettings =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="SecureURL" oor:op="fuse"><value/></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Writer/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>2</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetProxyType" oor:op="fuse"><value>1</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetNoProxy" oor:op="fuse"><value></value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPProxyName" oor:op="fuse"><value>255.255.255.255</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPProxyPort" oor:op="fuse"><value>9</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPSProxyName" oor:op="fuse"><value>255.255.255.255</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPSProxyPort" oor:op="fuse"><value>9</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetFTPProxyName" oor:op="fuse"><value>255.255.255.255</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetFTPProxyPort" oor:op="fuse"><value>9</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Font/Substitution"><prop oor:name="Replacement" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Font/Substitution/FontPairs"><node oor:name="_0" oor:op="replace"><prop oor:name="ReplaceFont" oor:op="fuse"><value>Helvetica Neue</value></prop><prop oor:name="SubstituteFont" oor:op="fuse"><value>Liberation Sans</value></prop><prop oor:name="Always" oor:op="fuse"><value>true</value></prop><prop oor:name="OnScreenOnly" oor:op="fuse"><value>false</value></prop></node></item>
<item oor:path="/org.openoffice.Office.Common/Font/Substitution/FontPairs"><node oor:name="_1" oor:op="replace"><prop oor:name="ReplaceFont" oor:op="fuse"><value>Helvetica Neue Light</value></prop><prop oor:name="SubstituteFont" oor:op="fuse"><value>Liberation Sans</value></prop><prop oor:name="Always" oor:op="fuse"><value>true</value></prop><prop oor:name="OnScreenOnly" oor:op="fuse"><value>false</value></prop></node></item>
<item oor:path="/org.openoffice.Office.Common/Font/Substitution/FontPairs"><node oor:name="_2" oor:op="replace"><prop oor:name="ReplaceFont" oor:op="fuse"><value>Helvetica Neue UltraLight</value></prop><prop oor:name="SubstituteFont" oor:op="fuse"><value>Liberation Sans</value></prop><prop oor:name="Always" oor:op="fuse"><value>true</value></prop><prop oor:name="OnScreenOnly" oor:op="fuse"><value>false</value></prop></node></item>
<item oor:path="/org.openoffice.Office.Common/Font/Substitution/FontPairs"><node oor:name="_3" oor:op="replace"><prop oor:name="ReplaceFont" oor:op="fuse"><value>Helvetica Neue Medium</value></prop><prop oor:name="SubstituteFont" oor:op="fuse"><value>Liberation Sans</value></prop><prop oor:name="Always" oor:op="fuse"><value>true</value></prop><prop oor:name="OnScreenOnly" oor:op="fuse"><value>false</value></prop></node></item>
<item oor:path="/org.openoffice.Office.Common/Font/Substitution/FontPairs"><node oor:name="_4" oor:op="replace"><prop oor:name="ReplaceFont" oor:op="fuse"><value>Times New Roman</value></prop><prop oor:name="SubstituteFont" oor:op="fuse"><value>Liberation Serif</value></prop><prop oor:name="Always" oor:op="fuse"><value>true</value></prop><prop oor:name="OnScreenOnly" oor:op="fuse"><value>false</value></prop></node></item>
</oor:items>
)";

// ---- handing the PDF over ------------------------------------------------------

// Puts the converter's PDF `from` into `folder` as `name`: written beside it
// under a fresh name, then renamed over it, so that a failure leaves an older
// PDF of that name whole. A replaced file keeps its mode. nullopt when the
// converter wrote no PDF (or something else than a file) at `from`.
std::optional<Status> deliverPdf(const std::string& from, const std::string& folder,
                                 const std::string& name, const std::string& shown) {
    FileDescriptor source(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!source.valid() || fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const auto failed = [&](int error) -> Status {
        return conversionFailure("cannot write " + shown + ": " + g_strerror(error));
    };
    FileDescriptor dir(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return failed(errno);
    struct stat old {};
    const bool replacing =
        fstatat(dir.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    std::string side;
    FileDescriptor target;
    for (int attempt = 0; attempt < 100 && !target.valid(); ++attempt) {
        side = platform::sideName(name);
        target = FileDescriptor(openat(dir.get(), side.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!target.valid() && errno != EEXIST)
            break;
    }
    if (!target.valid())
        return failed(errno);
    bool ok = !replacing || fchmod(target.get(), old.st_mode & 07777) == 0;
    std::vector<std::uint8_t> buffer(65536);
    while (ok) {
        const ssize_t n = read(source.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = platform::writeAll(target.get(), buffer.data(), static_cast<size_t>(n));
    }
    ok = ok && fsync(target.get()) == 0;
    ok = target.reset() && ok;
    if (ok && renameat(dir.get(), side.c_str(), dir.get(), name.c_str()) == 0)
        return Status{};
    const int error = errno;
    unlinkat(dir.get(), side.c_str(), 0);
    return failed(error);
}

// ---- the conversion --------------------------------------------------------------

// The PDF's path, or the failure message. Runs under the converter's lock,
// which guards `sandbox` too.
Result<std::string> convert(const std::string& docxPath, const std::string& outputDir,
                            Sandbox& sandbox) {
    // Relative paths would depend on the host's working folder, and one that
    // starts with "-" would reach the converter as an option.
    if (docxPath.empty() || docxPath[0] != '/')
        return fail("DOCX path must be absolute: " + docxPath);
    if (!inTemporaryFolder(docxPath))
        return fail("DOCX file must lie in the temporary folder: " + docxPath);
    if (!exists(docxPath))
        return fail("DOCX file not found: " + docxPath);
    if (outputDir.empty() || outputDir[0] != '/')
        return fail("Output directory must be absolute: " + outputDir);
    if (!inTemporaryFolder(outputDir))
        return fail("Output directory must lie in the temporary folder: " + outputDir);
    if (!exists(outputDir))
        return fail("Output directory not found: " + outputDir);

    auto program = findInPath("soffice");
    if (!program)
        return fail(std::string(kCannotStart) + "program not found");
    const auto stem = fileStem(docxPath);
    if (!stem)
        return fail("Failed to extract filename");
    auto docx = readDocx(docxPath);
    if (!docx)
        return docx.error();
    auto package = packageForConverter(docx.value());
    if (!package)
        return package.error();

    auto made = JobFolder::make();
    if (!made)
        return conversionFailure(made.error().message);
    const JobFolder job = std::move(made).value();
    const std::string input = "in/" + *stem + ".docx";
    Status written = job.writeNew(input, package.value().data(), package.value().size());
    if (written)
        written = job.writeNew("profile/user/registrymodifications.xcu",
                               reinterpret_cast<const std::uint8_t*>(kProfileSettings.data()),
                               kProfileSettings.size());
    if (!written)
        return conversionFailure(written.error().message);

    std::vector<std::string> args = converterCommand(sandbox, *program, job);
    const GCharPtr profileUri(g_filename_to_uri(job.at("profile").c_str(), nullptr, nullptr));
    if (!profileUri)
        return conversionFailure("cannot name the profile folder " + job.at("profile"));
    args.push_back(std::string("-env:UserInstallation=") + profileUri.get());
    for (const char* a : {"--headless", "--convert-to", "pdf", "--outdir"})
        args.emplace_back(a);
    args.push_back(job.at("out"));
    args.push_back(job.at(input));

    auto outcome = runConverter(args, job);
    if (!outcome)
        return outcome.error();
    if (!outcome.value().exitedZero)
        return conversionFailure(outcome.value().errText);
    const std::string name = *stem + ".pdf";
    const std::string pdfPath = outputDir + (outputDir.ends_with('/') ? "" : "/") + name;
    const auto folder = platform::canonicalForm(outputDir);
    if (!folder)
        return conversionFailure("cannot write " + pdfPath + ": " + g_strerror(ENOENT));
    // The converter may end with 0 without writing anything (a document it
    // cannot read); an older PDF of the same name must not pass for the result.
    auto delivered = deliverPdf(job.at("out/" + name), folder->string(), name, pdfPath);
    if (!delivered)
        return conversionFailure(outcome.value().errText);
    if (!*delivered)
        return delivered->error();
    return pdfPath;
}

// The converter's state: one conversion at a time, and what was found out about its sandbox.
struct Conversions {
    std::mutex lock; // held while a conversion runs; guards `sandbox`
    Sandbox sandbox;
};

shell::CommandResult convertDocxToPdf(shell::Invocation& inv, Conversions& conversions) {
    const std::string docxPath = shell::requireString(inv.args, "docxPath", inv.command);
    const std::string outputDir = shell::requireString(inv.args, "outputDir", inv.command);
    std::lock_guard held(conversions.lock);
    auto pdf = convert(docxPath, outputDir, conversions.sandbox);
    if (!pdf)
        return pdf.error();
    return shell::Answer::json(pdf.value());
}

} // namespace

shell::Command convertDocxToPdfCommand(std::string sandboxProgram) {
    auto conversions = std::make_shared<Conversions>();
    conversions->sandbox.program = std::move(sandboxProgram);
    // The row holds the state, so a conversion still running on a worker keeps it.
    return {"convert_docx_to_pdf",
            [conversions](shell::Invocation& inv) { return convertDocxToPdf(inv, *conversions); },
            shell::RunsOn::Worker};
}

Result<std::vector<std::uint8_t>> packageForConverter(std::span<const std::uint8_t> docx) {
    return docx::prepareForConversion(docx);
}

} // namespace quillora::converter
