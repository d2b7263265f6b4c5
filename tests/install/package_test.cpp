// The Debian package built from the finished build tree with cpack: its name, control fields
// and files, lintian's verdict where lintian is installed, and the game started from the
// package unpacked into a temporary root.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "install/install_support.h"

namespace fs = std::filesystem;

namespace {

using zebun_test::HaveProgram;
using zebun_test::ReadText;

// Runs a shell command with its output in `out`; its exit status, or -1 when it did not exit.
int Shell(const std::string& command, const std::string& out) {
    // The redirection is added to the end of the text, so in a compound command it covers just the
    // last part. Each call overwrites `out`, so its content has to be read before the same name is
    // used again.
    const int status = std::system((command + " > \"" + out + "\" 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Strips the end only. Command output ends in a newline, which would otherwise get into the
// package file name and the field comparisons.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The names of an ELF file's sections (empty when it is not a 64-bit ELF file).
std::set<std::string> SectionNames(const std::string& path) {
    // The whole file is read into memory, and the headers are copied out with memcpy because a
    // position in the string need not be aligned for an ELF structure.
    const std::string data = ReadText(path);
    std::set<std::string> names;
    Elf64_Ehdr header;
    if (data.size() < sizeof(header)) return names;
    std::memcpy(&header, data.data(), sizeof(header));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    // Copies section header i, or returns false when it would reach past the end of the data, so a
    // truncated file gives fewer names and not a read outside the string.
    auto section = [&](size_t i, Elf64_Shdr* out) {
        const size_t at = header.e_shoff + i * sizeof(Elf64_Shdr);
        if (at + sizeof(Elf64_Shdr) > data.size()) return false;
        std::memcpy(out, data.data() + at, sizeof(Elf64_Shdr));
        return true;
    };
    Elf64_Shdr strings;
    // e_shstrndx is the index of the section that holds the names of all sections; without it no
    // name can be resolved, and the set stays empty.
    if (!section(header.e_shstrndx, &strings) || strings.sh_offset >= data.size()) return names;
    for (size_t i = 0; i < header.e_shnum; i++) {
        Elf64_Shdr s;
        if (!section(i, &s) || strings.sh_offset + s.sh_name >= data.size()) continue;
        // sh_name is an offset into that name section. The name is read up to its zero byte, and
        // the terminator of c_str() ends it at the latest at the end of the data.
        names.insert(data.c_str() + strings.sh_offset + s.sh_name);
    }
    return names;
}

// Both are kept as dpkg-deb prints them: the mode as ten characters such as "drwxr-xr-x", the
// owner as "user/group".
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
        // Lines with fewer than six fields are skipped. Reading the path with >> stops at a space,
        // so the " -> target" of a symbolic link is left out.
        if (fields >> e.mode >> e.owner >> size >> date >> time >> path) {
            // Directories are listed with a slash at the end. "./usr/games/" loses it here and the
            // dot on the next line, giving "/usr/games", so files and directories are looked up in
            // the same form.
            if (path.size() > 1 && path.back() == '/') path.pop_back();
            if (path.rfind("./", 0) == 0) path.erase(0, 1);
            entries[path] = e;
        }
    }
    return entries;
}

TEST(Package, BuildsWithItsFilesAndRunsUnpacked) {
    if (!HaveProgram("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed: no Debian package";
    char pattern[] = "/tmp/zebun-package-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // A failed ASSERT returns from the test at once, so the folder is removed by a destructor,
    // which runs on that way out too.
    struct Cleanup {
        std::string dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{dir};

    {
        // The inner block limits the lock to the cpack run; other install tests can go on while
        // this one examines the package.
        zebun_test::InstallLock lock;
        ASSERT_TRUE(lock.held());
        // -B sends the package to the temporary folder, where the path put together below expects
        // it.
        ASSERT_EQ(Shell(std::string("\"") + ZEBUN_CPACK_BIN + "\" -G DEB --config \"" +
                            ZEBUN_BUILD_DIR + "/CPackConfig.cmake\" -B \"" + dir + "/out\"",
                        dir + "/cpack.log"),
                  0)
            << ReadText(dir + "/cpack.log");
    }
    ASSERT_EQ(Shell("dpkg --print-architecture", dir + "/arch.txt"), 0);
    const std::string arch = Trim(ReadText(dir + "/arch.txt"));
    // With "amd64" as the architecture the name ends in "_amd64.deb". A different name from cpack
    // fails the next check, which then prints cpack's log.
    const std::string deb =
        dir + "/out/zebun_" + std::string(ZEBUN_DEB_VERSION) + "_" + arch + ".deb";
    ASSERT_TRUE(fs::exists(deb)) << ReadText(dir + "/cpack.log");

    // The control fields; the libraries come from the binaries, the soundfont by name.
    auto field = [&](const char* name) {
        // EXPECT and not ASSERT, since ASSERT returns without a value and this lambda has to
        // return a string.
        EXPECT_EQ(Shell("dpkg-deb -f \"" + deb + "\" " + name, dir + "/field.txt"), 0);
        return Trim(ReadText(dir + "/field.txt"));
    };
    EXPECT_EQ(field("Package"), "zebun");
    EXPECT_EQ(field("Version"), ZEBUN_DEB_VERSION);
    EXPECT_EQ(field("Architecture"), arch);
    EXPECT_EQ(field("Section"), "games");
    // The separator in front lets the first dependency match like the others, as each pattern
    // starts with ", " to tie it to the start of a name. The space after "libc6" keeps out longer
    // names such as "libc6-dev", while "libfluidsynth" is left open for the number that follows
    // it.
    const std::string depends = ", " + field("Depends");
    for (const char* dependency : {", timgm6mb-soundfont | fluid-soundfont-gm", ", libc6 ",
                                   ", libsdl2-2.0-0 ", ", libfluidsynth", ", libpng16-16 "}) {
        // The + 2 in the message skips the ", " of the pattern.
        EXPECT_NE(depends.find(dependency), std::string::npos)
            << "no \"" << dependency + 2 << "\" in Depends: " << depends;
    }

    // Every file is root's, the two programs executable, the rest readable; nothing outside
    // /usr, and the launcher where Debian keeps the programs of games.
    ASSERT_EQ(Shell("dpkg-deb -c \"" + deb + "\"", dir + "/listing.txt"), 0);
    const auto entries = ReadListing(ReadText(dir + "/listing.txt"));
    const std::set<std::string> programs = {"/usr/games/zebun", "/usr/libexec/zebun/zebun"};
    for (const auto& [path, e] : entries) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(path == "/" || path == "/usr" || path.rfind("/usr/", 0) == 0);
        EXPECT_EQ(e.owner, "root/root");
        // The first character gives the kind of entry. Comparing the full string also rejects
        // set-user-ID bits, group write permission and symbolic links, whose mode starts with "l".
        if (e.mode[0] == 'd') {
            EXPECT_EQ(e.mode, "drwxr-xr-x");
        } else {
            EXPECT_EQ(e.mode, programs.count(path) ? "-rwxr-xr-x" : "-rw-r--r--");
        }
    }
    for (const char* path :
         {"/usr/games/zebun", "/usr/libexec/zebun/zebun", "/usr/share/applications/zebun.desktop",
          "/usr/share/metainfo/zebun.metainfo.xml", "/usr/share/man/man6/zebun.6.gz",
          "/usr/share/icons/hicolor/48x48/apps/zebun.png",
          "/usr/share/icons/hicolor/256x256/apps/zebun.png", "/usr/share/doc/zebun/copyright",
          "/usr/share/doc/zebun/changelog.Debian.gz"}) {
        EXPECT_EQ(entries.count(path), 1u) << path << " is missing";
    }
    EXPECT_EQ(entries.count("/usr/bin"), 0u) << "the launcher is in /usr/games";
    for (const char* part : {"image", "oto", "enemy"}) {
        for (const auto& file : fs::directory_iterator(fs::path(ZEBUN_GAME_DIR) / part)) {
            // The list of expected files is taken from the game folder itself, so a data file
            // added there is demanded of the package without a change here.
            const std::string path =
                "/usr/share/zebun/" + std::string(part) + "/" + file.path().filename().string();
            EXPECT_EQ(entries.count(path), 1u) << path << " is missing";
        }
    }

    const std::string root = dir + "/root";
    // -x only unpacks: it runs no maintainer scripts and registers nothing, so the test needs no
    // root rights and leaves the system's packages alone.
    ASSERT_EQ(Shell("dpkg-deb -x \"" + deb + "\" \"" + root + "\"", dir + "/x.log"), 0)
        << ReadText(dir + "/x.log");
    const auto sections = SectionNames(root + "/usr/libexec/zebun/zebun");
    // SectionNames returns an empty set for a file it cannot read, and the two checks below would
    // then pass for nothing. Finding ".text" proves that there were names to search.
    EXPECT_TRUE(sections.count(".text")) << "not an ELF program";
    EXPECT_FALSE(sections.count(".symtab")) << "the game is not stripped";
    EXPECT_FALSE(sections.count(".debug_info")) << "the game is not stripped";

    const std::string doc = root + "/usr/share/doc/zebun/";
    ASSERT_EQ(Shell("gzip -dc \"" + doc + "changelog.Debian.gz\"", dir + "/changelog.txt"), 0);
    // rfind with position 0 tests for a prefix. ZEBUN_DEB_VERSION has to be a string literal here,
    // because it is joined to its neighbours at compile time.
    EXPECT_EQ(ReadText(dir + "/changelog.txt").rfind("zebun (" ZEBUN_DEB_VERSION ") ", 0), 0u)
        << ReadText(dir + "/changelog.txt");
    // The manual page names where the package put the launcher and the data.
    ASSERT_EQ(Shell("gzip -dc \"" + root + "/usr/share/man/man6/zebun.6.gz\"", dir + "/man.txt"),
              0);
    const std::string man = ReadText(dir + "/man.txt");
    EXPECT_NE(man.find("/usr/games/zebun"), std::string::npos) << man;
    EXPECT_NE(man.find("/usr/share/zebun/"), std::string::npos) << man;
    // /usr/local is CMake's default prefix on Unix, so finding it would mean that the page was
    // filled in for an ordinary install and not for the package.
    EXPECT_EQ(man.find("/usr/local"), std::string::npos) << man;
    const std::string copyright = ReadText(doc + "copyright");
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/"
                              "copyright-format/1.0/\n",
                              0),
              0u);
    EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 The zebun developers\nLicense: Expat\n"),
              std::string::npos)
        << copyright;

    if (HaveProgram("lintian")) {
        const int status = Shell("lintian \"" + deb + "\"", dir + "/lintian.txt");
        const std::string report = ReadText(dir + "/lintian.txt");
        EXPECT_EQ(status, 0) << report;
        // Two checks are needed: this one finds an error line after a newline, the next one an
        // error on the very first line, which has no newline before it. Warnings, which start with
        // "W: ", are not searched for.
        EXPECT_EQ(report.find("\nE: "), std::string::npos) << report;
        EXPECT_NE(report.rfind("E: ", 0), 0u) << report;
    }

    const std::string dataHome = dir + "/data-home";
    const auto run =
        zebun_test::RunLauncherUntilFrames(root + "/usr/games/zebun", dataHome, dir + "/err.txt");
    EXPECT_TRUE(run.framesRan) << run.err;
    // The exit code means something only after a normal exit; until then it keeps its starting
    // value of -1.
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const fs::path work = dataHome + "/zebun";
    EXPECT_TRUE(fs::exists(work / "score.dat")) << run.err;
    for (const char* part : {"image", "oto", "enemy"}) {
        SCOPED_TRACE(part);
        ASSERT_TRUE(fs::is_symlink(work / part));
        // equivalent follows the links, so they must lead to the data in the unpacked tree; a copy
        // of the game installed on the same machine would not satisfy it.
        EXPECT_TRUE(fs::equivalent(work / part, root + "/usr/share/zebun/" + part));
    }
}

}  // namespace
