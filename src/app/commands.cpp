#include "app/commands.h"

#include "platform/folders.h"
#include "quillora/common/utf8.h"
#include "shell/args.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace quillora::app {

namespace {

void greet(shell::Invocation& inv) {
    const std::string name = shell::requireString(inv.args, "name", inv.command);
    inv.responder.resolve("Hello, " + name + "! You've been greeted from the Quillora host!");
}

// ---- convert_docx_to_pdf ----------------------------------------------------

// The last component of `path` without its final extension: "a.b.docx" gives
// "a.b", ".docx" stays ".docx", "name." gives "name". A trailing separator and
// "." components do not count; nullopt when the path ends in a root or "..",
// or when the stem is not UTF-8.
std::optional<std::string> fileStem(std::string_view path) {
    std::string_view last;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".")
            last = part;
        start = end + 1;
    }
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
    std::string_view folders(path);
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string_view::npos)
            end = folders.size();
        std::string_view dir = folders.substr(start, end - start);
        start = end + 1;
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

// What a file looked like before the conversion, to tell a PDF written by this
// run from an older one of the same name.
struct FileSnapshot {
    bool present = false;
    struct stat st {};

    static FileSnapshot of(const std::string& path) {
        FileSnapshot s;
        s.present = stat(path.c_str(), &s.st) == 0;
        return s;
    }
    bool changedSince(const FileSnapshot& before) const {
        if (!present)
            return false;
        if (!before.present)
            return true;
        const auto& a = before.st;
        const auto& b = st;
        return a.st_dev != b.st_dev || a.st_ino != b.st_ino || a.st_size != b.st_size ||
               a.st_mtim.tv_sec != b.st_mtim.tv_sec || a.st_mtim.tv_nsec != b.st_mtim.tv_nsec ||
               a.st_ctim.tv_sec != b.st_ctim.tv_sec || a.st_ctim.tv_nsec != b.st_ctim.tv_nsec;
    }
};

struct GObjectDeleter {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

Error fail(std::string message) {
    return Error{std::move(message)};
}

// Whether `path` lies in the private temporary folder or is that folder. The
// page converts only what it wrote there; the comparison is made on canonical
// paths, so neither ".." nor a link inside the folder leads out of it.
bool inTemporaryFolder(const std::string& path) {
    const auto& temp = platform::systemUserFolders().temp;
    const auto canonical = platform::canonicalForm(path);
    if (!temp || !canonical)
        return false;
    const std::string folder = temp.value().string();
    const std::string text = canonical->string();
    return text == folder || (text.starts_with(folder) && text[folder.size()] == '/');
}

// The PDF's path, or the failure message.
Result<std::string> convert(const std::string& docxPath, const std::string& outputDir) {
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

    const std::string startFailure =
        "Failed to execute LibreOffice. Make sure it's installed and in PATH: ";
    auto program = findInPath("soffice");
    if (!program)
        return fail(startFailure + "program not found");

    const auto stem = fileStem(docxPath);
    std::string pdfPath;
    if (stem)
        pdfPath = outputDir + (outputDir.ends_with('/') ? "" : "/") + *stem + ".pdf";
    const FileSnapshot before = FileSnapshot::of(pdfPath);

    std::vector<std::string> args{*program};
    // A profile of our own: with the user's profile, a LibreOffice window that
    // is already open would take over the conversion (or refuse it) instead of
    // this headless run.
    if (const auto& temp = platform::systemUserFolders().temp) {
        const std::string profile = (temp.value() / "lo-profile").string();
        if (char* uri = g_filename_to_uri(profile.c_str(), nullptr, nullptr)) {
            args.push_back(std::string("-env:UserInstallation=") + uri);
            g_free(uri);
        }
    }
    for (const char* a : {"--headless", "--convert-to", "pdf", "--outdir"})
        args.emplace_back(a);
    args.push_back(outputDir);
    args.push_back(docxPath);
    std::vector<const gchar*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);

    // Standard input is /dev/null (GSubprocess's default); both output pipes are
    // drained together by communicate(), so neither can fill up and stall the child.
    GObjectPtr<GSubprocessLauncher> launcher(
        g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                G_SUBPROCESS_FLAGS_STDERR_PIPE)));
    GError* error = nullptr;
    GObjectPtr<GSubprocess> child(
        g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &error));
    if (!child) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return fail(startFailure + message);
    }
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    const bool drained =
        g_subprocess_communicate(child.get(), nullptr, nullptr, &out, &err, &error);
    std::string errText;
    if (err) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(err, &size));
        // Each ill-formed part of the converter's output becomes one U+FFFD.
        errText = utf8::encode(utf8::decode(std::string_view(data ? data : "", size)));
    }
    if (out)
        g_bytes_unref(out);
    if (err)
        g_bytes_unref(err);
    if (!drained) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        g_subprocess_force_exit(child.get());
        g_subprocess_wait(child.get(), nullptr, nullptr);
        return fail("LibreOffice conversion failed: " + message);
    }
    const bool exitedZero =
        g_subprocess_get_if_exited(child.get()) && g_subprocess_get_exit_status(child.get()) == 0;
    if (!exitedZero)
        return fail("LibreOffice conversion failed: " + errText);
    if (!stem)
        return fail("Failed to extract filename");
    // The converter may end with 0 without writing anything (a document it
    // cannot read); an older PDF of the same name must not pass for the result.
    if (!FileSnapshot::of(pdfPath).changedSince(before))
        return fail("LibreOffice conversion failed: " + errText);
    return pdfPath;
}

std::mutex g_conversionMutex;

void convertDocxToPdf(shell::Invocation& inv) {
    const std::string docxPath = shell::requireString(inv.args, "docxPath", inv.command);
    const std::string outputDir = shell::requireString(inv.args, "outputDir", inv.command);
    Result<std::string> pdf = Error{""};
    try {
        std::lock_guard lock(g_conversionMutex);
        pdf = convert(docxPath, outputDir);
    } catch (const std::exception& e) {
        pdf = fail(std::string("LibreOffice conversion failed: ") + e.what());
    }
    if (pdf)
        inv.responder.resolve(pdf.value());
    else
        inv.responder.reject(pdf.error().message);
}

} // namespace

const shell::CommandTable& hostCommands() {
    static const shell::CommandTable table = {
        {"greet", greet},
        {"convert_docx_to_pdf", convertDocxToPdf, true},
    };
    return table;
}

bool dispatch_command(shell::Invocation& inv) {
    // Exact, case-sensitive names.
    const shell::Command* command = shell::findCommand(hostCommands(), inv.command);
    if (command == nullptr)
        return false;
    shell::runCommand(*command, inv);
    return true;
}

} // namespace quillora::app
