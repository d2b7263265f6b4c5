// The Debian package built from the finished build tree with cpack: its name, control fields
// and files, lintian's verdict where lintian is installed, and the game started from the
// package unpacked into a temporary root.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "install/install_support.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

namespace {

using zebun_test::HaveProgram;
using zebun_test::ReadText;

// Runs a shell command with its output in `out`; its exit status, or -1 when it did not exit.
int Shell(const std::string& command, const std::string& out) {
    // The redirection is appended to the text, so it binds to the last command of a pipeline or
    // list. The file is truncated on each call, which lets the test use one name such as field.txt
    // again and again.
    const int status = std::system((command + " > \"" + out + "\" 2>&1").c_str());
    // std::system gives a wait status, not an exit code, so it has to be decoded; its own failure
    // value of -1 also ends up as -1 here.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only trailing newlines and blanks go. Callers use it on the output of a command, which ends in a
// newline that would spoil an exact comparison or a file name.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The names of an ELF file's sections (empty when it is not a 64-bit ELF file).
std::set<std::string> SectionNames(const std::string& path) {
    const std::string data = ReadText(path);
    std::set<std::string> names;
    // The headers are copied out with memcpy because an offset in the string need not be aligned
    // for the ELF structs. The size check comes first, so a file shorter than the header gives the
    // empty set.
    Elf64_Ehdr header;
    if (data.size() < sizeof(header)) return names;
    std::memcpy(&header, data.data(), sizeof(header));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    // Copies section header i out of the table that starts at e_shoff, or returns false when that
    // header would end past the file's last byte.
    auto section = [&](size_t i, Elf64_Shdr* out) {
        const size_t at = header.e_shoff + i * sizeof(Elf64_Shdr);
        if (at + sizeof(Elf64_Shdr) > data.size()) return false;
        std::memcpy(out, data.data() + at, sizeof(Elf64_Shdr));
        return true;
    };
    Elf64_Shdr strings;
    // Section headers hold no names, only offsets into a string table, which is itself a section
    // with its index in e_shstrndx. Without it no name can be resolved, so the set stays empty.
    if (!section(header.e_shstrndx, &strings) || strings.sh_offset >= data.size()) return names;
    for (size_t i = 0; i < header.e_shnum; i++) {
        Elf64_Shdr s;
        if (!section(i, &s) || strings.sh_offset + s.sh_name >= data.size()) continue;
        // The name starts at the table's offset plus sh_name and runs to its NUL. The string's own
        // terminator ends the read at the latest at the end of the data.
        names.insert(data.c_str() + strings.sh_offset + s.sh_name);
    }
    return names;
}

// Both are kept as the text dpkg-deb prints, such as "-rw-r--r--" and "root/root", and are
// compared as text.
struct Entry {
    std::string mode, owner;
};

// `dpkg-deb -c`: path (without the leading ".") → mode and owner.
std::map<std::string, Entry> ReadListing(const std::string& listing) {
    std::map<std::string, Entry> entries;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Entry e;
        std::string size, date, time, path;
        // A line counts only when all six columns can be read. Columns are split at white space,
        // so a path is taken up to its first blank, and the " -> target" of a symbolic link is
        // left out.
        if (fields >> e.mode >> e.owner >> size >> date >> time >> path) {
            // "./usr/games/" first loses its last slash and then its dot, giving "/usr/games".
            // Directories and files thus have the same form as the paths the test looks up.
            if (path.size() > 1 && path.back() == '/') path.pop_back();
            if (path.rfind("./", 0) == 0) path.erase(0, 1);
            entries[path] = e;
        }
    }
    return entries;
}

// What each package must hold besides its share of the data: the two programs of games
// and the game with the desktop files in zebun, nothing but the data in zebun-data; each
// with its own copyright file and changelog.
struct PackageCase {
    const char* name;
    bool data;  // the Architecture: all package of the default data
    // Absolute paths as ReadListing returns them. For zebun each must be there but others may be
    // too; for zebun-data this list and the data files are all it may hold.
    std::vector<std::string> files;
};

// The table is built once, on the first call. Its order is also the order in which the packages
// are checked, unpacked and put into the list given to lintian.
const std::vector<PackageCase>& Packages() {
    static const std::vector<PackageCase> packages = {
        {"zebun",
         false,
         {"/usr/games/zebun", "/usr/games/zebun-replay", "/usr/libexec/zebun/zebun",
          "/usr/share/applications/zebun.desktop", "/usr/share/metainfo/zebun.metainfo.xml",
          "/usr/share/man/man6/zebun.6.gz", "/usr/share/man/man6/zebun-replay.6.gz",
          "/usr/share/icons/hicolor/48x48/apps/zebun.png",
          "/usr/share/icons/hicolor/256x256/apps/zebun.png", "/usr/share/doc/zebun/copyright",
          "/usr/share/doc/zebun/changelog.Debian.gz", "/usr/share/lintian/overrides/zebun"}},
        {"zebun-data",
         true,
         {"/usr/share/doc/zebun-data/copyright", "/usr/share/doc/zebun-data/changelog.Debian.gz",
          "/usr/share/lintian/overrides/zebun-data"}},
    };
    return packages;
}

// One long test, because each stage needs the one before: cpack builds both packages, each is
// checked and unpacked into a common root, and the programs are then run from that root. ASSERT
// stops where later stages would have nothing to work on; EXPECT lets the other checks go on.
TEST(Package, BothBuildWithTheirFilesAndRunUnpacked) {
    if (!HaveProgram("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed: no Debian package";
    const TempFolder folder("zebun-package");
    ASSERT_TRUE(folder.ok());
    const std::string& dir = folder.path();

    {
        // The block ends the lock's life as soon as cpack is done, so other tests that install do
        // not wait while this one unpacks and plays.
        zebun_test::InstallLock lock;
        ASSERT_TRUE(lock.held());
        ASSERT_EQ(Shell(std::string("\"") + ZEBUN_CPACK_BIN + "\" -G DEB --config \"" +
                            ZEBUN_BUILD_DIR + "/CPackConfig.cmake\" -B \"" + dir + "/out\"",
                        dir + "/cpack.log"),
                  0)
            << ReadText(dir + "/cpack.log");
    }
    ASSERT_EQ(Shell("dpkg --print-architecture", dir + "/arch.txt"), 0);
    const std::string arch = Trim(ReadText(dir + "/arch.txt"));
    // A set makes the order of the directory listing irrelevant, and comparing whole sets also
    // catches a package too many, not just a missing one.
    std::set<std::string> built;
    for (const auto& file : fs::directory_iterator(dir + "/out")) {
        if (file.path().extension() == ".deb") built.insert(file.path().filename().string());
    }
    EXPECT_EQ(built, (std::set<std::string>{"zebun-data_" ZEBUN_DEB_VERSION "_all.deb",
                                            "zebun_" ZEBUN_DEB_VERSION "_" + arch + ".deb"}))
        << "exactly the two packages";

    // The data as built, file for file, is all zebun-data's.
    std::set<std::string> dataFiles;
    for (const char* part : {"image", "oto", "enemy"}) {
        const fs::path built = fs::path(ZEBUN_GAME_DIR) / part;
        for (const auto& file : fs::recursive_directory_iterator(built)) {
            if (file.is_directory()) continue;
            // The path a built file must have once installed: enemy/a/b under the game folder
            // becomes /usr/share/zebun/enemy/a/b.
            dataFiles.insert("/usr/share/zebun/" + std::string(part) + "/" +
                             fs::relative(file.path(), built).string());
        }
    }
    // With an empty or nearly empty build folder the comparison in both directions below would
    // prove little, so at least 31 files are required first.
    ASSERT_GT(dataFiles.size(), 30u);

    const std::string root = dir + "/root";
    const std::set<std::string> programs = {"/usr/games/zebun", "/usr/games/zebun-replay",
                                            "/usr/libexec/zebun/zebun"};
    std::map<std::string, std::string> owners;  // file → the package that holds it
    std::vector<std::string> debs;
    for (const PackageCase& c : Packages()) {
        SCOPED_TRACE(c.name);
        const std::string deb =
            dir + "/out/" + c.name + "_" ZEBUN_DEB_VERSION "_" + (c.data ? "all" : arch) + ".deb";
        debs.push_back(deb);
        ASSERT_TRUE(fs::exists(deb)) << ReadText(dir + "/cpack.log");

        // The control fields; the game's libraries come from the binaries, the soundfont by
        // name, and the data it reads is that of its own version.
        auto field = [&](const char* name) {
            // Asks for one field at a time. A field that prints nothing comes back as an empty
            // string, which is what the Depends check of zebun-data expects.
            EXPECT_EQ(Shell("dpkg-deb -f \"" + deb + "\" " + name, dir + "/field.txt"), 0);
            return Trim(ReadText(dir + "/field.txt"));
        };
        EXPECT_EQ(field("Package"), c.name);
        EXPECT_EQ(field("Version"), ZEBUN_DEB_VERSION);
        EXPECT_EQ(field("Architecture"), c.data ? "all" : arch);
        EXPECT_EQ(field("Section"), "games");
        EXPECT_NE(field("Description").find("single-player 2D shooting game"), std::string::npos);
        const std::string depends = field("Depends");
        if (c.data) {
            EXPECT_EQ(field("Source"), "zebun");
            EXPECT_EQ(depends, "") << "the data needs nothing";
        } else {
            // Depends is split at commas only, so "a, b | c" gives "a" and "b | c": a choice
            // between packages stays one item and is compared whole.
            std::set<std::string> items;
            std::istringstream list(depends);
            for (std::string item; std::getline(list, item, ',');) {
                items.insert(Trim(item.substr(item.find_first_not_of(' '))));
            }
            EXPECT_EQ(items.count("zebun-data (= " ZEBUN_DEB_VERSION ")"), 1u) << depends;
            EXPECT_EQ(items.count("timgm6mb-soundfont | fluid-soundfont-gm"), 1u) << depends;
            for (const char* library :
                 {"libc6 ", "libsdl2-2.0-0 ", "libfluidsynth", "libpng16-16 "}) {
                // The ", " put in front lets the first item match like the others and ties each
                // name to the start of an item. The blank after "libc6" keeps "libc6-dev" from
                // matching; "libfluidsynth" has none, so whatever follows in the package name is
                // accepted.
                EXPECT_NE((", " + depends).find(std::string(", ") + library), std::string::npos)
                    << "no " << library << "in Depends: " << depends;
            }
        }

        // Every file is root's, the programs executable, the rest readable; nothing outside
        // /usr, and the programs where Debian keeps the programs of games.
        ASSERT_EQ(Shell("dpkg-deb -c \"" + deb + "\"", dir + "/listing.txt"), 0);
        const auto entries = ReadListing(ReadText(dir + "/listing.txt"));
        for (const auto& [path, e] : entries) {
            SCOPED_TRACE(path);
            EXPECT_TRUE(path == "/" || path == "/usr" || path.rfind("/usr/", 0) == 0);
            EXPECT_EQ(e.owner, "root/root");
            // Directories are left out of the owners map, since both packages hold /usr and
            // /usr/share and may share them.
            if (e.mode[0] == 'd') {
                EXPECT_EQ(e.mode, "drwxr-xr-x");
                continue;
            }
            EXPECT_EQ(e.mode, programs.count(path) ? "-rwxr-xr-x" : "-rw-r--r--");
            // dpkg refuses to install two packages that hold the same file.
            const auto [held, first] = owners.emplace(path, c.name);
            // emplace does not replace an entry that is there, so on a clash held still names the
            // package that was checked first.
            EXPECT_TRUE(first) << "also in " << held->second;
            if (path.rfind("/usr/share/zebun/", 0) == 0) {
                EXPECT_TRUE(c.data) << "the data is zebun-data's";
                // This finds files in the package that the build does not have; the loop over
                // dataFiles further down finds those the package lacks. Both are needed for the
                // two sets to be equal.
                EXPECT_EQ(dataFiles.count(path), 1u) << "not part of the data";
            } else if (c.data) {
                EXPECT_NE(std::find(c.files.begin(), c.files.end(), path), c.files.end())
                    << "zebun-data holds the data only";
            }
        }
        for (const std::string& path : c.files) {
            EXPECT_EQ(entries.count(path), 1u) << path << " is missing";
        }
        if (c.data) {
            for (const std::string& path : dataFiles) {
                EXPECT_EQ(entries.count(path), 1u) << path << " is missing";
            }
        }
        EXPECT_EQ(entries.count("/usr/bin"), 0u) << "the programs are in /usr/games";

        // Both into one root, as dpkg would install them.
        ASSERT_EQ(Shell("dpkg-deb -x \"" + deb + "\" \"" + root + "\"", dir + "/x.log"), 0)
            << ReadText(dir + "/x.log");
        const std::string doc = root + "/usr/share/doc/" + c.name + "/";
        ASSERT_EQ(Shell("gzip -dc \"" + doc + "changelog.Debian.gz\"", dir + "/changelog.txt"), 0);
        // rfind with position 0 can match only at the start, so this asks whether the changelog
        // begins with the entry of this very version.
        EXPECT_EQ(ReadText(dir + "/changelog.txt").rfind("zebun (" ZEBUN_DEB_VERSION ") ", 0), 0u)
            << ReadText(dir + "/changelog.txt");
        const std::string copyright = ReadText(doc + "copyright");
        EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/"
                                  "copyright-format/1.0/\n",
                                  0),
                  0u);
        // The three lines must follow each other exactly, and the newline in front makes "Files:
        // *" start a line of its own.
        EXPECT_NE(
            copyright.find("\nFiles: *\nCopyright: 2026 The zebun developers\nLicense: Expat\n"),
            std::string::npos)
            << copyright;
    }

    for (const char* program : {"/usr/libexec/zebun/zebun", "/usr/games/zebun-replay"}) {
        SCOPED_TRACE(program);
        const auto sections = SectionNames(root + program);
        // SectionNames gives an empty set for anything but a 64-bit ELF file, and the three
        // EXPECT_FALSE checks would pass on that. Asking for .text first shows that there were
        // sections to look at.
        EXPECT_TRUE(sections.count(".text")) << "not an ELF program";
        EXPECT_FALSE(sections.count(".symtab")) << "not stripped";
        EXPECT_FALSE(sections.count(".debug_info")) << "not stripped";
        EXPECT_FALSE(sections.count(".comment")) << "Debian strips the compiler's note too";
    }
    // The manual pages name where the packages put the programs and the data.
    const struct {
        const char* page;
        std::vector<std::string> names;
    } pages[] = {{"zebun", {"/usr/games/zebun", "/usr/share/zebun/"}},
                 {"zebun-replay", {"/usr/share/zebun/image", "/usr/share/zebun/enemy"}}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        ASSERT_EQ(Shell("gzip -dc \"" + root + "/usr/share/man/man6/" + p.page + ".6.gz\"",
                        dir + "/man.txt"),
                  0);
        const std::string man = ReadText(dir + "/man.txt");
        for (const std::string& name : p.names) EXPECT_NE(man.find(name), std::string::npos) << man;
        // /usr/local is CMake's default prefix on Unix, so finding it would mean the page was
        // written for another prefix than the package's.
        EXPECT_EQ(man.find("/usr/local"), std::string::npos) << man;
    }

    if (HaveProgram("lintian")) {
        const int status =
            Shell("lintian \"" + debs[0] + "\" \"" + debs[1] + "\"", dir + "/lintian.txt");
        const std::string report = ReadText(dir + "/lintian.txt");
        EXPECT_EQ(status, 0) << report;
        // An error line starts with "E: ". The search with a newline misses one at the very top of
        // the report, which the next check covers.
        EXPECT_EQ(report.find("\nE: "), std::string::npos) << report;
        EXPECT_NE(report.rfind("E: ", 0), 0u) << report;
    }

    const std::string dataHome = dir + "/data-home";
    const auto run =
        zebun_test::RunLauncherUntilFrames(root + "/usr/games/zebun", dataHome, dir + "/err.txt");
    EXPECT_TRUE(run.framesRan) << run.err;
    // The exit code is set only when the game ended by itself, so a game that was killed stops the
    // test here with its stderr shown.
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const fs::path work = dataHome + "/zebun";
    EXPECT_TRUE(fs::exists(work / "score.dat")) << run.err;
    for (const char* part : {"image", "oto", "enemy"}) {
        SCOPED_TRACE(part);
        ASSERT_TRUE(fs::is_symlink(work / part));
        // equivalent follows the link and compares the files themselves, so the link must lead
        // into the unpacked root, however its target is written.
        EXPECT_TRUE(fs::equivalent(work / part, root + "/usr/share/zebun/" + part));
    }

    // The replay driver the recordings name plays one with the packaged data.
    const fs::path replayDir = dir + "/replay";
    fs::create_directories(replayDir);
    for (const char* part : {"image", "oto", "enemy"}) {
        // The replay driver is started directly, not through the launcher, so the test makes the
        // data links in its working folder itself.
        fs::create_directory_symlink(root + "/usr/share/zebun/" + part, replayDir / part);
    }
    // The stream is a temporary that closes at the end of the statement, so the script is complete
    // on disk before the driver starts.
    std::ofstream(dir + "/start.txt") << "40\n2 RETURN\n120\n";
    // timeout sends SIGTERM after 120 s and SIGKILL 5 s later. A run cut short this way has a
    // nonzero status and fails the check below.
    const int status =
        Shell("timeout -k 5 120 \"" + root + "/usr/games/zebun-replay\" --workdir \"" +
                  replayDir.string() + "\" --script \"" + dir +
                  "/start.txt\" --time 1234 --trace \"" + dir + "/trace.txt\"",
              dir + "/replay.log");
    const std::string trace = ReadText(dir + "/trace.txt");
    EXPECT_EQ(status, 0) << ReadText(dir + "/replay.log");
    EXPECT_NE(trace.find(" scene 1\n"), std::string::npos) << "the game did not start\n" << trace;
    EXPECT_EQ(trace.find("msgbox"), std::string::npos) << trace;
}

}  // namespace
