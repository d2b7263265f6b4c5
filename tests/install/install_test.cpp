// cmake --install into a temporary prefix: every file in place, the desktop files valid where
// the validators are installed, and the launcher starting the game in a fresh data folder.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "install/install_support.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

namespace {

using zebun_test::HaveProgram;
using zebun_test::ReadText;

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        dir_ = folder_.path();
        prefix_ = dir_ + "/prefix";
        const std::string command = std::string("\"") + ZEBUN_CMAKE_BIN + "\" --install \"" +
                                    ZEBUN_BUILD_DIR + "\" --prefix \"" + prefix_ + "\" > \"" +
                                    dir_ + "/install.log\" 2>&1";
        zebun_test::InstallLock lock;
        ASSERT_TRUE(lock.held());
        const int status = std::system(command.c_str());
        ASSERT_EQ(status, 0) << ReadText(dir_ + "/install.log");
    }
    TempFolder folder_{"zebun-install"};
    std::string dir_, prefix_;
};

TEST_F(InstallTest, EveryFileInPlace) {
    for (const char* program : {"bin/zebun", "bin/zebun-replay", "libexec/zebun/zebun"}) {
        SCOPED_TRACE(program);
        EXPECT_EQ(access((prefix_ + "/" + program).c_str(), X_OK), 0);
    }
    for (const char* file : {"share/applications/zebun.desktop",
                             "share/metainfo/zebun.metainfo.xml", "share/man/man6/zebun.6.gz",
                             "share/man/man6/zebun-replay.6.gz", "share/doc/zebun/copyright"}) {
        SCOPED_TRACE(file);
        EXPECT_GT(fs::file_size(prefix_ + "/" + file), 0u);
    }
    for (int size : {48, 256}) {
        SCOPED_TRACE(size);
        const std::string icon = prefix_ + "/share/icons/hicolor/" + std::to_string(size) + "x" +
                                 std::to_string(size) + "/apps/zebun.png";
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, icon.c_str()));
        EXPECT_EQ(image.width, png_uint_32(size));
        EXPECT_EQ(image.height, png_uint_32(size));
        EXPECT_NE(image.format & PNG_FORMAT_FLAG_ALPHA, 0u) << "the icon has a transparent ground";
        png_image_free(&image);
    }

    // The data is the build's working folder, file for file, without what the game wrote there.
    const fs::path data = prefix_ + "/share/zebun";
    int files = 0;
    for (const char* part : {"image", "oto", "enemy"}) {
        const fs::path built = fs::path(ZEBUN_GAME_DIR) / part;
        for (const auto& entry : fs::recursive_directory_iterator(built)) {
            if (entry.is_directory()) continue;  // the levels' enemy files are in folders
            SCOPED_TRACE(entry.path().string());
            const fs::path installed = data / part / fs::relative(entry.path(), built);
            ASSERT_TRUE(fs::exists(installed));
            EXPECT_EQ(fs::file_size(installed), fs::file_size(entry.path()));
            files++;
        }
    }
    EXPECT_GT(files, 30);
    for (const auto& entry : fs::directory_iterator(data)) {
        EXPECT_TRUE(entry.is_directory()) << entry.path() << " is not part of the data";
    }

    const std::string desktop = ReadText(prefix_ + "/share/applications/zebun.desktop");
    EXPECT_NE(desktop.find("\nExec=zebun\n"), std::string::npos);
    EXPECT_NE(desktop.find("\nCategories=Game;ArcadeGame;\n"), std::string::npos);
    if (HaveProgram("desktop-file-validate")) {
        EXPECT_EQ(
            std::system(
                ("desktop-file-validate " + prefix_ + "/share/applications/zebun.desktop").c_str()),
            0);
    }
    const std::string metainfo = prefix_ + "/share/metainfo/zebun.metainfo.xml";
    EXPECT_NE(ReadText(metainfo).find("<project_license>MIT</project_license>"), std::string::npos);
    // The one warning left asks for a reverse-domain id, and the game has no domain.
    if (HaveProgram("appstreamcli")) {
        const std::string report = dir_ + "/appstream.txt";
        const int status = std::system(("appstreamcli validate --no-net "
                                        "--override=cid-desktopapp-is-not-rdns=info " +
                                        metainfo + " > " + report + " 2>&1")
                                           .c_str());
        EXPECT_EQ(status, 0) << ReadText(report);
    }
    if (HaveProgram("appstream-util")) {
        EXPECT_EQ(std::system(("appstream-util validate-relax --nonet " + prefix_ +
                               "/share/metainfo/zebun.metainfo.xml >/dev/null")
                                  .c_str()),
                  0);
    }
}

