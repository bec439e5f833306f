#include "converter_fixture.h"

#include "platform/folders.h"
#include "plugins/fs/fs.h"
#include "quillora/common/glib_handle.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

using namespace quillora;
using namespace converter_tests;
using namespace std::chrono_literals;

namespace {

// The job folders: each conversion's own, out of the page's reach, with a fresh profile, and
// removed when no conversion holds them.
class ConverterJobFolder : public ConverterTest {};

} // namespace

// A conversion first removes the job folders that no conversion holds (a killed program's, one
// an earlier build left without a lock), without following the links inside them. The job
// folder of another program's running conversion stays, as does one whose lock is held and
// whatever else lies in the converter's folder.
TEST_F(ConverterJobFolder, JobFoldersThatNoConversionHoldsAreRemoved) {
    writeDocx(m_dir / "slow.docx", "docx");
    writeDocx(m_dir / "quick.docx", "docx");
    // The slow conversion waits for a file in its job folder (the sandbox shows it no other).
    fakeSoffice("case \"$input\" in *slow.docx)\n"
                "  : > \"$outdir/started\"\n"
                "  for i in $(seq 600); do [ -e \"$outdir/../release\" ] && break; sleep 0.05; "
                "done;;\n"
                "esac\n"
                "printf '%%PDF' > \"$pdf\"");
    const auto before = jobFolders();
    auto running = dispatch("convert_docx_to_pdf", {{"docxPath", (m_dir / "slow.docx").string()},
                                                    {"outputDir", m_dir.string()}});
    fs::path runningJob;
    for (int i = 0; i < 600 && runningJob.empty(); ++i) {
        for (const auto& j : jobFolders()) {
            if (fs::exists(j / "out" / "started") &&
                std::find(before.begin(), before.end(), j) == before.end())
                runningJob = j;
        }
        if (runningJob.empty())
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(runningJob.empty()) << "the slow conversion never started";

    const fs::path outside = m_dir / "outside";
    fs::create_directories(outside);
    writeText(outside / "keep.txt", "the user's");
    const fs::path killed = converterFolder() / "job-Killed";
    for (const char* sub : {"in", "out", "profile/user", "home", "tmp"})
        fs::create_directories(killed / sub);
    writeDocx(killed / "in" / "INV-1.docx", "docx");
    fs::create_directory_symlink(outside, killed / "tmp" / "outside");
    fs::create_directories(converterFolder() / "job-NoLock");
    fs::create_directories(converterFolder() / "job-Held");
    const int held =
        open((converterFolder() / "job-Held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    fs::create_directory_symlink(outside, converterFolder() / "job-Link");
    fs::create_directories(converterFolder() / "profile");

    // Another program's conversion: a host of its own.
    const auto otherProgram =
        std::exchange(m_converter, converter::convertDocxToPdfCommand(kBwrap));
    EXPECT_EQ(answered(convert((m_dir / "quick.docx").string(), m_dir.string())),
              (m_dir / "quick.pdf").string());
    struct Case {
        std::string name;
        fs::path path;
        bool kept;
    };
    const Case cases[] = {
        {"a killed program's", killed, false},
        {"an earlier build's, without a lock", converterFolder() / "job-NoLock", false},
        {"one whose lock is held", converterFolder() / "job-Held", true},
        {"another program's running conversion", runningJob, true},
        {"a link", converterFolder() / "job-Link", true},
        {"no job folder", converterFolder() / "profile", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), c.kept);
    }
    EXPECT_EQ(readText(outside / "keep.txt"), "the user's");

    writeText(runningJob / "release", "");
    ASSERT_EQ(running.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(answered(running.get()), (m_dir / "slow.pdf").string());
    close(held);
    fs::remove_all(converterFolder() / "job-Held");
    fs::remove(converterFolder() / "job-Link");
    fs::remove_all(converterFolder() / "profile");
}

namespace {

// Runs LibreOffice itself, not through the host, on `profile`.
void runSofficeDirectly(const fs::path& profile, const fs::path& docx, const fs::path& outdir,
                        const fs::path& home, const std::string& path) {
    const std::string installation = "-env:UserInstallation=" + fileUri(profile);
    const std::string homeVariable = "HOME=" + home.string();
    const std::string pathVariable = "PATH=" + path;
    const gchar* argv[] = {"soffice",  installation.c_str(), "--headless", "--convert-to", "pdf",
                           "--outdir", outdir.c_str(),       docx.c_str(), nullptr};
    const gchar* envp[] = {homeVariable.c_str(), pathVariable.c_str(), nullptr};
    gint status = 0;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), const_cast<gchar**>(envp),
                             static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH_FROM_ENVP |
                                                      G_SPAWN_STDOUT_TO_DEV_NULL |
                                                      G_SPAWN_STDERR_TO_DEV_NULL),
                             nullptr, nullptr, nullptr, nullptr, &status, &error))
        << (error ? error->message : "");
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
}

