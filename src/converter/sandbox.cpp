#include "converter/sandbox.h"

#include "platform/folders.h"
#include "quillora/common/glib_handle.h"
#include "quillora/common/utf8.h"

#include <gio/gio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <filesystem>
#include <iostream>

namespace quillora::converter {

namespace {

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

GPtr<GSubprocessLauncher> launcherFor(GSubprocessFlags flags) {
    GPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(flags));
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
        GPtr<GSubprocess> probe(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), nullptr));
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

} // namespace

Error conversionFailure(std::string_view what) {
    return Error{"LibreOffice conversion failed: " + std::string(what)};
}

std::vector<std::string> converterCommand(Sandbox& sandbox, const std::string& program,
                                          const JobFolder& job) {
    if (!sandboxWorks(sandbox))
        return {program};
    // The program's real folder: a link on PATH may lead anywhere.
    const auto real = platform::canonicalForm(program);
    const std::string executable = real ? real->string() : program;
    auto args = sandboxArguments(
        sandbox.program, std::filesystem::path(executable).parent_path().string(), job.path());
    args.push_back(executable);
    return args;
}

Result<Outcome> runConverter(const std::vector<std::string>& args, const JobFolder& job) {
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
    GPtr<GSubprocess> child(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &error));
    if (!child) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return Error{std::string(kCannotStart) + message};
    }
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    const bool drained =
        g_subprocess_communicate(child.get(), nullptr, nullptr, &out, &err, &error);
    const GBytesPtr outBytes(out);
    const GBytesPtr errBytes(err);
    Outcome outcome;
    if (errBytes) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(errBytes.get(), &size));
        // Each ill-formed part of the converter's output becomes one U+FFFD.
        outcome.errText = utf8::encode(utf8::decode(std::string_view(data ? data : "", size)));
    }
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

} // namespace quillora::converter
