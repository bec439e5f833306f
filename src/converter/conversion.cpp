// The command convert_docx_to_pdf: a conversion's steps in their order (the page's paths and
// DOCX, the job folder with the cleaned package and the profile, LibreOffice run, the PDF handed
// over), one at a time per row.
#include "converter/converter.h"

#include "converter/job_folder.h"
#include "converter/launch.h"
#include "converter/page_docx.h"
#include "converter/pdf_delivery.h"
#include "converter/profile.h"
#include "converter/sandbox.h"
#include "platform/folders.h"
#include "shell/args.h"

#include <glib.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quillora::converter {

namespace {

// The PDF's path, or the failure message. Runs under the converter's lock,
// which guards `sandbox` too.
Result<std::string> convert(const std::string& docxPath, const std::string& outputDir,
                            Sandbox& sandbox) {
    if (Status paths = checkPagePaths(docxPath, outputDir); !paths)
        return paths.error();

    auto program = findInPath("soffice");
    if (!program)
        return Error{std::string(kCannotStart) + "program not found"};
    const auto stem = fileStem(docxPath);
    if (!stem)
        return Error{"Failed to extract filename"};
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
        written = writeProfile(job);
    if (!written)
        return conversionFailure(written.error().message);

    auto args = sofficeCommand(sandbox, *program, job, input);
    if (!args)
        return args.error();

    auto outcome = runConverter(args.value(), job);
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

} // namespace quillora::converter
