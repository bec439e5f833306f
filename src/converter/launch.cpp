/*
 * Finds the converter program through PATH and builds its command line. findInPath splits PATH
 * with fieldsOf and returns the first match. sofficeCommand starts from converterCommand, then
 * adds the profile option, the fixed flags and the job's paths.
 */
#include "converter/launch.h"

#include "converter/fields.h"
#include "converter/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace quillora::converter {

std::optional<std::string> findInPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path)
        return std::nullopt;
    for (const std::string_view dir : fieldsOf(path, ':')) {
        // With PATH "/usr/bin::bin", only /usr/bin is tried.
        if (dir.empty() || dir[0] != '/')
            continue;
        std::string candidate(dir);
        if (candidate.back() != '/')
            candidate += '/';
        candidate += name;
        // Both tests must pass, so a folder named soffice, or a file that cannot be executed, is
        // passed over.
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

Result<std::vector<std::string>> sofficeCommand(Sandbox& sandbox, const std::string& program,
                                                const JobFolder& job, const std::string& input) {
    std::vector<std::string> args = converterCommand(sandbox, program, job);
    auto profile = profileOption(job);
    if (!profile)
        return profile.error();
    args.push_back(std::move(profile).value());
    for (const char* a : {"--headless", "--convert-to", "pdf", "--outdir"})
        args.emplace_back(a);
    args.push_back(job.at("out"));
    args.push_back(job.at(input));
    return args;
}

} // namespace quillora::converter
