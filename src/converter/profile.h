// The fresh LibreOffice profile of each conversion, in its job folder (profile/): its settings
// run no macro, fetch nothing a document names, send every proxied connection nowhere, and
// replace the default template's faces with metric-compatible ones.
#pragma once

#include "converter/job_folder.h"
#include "quillora/common/result.h"

#include <string>

namespace quillora::converter {

// Writes the profile's settings (profile/user/registrymodifications.xcu) into the job folder.
Status writeProfile(const JobFolder& job);

// The option that has the converter start with the job's profile:
// "-env:UserInstallation=<the profile folder's file URI>".
Result<std::string> profileOption(const JobFolder& job);

} // namespace quillora::converter
