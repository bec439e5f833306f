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

// Removes the job folders in the converter's folder (open as `folder`, at `path`) that no
// conversion holds; a folder this sweep can lock is no one's. Runs with the converter's folder
// locked, so that no job folder is seen between its making and its locking. A link or anything
// else that is no folder is left alone.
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

} // namespace

Result<JobFolder> JobFolder::make() {
    auto converter = platform::ensureConverterFolder(platform::FolderSources::fromSystem());
    if (!converter)
        return converter.error();
    const std::string folder = converter.value().string();
    const auto cannotCreate = [&](int error) {
        return Error{"cannot create a job folder in " + folder + ": " + g_strerror(error)};
    };
    // Held until this function returns. Where the file system keeps no locks, nothing is swept
    // and the job is made unlocked.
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
