#include "converter_fixture.h"

#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>

using namespace quillora;
using namespace converter_tests;
using namespace std::chrono_literals;

namespace {

// What the converter can reach, in the sandbox and without it, and that it goes with the host.
class ConverterSandbox : public ConverterTest {};

} // namespace

// What the converter sees: in the sandbox, the system read-only and its job
// folder, nothing of the user's files, no network and a process tree of its
// own; without the sandbox (none here, or one that cannot start), the same job
// folder as HOME. Either way only PATH and the locale come from the host.
TEST_F(ConverterSandbox, SandboxShowsTheConverterOnlyTheSystemAndItsJobFolder) {
    writeText(s_root / "secret.txt", "user's secret");
    writeDocx(m_dir / "INV-3.docx", "docx");
    writeText(m_bin / "bwrap", "#!/bin/sh\nexit 1\n");
    chmod((m_bin / "bwrap").c_str(), 0755);
    setenv("QUILLORA_TEST_SECRET", "from the host", 1);
    struct Case {
        std::string name;
        std::string sandboxProgram;
        bool sandboxed;
    };
    const std::vector<Case> cases = {
        {"bubblewrap", kBwrap, true},
        {"no sandbox program", "", false},
        {"sandbox program missing", (m_dir / "missing").string(), false},
        {"sandbox program that cannot start one", (m_bin / "bwrap").string(), false},
    };
    bool sandboxChecked = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sandboxed && !sandboxAvailable()) {
            sandboxChecked = false;
            continue;
        }
        useSandbox(c.sandboxProgram);
        // Writing into /usr is only tried where it must fail.
        fakeSoffice("{ echo \"HOME=$HOME\"\n"
                    "  echo \"secret=$(cat '" +
                    (s_root / "secret.txt").string() +
                    "' 2>/dev/null || echo hidden)\"\n"
                    "  echo \"variable=${QUILLORA_TEST_SECRET:-unset}\"\n"
                    "  printf x > \"$HOME/written\" && echo home=writable\n" +
                    (c.sandboxed ? "  touch '" + (s_root / "escaped").string() +
                                       "' 2>/dev/null\n"
                                       "  touch /usr/escaped 2>/dev/null || echo system=read-only\n"
                                       "  echo \"first=$(cat /proc/1/comm)\"\n"
                                       "  echo \"network=$(tail -n +3 /proc/net/dev | cut -d: -f1 "
                                       "| tr -d ' ' | tr '\\n' ' ')\"\n"
                                 : "") +
                    "} > \"$pdf\"");
        ASSERT_EQ(answered(convert((m_dir / "INV-3.docx").string(), m_dir.string())),
                  (m_dir / "INV-3.pdf").string());
        const auto seen = lines(readText(m_dir / "INV-3.pdf"));
        ASSERT_FALSE(seen.empty());
        const std::string home = seen[0].substr(5);
        EXPECT_TRUE(home.starts_with((converterFolder() / "job-").string())) << home;
        EXPECT_TRUE(home.ends_with("/home")) << home;
        std::vector<std::string> want = {seen[0],
                                         c.sandboxed ? "secret=hidden" : "secret=user's secret",
                                         "variable=unset", "home=writable"};
        if (c.sandboxed)
            want.insert(want.end(), {"system=read-only", "first=bwrap", "network=lo "});
        EXPECT_EQ(seen, want);
        EXPECT_FALSE(fs::exists(s_root / "escaped"));
        EXPECT_EQ(jobFolders(), std::vector<fs::path>{});
    }
    unsetenv("QUILLORA_TEST_SECRET");
    if (!sandboxChecked)
        GTEST_SKIP() << "bubblewrap cannot make a sandbox on this machine";
}

// Run by ConverterDiesWithTheHost as a host of its own, which that test kills
// while the stand-in converter sleeps.
TEST_F(ConverterSandbox, DISABLED_HostThatIsKilled) {
    const char* sandbox = std::getenv("QUILLORA_KILL_TEST_SANDBOX");
    if (!sandbox)
        GTEST_SKIP() << "run by ConverterDiesWithTheHost only";
    useSandbox(sandbox);
    fakeSoffice(": > \"$outdir/started\"\nsleep 2\nprintf '%%PDF' > \"$pdf\"");
    writeDocx(m_dir / "INV-1.docx", "docx");
    convert((m_dir / "INV-1.docx").string(), m_dir.string());
}

TEST_F(ConverterSandbox, ConverterDiesWithTheHost) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.name);
        gchar** env = g_get_environ();
        env = g_environ_setenv(env, "QUILLORA_CONVERTER_TEST_ROOT", s_root.c_str(), TRUE);
        env =
            g_environ_setenv(env, "QUILLORA_KILL_TEST_SANDBOX", mode.sandboxProgram.c_str(), TRUE);
        const gchar* argv[] = {self.c_str(),
                               "--gtest_filter=ConverterSandbox.DISABLED_HostThatIsKilled",
                               "--gtest_also_run_disabled_tests", nullptr};
        GPid host = 0;
        GError* error = nullptr;
        const bool spawned = g_spawn_async(
            nullptr, const_cast<gchar**>(argv), env,
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
            nullptr, nullptr, &host, &error);
        g_strfreev(env);
        ASSERT_TRUE(spawned) << (error ? error->message : "");
        // Killed once the converter has started, in the middle of its sleep.
        fs::path job;
        for (int i = 0; i < 600 && job.empty(); ++i) {
            for (const auto& j : jobFolders()) {
                if (fs::exists(j / "out" / "started"))
                    job = j;
            }
            if (job.empty())
                std::this_thread::sleep_for(100ms);
        }
        kill(host, SIGKILL);
        int status = 0;
        waitpid(host, &status, 0);
        g_spawn_close_pid(host);
        ASSERT_FALSE(job.empty()) << "the converter never started";
        // The stand-in would have written its PDF 2 s after it started.
        std::this_thread::sleep_for(4s);
        EXPECT_FALSE(fs::exists(job / "out" / "INV-1.pdf"));
        // The host, killed, could not remove its job folder; the next conversion does.
        ASSERT_TRUE(fs::exists(job));
        fakeSoffice("printf '%%PDF' > \"$pdf\"");
        writeDocx(m_dir / "next.docx", "docx");
        EXPECT_EQ(answered(convert((m_dir / "next.docx").string(), m_dir.string())),
                  (m_dir / "next.pdf").string());
        EXPECT_FALSE(fs::exists(job));
    }
}