// The replay driver's manual page is written from its --help: every option it lists is on
// the page, and the page names where the data is installed.
TEST_F(InstallTest, ReplayManualPageHasEveryOption) {
    const std::string help = dir_ + "/help.txt", man = dir_ + "/man.txt";
    ASSERT_EQ(
        std::system(("\"" + prefix_ + "/bin/zebun-replay\" --help > \"" + help + "\"").c_str()), 0);
    ASSERT_EQ(std::system(("gzip -dc \"" + prefix_ + "/share/man/man6/zebun-replay.6.gz\" > \"" +
                           man + "\"")
                              .c_str()),
              0);
    std::string page = ReadText(man);
    for (size_t at; (at = page.find("\\-")) != std::string::npos;) page.replace(at, 2, "-");
    EXPECT_NE(page.find("/share/zebun/image "), std::string::npos) << page;
    EXPECT_EQ(page.find('@'), std::string::npos) << page;
    const std::string usage = ReadText(help);
    int options = 0;
    for (size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
        const size_t end = usage.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
        const std::string option = usage.substr(at, end - at);
        EXPECT_NE(page.find(option), std::string::npos) << option << " is not on the page";
        options++;
    }
    EXPECT_GT(options, 10) << usage;
}

// The game on SDL's headless drivers, started through the installed launcher in a fresh
// $XDG_DATA_HOME and ended with SIGTERM, which it takes as a close: the scores are saved.
TEST_F(InstallTest, LauncherRunsTheGameInTheDataHome) {
    const std::string dataHome = dir_ + "/data-home";
    const auto run =
        zebun_test::RunLauncherUntilFrames(prefix_ + "/bin/zebun", dataHome, dir_ + "/err.txt");
    const std::string& err = run.err;
    EXPECT_TRUE(run.framesRan) << err;
    ASSERT_TRUE(run.exited) << err;
    EXPECT_EQ(run.exitCode, 0) << err;

    const fs::path work = dataHome + "/zebun";
    EXPECT_TRUE(fs::exists(work / "score.dat")) << err;
    EXPECT_TRUE(fs::exists(work / "AlphaT25.tbl")) << "the caches are kept there too";
    for (const char* part : {"image", "oto", "enemy"}) {
        SCOPED_TRACE(part);
        ASSERT_TRUE(fs::is_symlink(work / part));
        EXPECT_TRUE(fs::equivalent(work / part, prefix_ + "/share/zebun/" + part));
    }
}

// A second start renews a link that points to an old place, keeps the player's own folder,
// and needs no XDG_DATA_HOME: ~/.local/share is the default.
TEST_F(InstallTest, LauncherRenewsLinksAndKeepsThePlayersFolders) {
    const std::string home = dir_ + "/home";
    const fs::path work = home + "/.local/share/zebun";
    fs::create_directories(work / "oto");
    std::ofstream(work / "oto" / "mine.txt") << "my sounds";
    fs::create_directory_symlink(dir_ + "/gone/image", work / "image");
    // A video driver that does not exist ends the game at once: only the launcher's work stays.
    const std::string command = "cd / && env -u XDG_DATA_HOME HOME=\"" + home +
                                "\" SDL_VIDEODRIVER=no-such-driver timeout -k 5 60 \"" + prefix_ +
                                "/bin/zebun\" > \"" + dir_ + "/err.txt\" 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << ReadText(dir_ + "/err.txt");
    EXPECT_TRUE(fs::equivalent(work / "image", prefix_ + "/share/zebun/image"));
    EXPECT_FALSE(fs::is_symlink(work / "oto"));
    EXPECT_TRUE(fs::exists(work / "oto" / "mine.txt"));
    EXPECT_TRUE(fs::is_symlink(work / "enemy"));
}

}  // namespace
