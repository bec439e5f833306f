#include "shell/downloads.h"

#include "platform/file_descriptor.h"
#include "platform/folders.h"
#include "quillora/common/glib_handle.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quillora::shell {

namespace fs = std::filesystem;

namespace {

// The longest file name most Linux file systems take, in bytes.
constexpr size_t kMaxName = 255;

// The marks that reorder the text around them (embeddings, overrides, isolates
// and the two direction marks): with them "invoice<U+202E>fdp.exe" shows as
// "invoiceexe.pdf".
bool bidiControl(gunichar c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F;
}

std::string safeBaseName(std::string_view suggested) {
    // Valid UTF-8 first, so that the cut below can go by whole characters.
    const GCharPtr valid(
        g_utf8_make_valid(suggested.data(), static_cast<gssize>(suggested.size())));
    std::string cleaned;
    for (const char* p = valid.get(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (bidiControl(c))
            continue;
        // A separator is part of the name ("FA/2025/7" is one invoice number),
        // never a way out of the folder; both count, as a name from a Windows
        // peer may carry backslashes.
        if (g_unichar_iscntrl(c) || c == '/' || c == '\\')
            cleaned += '_';
        else
            cleaned.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
    }
    if (cleaned.empty() || cleaned == "." || cleaned == "..")
        return "download";
    // Never a hidden file: hidden names are the settings of the shell and other
    // programs (".bash_aliases", ".gitconfig") and the side files a download is
    // written through before it takes its name.
    if (cleaned[0] == '.')
        cleaned[0] = '_';
    return cleaned;
}

// The longest start of `text` (valid UTF-8) that fits `bytes` without splitting a character.
std::string cutToBytes(const std::string& text, size_t bytes) {
    const char* begin = text.c_str();
    const char* end = begin;
    while (*end) {
        const char* next = g_utf8_next_char(end);
        if (static_cast<size_t>(next - begin) > bytes)
            break;
        end = next;
    }
    return std::string(begin, end);
}

} // namespace

fs::path downloadDestination(const fs::path& folder, std::string_view suggestedName) {
    const std::string base = safeBaseName(suggestedName);
    // An "extension" too long to leave the stem room is part of the stem.
    auto dot = base.rfind('.');
    std::string stem = base;
    std::string ext;
    if (dot != std::string::npos && base.size() - dot <= kMaxName / 2) {
        stem = base.substr(0, dot);
        ext = base.substr(dot);
    }
    auto named = [&](const std::string& counter) {
        return folder / (cutToBytes(stem, kMaxName - counter.size() - ext.size()) + counter + ext);
    };
    fs::path candidate = named("");
    std::error_code ec;
    for (int n = 1; fs::exists(fs::symlink_status(candidate, ec)); ++n)
        candidate = named(" (" + std::to_string(n) + ")");
    return candidate;
}

PendingDownload::PendingDownload(fs::path folder, std::string_view suggestedName)
    : m_folder(std::move(folder)), m_suggestedName(suggestedName),
      m_side(m_folder /
             platform::sideName(downloadDestination(m_folder, suggestedName).filename())) {}

Result<fs::path> PendingDownload::finish() const {
    auto failed = [&](const fs::path& shown, int error) {
        unlink(m_side.c_str());
        return Error{"failed to write " + shown.string() + ": " + g_strerror(error)};
    };
    platform::FileDescriptor side(open(m_side.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!side.valid() || fsync(side.get()) != 0 || !side.reset())
        return failed(m_side, errno);
    platform::FileDescriptor folder(open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return failed(m_folder, errno);
    const std::string sideName = m_side.filename().string();
    fs::path destination;
    // A name taken between the choice and the rename moves the download on to the next.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        destination = downloadDestination(m_folder, m_suggestedName);
        if (platform::renameNoReplace(folder.get(), sideName.c_str(),
                                      destination.filename().c_str()))
            return destination;
        if (errno != EEXIST)
            break;
    }
    return failed(destination, errno);
}

void PendingDownload::abandon() const {
    unlink(m_side.c_str());
}

} // namespace quillora::shell