namespace {

// A paragraph holding a picture: `attribute` r:embed for one inside the
// package, r:link for one the relationship points at outside it.
std::string pictureParagraph(const std::string& attribute, const std::string& relationship,
                             int id) {
    const std::string n = std::to_string(id);
    return R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="952500" cy="952500"/><wp:docPr id=")" +
           n + R"(" name="Picture )" + n +
           R"("/><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
           R"(<pic:pic><pic:nvPicPr><pic:cNvPr id=")" +
           n + R"(" name="p)" + n +
           R"(.png"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip )" + attribute + R"(=")" +
           relationship +
           R"("/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>)"
           R"(<a:off x="0" y="0"/><a:ext cx="952500" cy="952500"/></a:xfrm>)"
           R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>)"
           R"(</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";
}

// A PNG of one colour, `width` by `height` pixels: its size tells it apart in `pdfimages -list`.
std::string png(std::uint32_t width, std::uint32_t height) {
    const auto out = quillora::testing::solidPng(width, height, {0xc8, 0x0a, 0x0a});
    return {out.begin(), out.end()};
}

// A TCP listener on 127.0.0.1 that counts the connections made to it.
class Listener {
public:
    Listener() {
        const auto listener = quillora::testing::listenOnLoopback(16);
        m_fd = listener.fd;
        m_port = listener.port;
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (poll(&p, 1, 50) > 0) {
                    const int client = accept(m_fd, nullptr, nullptr);
                    if (client >= 0) {
                        ++m_connections;
                        close(client);
                    }
                }
            }
        });
    }
    ~Listener() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    int port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// The pictures a PDF holds, as "width x height".
std::vector<std::string> pdfPictures(const fs::path& pdf) {
    std::vector<std::string> pictures;
    const auto listed = lines(toolOutput({"pdfimages", "-list", pdf.string()}));
    for (size_t i = 2; i < listed.size(); ++i) {
        std::istringstream row(listed[i]);
        std::string page, num, type, width, height;
        row >> page >> num >> type >> width >> height;
        pictures.push_back(width + "x" + height);
    }
    return pictures;
}

} // namespace

// A picture the DOCX only links to, a file beside the user's or an address on
// the network, stays out of the PDF and is never fetched; one inside the
// package prints.
TEST_F(ConverterSandbox, RealLibreOfficeDrawsNoPictureFromOutsideTheDocx) {
    setenv("PATH", s_systemPath.c_str(), 1);
    writeText(s_root / "outside.png", png(37, 23));
    Listener listener;
    const std::string image =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
    const fs::path docx = m_dir / "INV-5.docx";
    auto parts = docxParts(
        "<w:p><w:r><w:t>Pictures</w:t></w:r></w:p>" + pictureParagraph("r:link", "rId5", 1) +
            pictureParagraph("r:link", "rId6", 2) + pictureParagraph("r:embed", "rId7", 3),
        R"(<Relationship Id="rId5" Type=")" + image + R"(" Target=")" +
            fileUri(s_root / "outside.png") +
            R"(" TargetMode="External"/><Relationship Id="rId6" Type=")" + image +
            R"(" Target="http://127.0.0.1:)" + std::to_string(listener.port()) +
            R"(/x.png" TargetMode="External"/><Relationship Id="rId7" Type=")" + image +
            R"(" Target="media/inside.png"/>)");
    parts.emplace_back("word/media/inside.png", png(11, 13));
    writeZip(docx, parts);
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.name);
        useSandbox(mode.sandboxProgram);
        ASSERT_EQ(answered(convert(docx.string(), m_dir.string())), (m_dir / "INV-5.pdf").string());
        EXPECT_EQ(pdfPictures(m_dir / "INV-5.pdf"), std::vector<std::string>{"11x13"});
        EXPECT_EQ(listener.connections(), 0);
    }

    // A picture inside the package that itself links a file: an SVG whose
    // <image> names one. LibreOffice draws it whatever its settings, so here
    // only the sandbox keeps the file out (until the package is cleaned).
    if (!sandboxAvailable())
        GTEST_SKIP() << "bubblewrap cannot make a sandbox on this machine";
    useSandbox(kBwrap);
    const fs::path svgDocx = m_dir / "INV-6.docx";
    auto svgParts = docxParts(pictureParagraph("r:embed", "rId5", 1),
                              R"(<Relationship Id="rId5" Type=")" + image +
                                  R"(" Target="media/linking.svg"/>)");
    svgParts.emplace_back(
        "word/media/linking.svg",
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")"
        R"( width="100" height="100"><rect width="100" height="100" fill="#0c0"/>)"
        R"(<image width="100" height="100" xlink:href=")" +
            fileUri(s_root / "outside.png") + R"("/></svg>)");
    writeZip(svgDocx, svgParts);
    ASSERT_EQ(answered(convert(svgDocx.string(), m_dir.string())), (m_dir / "INV-6.pdf").string());
    EXPECT_EQ(pdfPictures(m_dir / "INV-6.pdf"), std::vector<std::string>{});
}
