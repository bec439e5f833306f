#include "converter/job_folder.h"

#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

namespace quillora::converter {

namespace {

using platform::FileDescriptor;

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

Error cannotCreateJobIn(const std::string& folder, int error) {
    return Error{"cannot create a job folder in " + folder + ": " + g_strerror(error)};
}

// The converter's folder, open, and locked while this object lives where the file system keeps
// locks. Making a job folder and sweeping the abandoned ones both take it as a parameter: a job
// folder is seen by another program's sweep only once it is locked, because both happen under
// this lock.
class ConverterFolderLock {
public:
    // Waits for the lock; fails when the folder cannot be opened.
    static Result<ConverterFolderLock> take(const std::string& path) {
        FileDescriptor fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid())
            return cannotCreateJobIn(path, errno);
        const bool held = lockFile(fd.get(), true);
        return ConverterFolderLock(path, std::move(fd), held);
    }

    const std::string& path() const { return m_path; }
    int fd() const { return m_fd.get(); }
    // False where the file system keeps no locks: then nothing is swept.
    bool held() const { return m_held; }

private:
    ConverterFolderLock(std::string path, FileDescriptor fd, bool held)
        : m_path(std::move(path)), m_fd(std::move(fd)), m_held(held) {}
    std::string m_path;
    FileDescriptor m_fd;
    bool m_held;
};

// Removes the job folders in the converter's folder that no conversion holds; a folder this
// sweep can lock is no one's. A link or anything else that is no folder is left alone.
void removeAbandonedJobs(const ConverterFolderLock& converter) {
    if (!converter.held())
        return;
    std::vector<std::string> names;
    {
        const int fd = openat(converter.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
            openat(converter.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (job.valid() && lockFile(job.get(), false))
            removeTree(converter.path() + "/" + name);
    }
}

struct LockedJob {
    std::string path;
    FileDescriptor lock;
};

// A new job folder, made and locked (where the file system keeps locks) while the converter's
// folder is locked.
Result<LockedJob> makeLockedJob(const ConverterFolderLock& converter) {
    std::string pattern = converter.path() + "/" + std::string(kJobPrefix) + "XXXXXX";
    if (!mkdtemp(pattern.data()))
        return cannotCreateJobIn(converter.path(), errno);
    FileDescriptor lock(open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock.valid()) {
        const int error = errno;
        removeTree(pattern);
        return cannotCreateJobIn(converter.path(), error);
    }
    lockFile(lock.get(), false);
    return LockedJob{std::move(pattern), std::move(lock)};
}

} // namespace

Result<JobFolder> JobFolder::make() {
    auto converter = platform::ensureConverterFolder(platform::FolderSources::fromSystem());
    if (!converter)
        return converter.error();
    auto converterLock = ConverterFolderLock::take(converter.value().string());
    if (!converterLock)
        return converterLock.error();
    removeAbandonedJobs(converterLock.value());
    auto locked = makeLockedJob(converterLock.value());
    if (!locked)
        return locked.error();
    JobFolder job(std::move(locked.value().path));
    job.m_lock = std::move(locked.value().lock);
    for (const char* sub : {"in", "out", "profile", "profile/user", "home", "tmp"}) {
        if (mkdir(job.at(sub).c_str(), 0700) != 0) {
            const int error = errno;
            return Error{"cannot create " + job.at(sub) + ": " + g_strerror(error)};
        }
    }
    return job;
}

JobFolder::JobFolder(JobFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, {})), m_lock(std::move(other.m_lock)) {}

JobFolder::~JobFolder() {
    if (!m_path.empty())
        removeTree(m_path); // the lock goes after it
}

Status JobFolder::writeNew(std::string_view relative, const std::uint8_t* data,
                           std::size_t size) const {
    const std::string target = at(relative);
    FileDescriptor fd(
        open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() || !platform::writeAll(fd.get(), data, size) || !fd.reset()) {
        const int error = errno;
        return Error{"cannot write " + target + ": " + g_strerror(error)};
    }
    return {};
}

} // namespace quillora::converter