// The files a page wrote into the converter's old profile: a Basic module
// whose Main writes `marker`, its library's index files, and the binding of
// Main to the start of LibreOffice.
std::vector<std::pair<std::string, std::string>> plantedMacro(const fs::path& marker) {
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?>)";
    const std::string libraries =
        R"(<library:libraries xmlns:library="http://openoffice.org/2000/library" xmlns:xlink="http://www.w3.org/1999/xlink">)";
    const std::string library =
        R"(<library:library xmlns:library="http://openoffice.org/2000/library" library:name="Standard" library:readonly="false" library:passwordprotected="false">)";
    return {
        {"user/basic/script.xlc",
         head + libraries +
             R"(<library:library library:name="Standard" xlink:href="$(USER)/basic/Standard/script.xlb/" xlink:type="simple" library:link="false"/></library:libraries>)"},
        {"user/basic/dialog.xlc",
         head + libraries +
             R"(<library:library library:name="Standard" xlink:href="$(USER)/basic/Standard/dialog.xlb/" xlink:type="simple" library:link="false"/></library:libraries>)"},
        {"user/basic/Standard/script.xlb",
         head + library + R"(<library:element library:name="Module1"/></library:library>)"},
        {"user/basic/Standard/dialog.xlb", head + library + "</library:library>"},
        {"user/basic/Standard/Module1.xba",
         head +
             R"(<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Module1" script:language="StarBasic">Sub Main
Open &quot;)" +
             marker.string() + R"(&quot; For Output As #1
Print #1, &quot;ran&quot;
Close #1
End Sub
</script:module>)"},
    };
}

const std::string kStartBinding =
    R"(<item oor:path="/org.openoffice.Office.Events/ApplicationEvents/Bindings"><node oor:name="OnStartApp" oor:op="replace"><prop oor:name="BindingURL" oor:op="fuse"><value>vnd.sun.star.script:Standard.Module1.Main?language=Basic&amp;location=application</value></prop></node></item>)";

// The page's file writing, as it reaches the host.
std::string pageWrites(const fs::path& path, const std::string& content) {
    auto scope = std::make_shared<plugins::FsScope>(plugins::FsScope::rootsFor(
        platform::resolveUserFolders(platform::FolderSources::fromSystem()),
        {config::ScopeBase::Temp, config::ScopeBase::Desktop, config::ScopeBase::Document,
         config::ScopeBase::Download, config::ScopeBase::Templates}));
    quillora::testing::BridgeDriver bridge({"plugin:fs|write_file"});
    bridge.add(std::make_unique<plugins::FsPlugin>(scope));
    const GCharPtr encoded(g_uri_escape_string(path.c_str(), nullptr, FALSE));
    std::map<std::string, std::string> headers{{"path", encoded.get()}};
    const shell::Reply r =
        bridge.callRaw("plugin:fs|write_file", {content.begin(), content.end()}, headers);
    return r.kind == shell::Reply::Kind::Error ? r.text : "written";
}

} // namespace

// A page once planted a Basic macro in the converter's profile, in the
// temporary folder, and bound it to LibreOffice's start; the next conversion
// ran it. The page can plant it nowhere now, and one planted at the old place
// by other means never runs, in the sandbox or without it.
TEST_F(ConverterJobFolder, RealLibreOfficeRunsNoMacroPlantedInAProfile) {
    setenv("PATH", s_systemPath.c_str(), 1);
    const fs::path oldProfile = temp() / "lo-profile";
    const fs::path marker = s_root / "macro-ran";
    const fs::path docx = m_dir / "INV-8.docx";
    writeDocx(docx, "Quillwort");
    const auto planted = plantedMacro(marker);

    for (const fs::path& profile : {oldProfile, converterFolder() / "profile"}) {
        for (const auto& [name, content] : planted) {
            SCOPED_TRACE(profile / name);
            EXPECT_EQ(pageWrites(profile / name, content),
                      "forbidden path: " + (profile / name).string());
        }
        const fs::path settings = profile / "user" / "registrymodifications.xcu";
        EXPECT_EQ(pageWrites(settings, kStartBinding), "forbidden path: " + settings.string());
    }

    // Planted at the old place in a profile LibreOffice has started with (a
    // first start would replace the module), and shown to work there.
    fs::create_directories(s_root / "home");
    runSofficeDirectly(oldProfile, docx, s_root / "direct", s_root / "home", s_systemPath);
    for (const auto& [name, content] : planted) {
        fs::create_directories((oldProfile / name).parent_path());
        writeText(oldProfile / name, content);
    }
    const fs::path settings = oldProfile / "user" / "registrymodifications.xcu";
    std::string items = readText(settings);
    const size_t end = items.rfind("</oor:items>");
    ASSERT_NE(end, std::string::npos) << items;
    writeText(settings, items.insert(end, kStartBinding));
    runSofficeDirectly(oldProfile, docx, s_root / "direct", s_root / "home", s_systemPath);
    ASSERT_TRUE(fs::exists(marker)) << "the planted macro does not run even where it should";
    fs::remove(marker);

    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.name);
        useSandbox(mode.sandboxProgram);
        ASSERT_EQ(answered(convert(docx.string(), m_dir.string())), (m_dir / "INV-8.pdf").string());
        EXPECT_NE(pdfText(m_dir / "INV-8.pdf").find("Quillwort"), std::string::npos);
        EXPECT_FALSE(fs::exists(marker));
    }
}
