// The folder of one conversion, inside the converter's folder, and the sweep of those that no
// conversion holds any more.
#pragma once

#include "platform/file_descriptor.h"
#include "quillora/common/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quillora::converter {

// A folder of one conversion's own inside the converter's folder, locked while the object lives
// and removed with everything in it when it goes:
//   in/<stem>.docx   the DOCX as packageForConverter() left it
//   out/             where the converter writes the PDF
//   profile/         the fresh LibreOffice profile (user/registrymodifications.xcu)
//   home/, tmp/      the converter's HOME and TMPDIR
// A conversion holds its job folder by an flock on the folder itself for the job's whole life, in
// whichever program runs it, and the lock goes with that program. Making one first removes, with
// the converter's folder locked, the job folders that no conversion holds: those of a program that
// was killed, or of a build that kept no lock; the links inside them are removed, never followed,
// and whatever else lies in the converter's folder is left alone.
class JobFolder {
public:
    // Fails with the reason when the converter's folder (platform::ensureConverterFolder) or the
    // job folder cannot be made.
    static Result<JobFolder> make();

    JobFolder(JobFolder&& other) noexcept;
    JobFolder& operator=(JobFolder&&) = delete;
    ~JobFolder();

    const std::string& path() const { return m_path; }
    // `relative` inside the job folder, as a path.
    std::string at(std::string_view relative) const { return m_path + "/" + std::string(relative); }

    // Writes a file that must not exist yet.
    Status writeNew(std::string_view relative, const std::uint8_t* data, std::size_t size) const;

private:
    explicit JobFolder(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
    platform::FileDescriptor m_lock;
};

} // namespace quillora::converter
