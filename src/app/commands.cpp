#include "app/commands.h"

#include "platform/file_descriptor.h"
#include "platform/folders.h"
#include "quillora/common/limits.h"
#include "quillora/common/utf8.h"
#include "quillora/docx/conversion.h"
#include "shell/args.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::app {

namespace {

shell::CommandResult greet(shell::Invocation& inv) {
    const std::string name = shell::requireString(inv.args, "name", inv.command);
    return shell::Answer::json("Hello, " + name + "! You've been greeted from the Quillora host!");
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

struct GObjectDeleter {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

using platform::FileDescriptor;

Error fail(std::string message) {
    return Error{std::move(message)};
}

Error conversionFailure(const std::string& what) {
    return fail("LibreOffice conversion failed: " + what);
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

// ---- the job folder ------------------------------------------------------------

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

// Removes `path` with everything in it. Links inside are removed, never followed.
void removeTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// Takes an exclusive flock on `fd`, waiting for it unless `wait` is false; false when another
// open file holds one, or when the file system keeps no locks.
bool lockFile(int fd, bool wait) {
    int result = 0;
    do {
        result = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

constexpr std::string_view kJobPrefix = "job-";

// Removes the job folders in the converter's folder (open as `folder`, at `path`) that no
// conversion holds: those of a program that was killed, or of a build that kept no lock. A
// conversion holds its job folder by an flock on the folder itself for the job's whole life, in
// whichever program runs it, and the lock goes with that program; a folder this sweep can lock is
// no one's. Runs with the converter's folder locked, so that no job folder is seen between its
// making and its locking. A link or anything else that is no folder is left alone.
void removeAbandonedJobs(int folder, const std::string& path) {
    std::vector<std::string> names;
    {
        const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* listing = fd < 0 ? nullptr : fdopendir(fd);
        if (!listing) {
            if (fd >= 0)
                close(fd);
            return;
        }
        while (const dirent* e = readdir(listing)) {
            if (std::string_view(e->d_name).starts_with(kJobPrefix))
                names.emplace_back(e->d_name);
        }
        closedir(listing);
    }
    for (const std::string& name : names) {
        FileDescriptor job(
            openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (job.valid() && lockFile(job.get(), false))
            removeTree(path + "/" + name);
    }
}

// A folder of one conversion's own inside the converter's folder, locked while the object lives
// (see removeAbandonedJobs) and removed with everything in it when it goes:
//   in/<stem>.docx   the DOCX as packageForConverter() left it
//   out/             where the converter writes the PDF
//   profile/         the fresh LibreOffice profile (user/registrymodifications.xcu)
//   home/, tmp/      the converter's HOME and TMPDIR
// Making one first removes the job folders that no conversion holds.
class JobFolder {
public:
    static Result<JobFolder> make() {
        auto converter = platform::ensureConverterFolder(platform::FolderSources::fromSystem());
        if (!converter)
            return converter.error();
        const std::string folder = converter.value().string();
        const auto cannotCreate = [&](int error) {
            return Error{"cannot create a job folder in " + folder + ": " + g_strerror(error)};
        };
        // Held until this function returns. Where the file system keeps no locks, nothing is
        // swept and the job is made unlocked.
        FileDescriptor converterLock(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!converterLock.valid())
            return cannotCreate(errno);
        if (lockFile(converterLock.get(), true))
            removeAbandonedJobs(converterLock.get(), folder);
        std::string pattern = folder + "/" + std::string(kJobPrefix) + "XXXXXX";
        if (!mkdtemp(pattern.data()))
            return cannotCreate(errno);
        JobFolder job(pattern);
        job.m_lock =
            FileDescriptor(open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!job.m_lock.valid())
            return cannotCreate(errno);
        lockFile(job.m_lock.get(), false);
        for (const char* sub : {"in", "out", "profile", "profile/user", "home", "tmp"}) {
            if (mkdir(job.at(sub).c_str(), 0700) != 0) {
                const int error = errno;
                return Error{"cannot create " + job.at(sub) + ": " + g_strerror(error)};
            }
        }
        return job;
    }

    JobFolder(JobFolder&& other) noexcept
        : m_path(std::exchange(other.m_path, {})), m_lock(std::move(other.m_lock)) {}
    JobFolder& operator=(JobFolder&&) = delete;
    ~JobFolder() {
        if (!m_path.empty())
            removeTree(m_path); // the lock goes after it
    }

    const std::string& path() const { return m_path; }
    std::string at(std::string_view relative) const { return m_path + "/" + std::string(relative); }

    // Writes a file that must not exist yet.
    Status writeNew(std::string_view relative, const std::uint8_t* data, size_t size) const {
        const std::string target = at(relative);
        FileDescriptor fd(
            open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid() || !platform::writeAll(fd.get(), data, size) || !fd.reset()) {
            const int error = errno;
            return Error{"cannot write " + target + ": " + g_strerror(error)};
        }
        return {};
    }

private:
    explicit JobFolder(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
    FileDescriptor m_lock;
};

// ---- running the converter ---------------------------------------------------

// Runs in the child between fork and exec. PR_SET_PDEATHSIG fires when the
// *thread* that forked ends, not only the process: conversions are started from
// the worker pool, whose threads live as long as the process, so the child goes
// exactly when the host does. If the host died before the signal was armed,
// the parent is already someone else.
void tieChildToHost(gpointer host) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(GPOINTER_TO_INT(host)))
        _exit(127);
}

GObjectPtr<GSubprocessLauncher> launcherFor(GSubprocessFlags flags) {
    GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(flags));
    g_subprocess_launcher_set_child_setup(launcher.get(), tieChildToHost, GINT_TO_POINTER(getpid()),
                                          nullptr);
    return launcher;
}

std::vector<const gchar*> argvOf(const std::vector<std::string>& args) {
    std::vector<const gchar*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return argv;
}

// The folders of the system the sandbox shows read-only: programs, libraries,
// configuration, and the system's font caches (without them every conversion
// would scan every font anew). The merged-/usr links are made as links.
constexpr const char* kSystemFolders[] = {"/usr", "/etc", "/opt", "/var/cache/fontconfig"};
constexpr const char* kSystemLinks[] = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};

// bwrap's options up to the command: the system read-only, fresh /proc, /dev
// and /tmp, no namespace shared with the host (so no network), no capabilities,
// its own session (no terminal to push input into), gone with its parent. Then
// `programFolder` read-only when the system folders do not hold it, and the
// job folder, the only place that can be written, at its own path.
std::vector<std::string> sandboxArguments(const std::string& bwrap,
                                          const std::string& programFolder,
                                          const std::string& job) {
    std::vector<std::string> args{bwrap,           "--unshare-all", "--die-with-parent",
                                  "--new-session", "--cap-drop",    "ALL"};
    std::vector<std::string> shown;
    const auto show = [&](const std::string& folder) {
        args.insert(args.end(), {"--ro-bind", folder, folder});
        shown.push_back(folder);
    };
    for (const char* folder : kSystemFolders) {
        struct stat st {};
        if (lstat(folder, &st) == 0 && S_ISDIR(st.st_mode))
            show(folder);
    }
    for (const char* link : kSystemLinks) {
        struct stat st {};
        if (lstat(link, &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            show(link);
        } else if (S_ISLNK(st.st_mode)) {
            std::vector<char> target(PATH_MAX);
            const ssize_t n = readlink(link, target.data(), target.size() - 1);
            if (n > 0)
                args.insert(args.end(), {"--symlink", std::string(target.data(), size_t(n)), link});
        }
    }
    args.insert(args.end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
    if (!programFolder.empty() && programFolder != "/" &&
        std::none_of(shown.begin(), shown.end(),
                     [&](const std::string& f) { return platform::within(programFolder, f); }))
        args.insert(args.end(), {"--ro-bind", programFolder, programFolder});
    if (!job.empty())
        args.insert(args.end(), {"--bind", job, job, "--chdir", job});
    args.emplace_back("--");
    return args;
}

// The sandbox program of one HostCommands object and what its first
// conversion found out about it.
struct Sandbox {
    std::string program;
    std::optional<bool> works;
};

// Whether bwrap is there and can make the sandbox here (user namespaces may be
// off); asked once, with a program that does nothing.
bool sandboxWorks(Sandbox& sandbox) {
    if (sandbox.works)
        return *sandbox.works;
    bool works = false;
    if (!sandbox.program.empty() && access(sandbox.program.c_str(), X_OK) == 0) {
        auto args = sandboxArguments(sandbox.program, {}, {});
        args.emplace_back("/usr/bin/true");
        auto argv = argvOf(args);
        auto launcher = launcherFor(static_cast<GSubprocessFlags>(
            G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
        GObjectPtr<GSubprocess> probe(
            g_subprocess_launcher_spawnv(launcher.get(), argv.data(), nullptr));
        works = probe && g_subprocess_wait_check(probe.get(), nullptr, nullptr);
    }
    if (!works && sandbox.program.empty())
        std::cerr << "warning: LibreOffice converts without a sandbox: none is set\n";
    else if (!works)
        std::cerr << "warning: LibreOffice converts without a sandbox: " << sandbox.program
                  << " is missing or cannot make one here\n";
    sandbox.works = works;
    return works;
}

// The converter's environment: the host's PATH and locale, HOME and TMPDIR in
// the job folder, and nothing else, so no variable leads it to the user's
// folders, session bus or display.
std::vector<std::string> converterEnvironment(const JobFolder& job) {
    std::vector<std::string> env{"HOME=" + job.at("home"), "TMPDIR=" + job.at("tmp")};
    gchar** host = g_get_environ();
    for (gchar** e = host; *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        if (name == "PATH" || name == "LANG" || name == "LANGUAGE" || name == "TZ" ||
            name.starts_with("LC_"))
            env.emplace_back(entry);
    }
    g_strfreev(host);
    return env;
}

// How the converter ended, and what it wrote to standard error.
struct Outcome {
    bool exitedZero = false;
    std::string errText;
};

Result<Outcome> runConverter(const std::vector<std::string>& args, const JobFolder& job) {
    const std::string startFailure =
        "Failed to execute LibreOffice. Make sure it's installed and in PATH: ";
    auto argv = argvOf(args);
    // Standard input is /dev/null (GSubprocess's default); both output pipes are
    // drained together by communicate(), so neither can fill up and stall the child.
    auto launcher = launcherFor(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                              G_SUBPROCESS_FLAGS_STDERR_PIPE));
    const auto env = converterEnvironment(job);
    auto envp = argvOf(env);
    g_subprocess_launcher_set_environ(launcher.get(), const_cast<gchar**>(envp.data()));
    g_subprocess_launcher_set_cwd(launcher.get(), job.path().c_str());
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
    Outcome outcome;
    if (err) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(err, &size));
        // Each ill-formed part of the converter's output becomes one U+FFFD.
        outcome.errText = utf8::encode(utf8::decode(std::string_view(data ? data : "", size)));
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
        return conversionFailure(message);
    }
    outcome.exitedZero =
        g_subprocess_get_if_exited(child.get()) && g_subprocess_get_exit_status(child.get()) == 0;
    return outcome;
}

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

// The PDF's path, or the failure message. Runs under the conversions' lock,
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
        return fail("Failed to execute LibreOffice. Make sure it's installed and in PATH: "
                    "program not found");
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

    std::vector<std::string> args;
    if (sandboxWorks(sandbox)) {
        // The program's real folder: a link on PATH may lead anywhere.
        const auto real = platform::canonicalForm(*program);
        const std::string executable = real ? real->string() : *program;
        args = sandboxArguments(
            sandbox.program, std::filesystem::path(executable).parent_path().string(), job.path());
        args.push_back(executable);
    } else {
        args.push_back(*program);
    }
    gchar* profileUri = g_filename_to_uri(job.at("profile").c_str(), nullptr, nullptr);
    if (!profileUri)
        return conversionFailure("cannot name the profile folder " + job.at("profile"));
    args.push_back(std::string("-env:UserInstallation=") + profileUri);
    g_free(profileUri);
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

// One conversion at a time: `lock` is held while it runs and guards `sandbox`.
shell::CommandResult convertDocxToPdf(shell::Invocation& inv, std::mutex& lock, Sandbox& sandbox) {
    const std::string docxPath = shell::requireString(inv.args, "docxPath", inv.command);
    const std::string outputDir = shell::requireString(inv.args, "outputDir", inv.command);
    Result<std::string> pdf = Error{""};
    try {
        std::lock_guard held(lock);
        pdf = convert(docxPath, outputDir, sandbox);
    } catch (const std::exception& e) {
        pdf = fail(std::string("LibreOffice conversion failed: ") + e.what());
    }
    if (!pdf)
        return pdf.error();
    return shell::Answer::json(pdf.value());
}

} // namespace

Result<std::vector<std::uint8_t>> packageForConverter(std::span<const std::uint8_t> docx) {
    return docx::prepareForConversion(docx);
}

struct HostCommands::Conversions {
    std::mutex mutex;
    Sandbox sandbox;
};

HostCommands::HostCommands(std::string sandboxProgram)
    : m_conversions(std::make_shared<Conversions>()) {
    m_conversions->sandbox.program = std::move(sandboxProgram);
    // The row holds the state, so a conversion still running on a worker keeps it.
    m_commands = {
        {"greet", greet, shell::RunsOn::Main},
        {"convert_docx_to_pdf",
         [conversions = m_conversions](shell::Invocation& inv) {
             return convertDocxToPdf(inv, conversions->mutex, conversions->sandbox);
         },
         shell::RunsOn::Worker},
    };
}

bool HostCommands::dispatch_command(shell::Invocation& inv) const {
    // Exact, case-sensitive names.
    const shell::Command* command = shell::findCommand(m_commands, inv.command);
    if (command == nullptr)
        return false;
    shell::runCommand(*command, inv);
    return true;
}

} // namespace quillora::app
