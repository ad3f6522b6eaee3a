// File-system helpers, clock texts, the sleep and random seams, the
// administrator test and library loading.
#include "platform/fs.h"
#include "platform/admin.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::TempDir;

// Reused by two tests: in JoinPath the fields are the two parts and the join; in BaseAndDirName
// they are the path, its base name and its dir name.
struct PathCase {
    std::string a, b, expected;
};

// Exactly one slash ends up between the parts, whatever slashes either side carries. For example,
// "/var/log/" + "/atg.ini" gives "/var/log/atg.ini", and an empty part leaves the other unchanged.
TEST(PlatformPath, JoinPath) {
    const PathCase cases[] = {
        {"/var/log", "Veksra0.trc", "/var/log/Veksra0.trc"},
        {"/var/log/", "atg.ini", "/var/log/atg.ini"},
        {"/var/log/", "/atg.ini", "/var/log/atg.ini"},
        {"/var/log", "/atg.ini", "/var/log/atg.ini"},
        {"", "atg.ini", "atg.ini"},
        {"/var/log", "", "/var/log"},
        {"rel", "sub/x", "rel/sub/x"},
        {"/", "x", "/x"},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(platform::joinPath(c.a, c.b), c.expected) << c.a << " + " << c.b;
}

// A trailing slash is ignored ("/a/b/" has base "b" and dir "/a"), a bare name has dir ".", root
// stays "/" for both, and a doubled slash counts as one.
TEST(PlatformPath, BaseAndDirName) {
    // path, baseName, dirName
    const PathCase cases[] = {
        {"/a/b/c.txt", "c.txt", "/a/b"}, {"/a/b/", "b", "/a"}, {"c.txt", "c.txt", "."},
        {"/c.txt", "c.txt", "/"},        {"/", "/", "/"},      {"a//b", "b", "a"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(platform::baseName(c.a), c.b) << c.a;
        EXPECT_EQ(platform::dirName(c.a), c.expected) << c.a;
    }
}

TEST(PlatformFs, ExistsDirectoriesAndRemoval) {
    TempDir dir;
    const std::string file = dir.file("f.txt");
    const std::string sub = dir.file("sub");
    EXPECT_FALSE(platform::exists(file));
    ASSERT_TRUE(platform::writeFileAtomic(file, "abc"));
    EXPECT_TRUE(platform::exists(file));
    EXPECT_FALSE(platform::isDirectory(file));
    EXPECT_TRUE(platform::isDirectory(dir.path()));

    EXPECT_TRUE(platform::makeDirectory(sub));
    // makeDirectory accepts an existing folder. It fails when a file holds the name, when the
    // parent is missing (parents are not created) and on an empty path.
    EXPECT_TRUE(platform::makeDirectory(sub)) << "already there counts as success";
    EXPECT_FALSE(platform::makeDirectory(file)) << "a file is in the way";
    EXPECT_FALSE(platform::makeDirectory(dir.file("missing/child")));
    EXPECT_FALSE(platform::makeDirectory(""));

    EXPECT_TRUE(platform::removeFile(file));
    EXPECT_FALSE(platform::exists(file));
    // Removing a missing file succeeds, so repeated cleanup never reports a failure.
    EXPECT_TRUE(platform::removeFile(file)) << "gone already";
}

TEST(PlatformFs, SizeAndModificationTime) {
    TempDir dir;
    const std::string file = dir.file("f.txt");
    // A missing file reports -1 for both size and time, and its time cannot be set.
    EXPECT_EQ(platform::fileSize(file), -1);
    EXPECT_EQ(platform::modificationTime(file), -1);
    EXPECT_FALSE(platform::setModificationTime(file, 1000000000LL));
    ASSERT_TRUE(platform::writeFileAtomic(file, std::string(1234, 'z')));
    EXPECT_EQ(platform::fileSize(file), 1234);

    // The first stamp has a nonzero part below 1000000000 on top of whole multiples of it. The
    // round trip must keep every digit, not whole seconds only; zero is checked as well.
    const long long stamps[] = {1577836800LL * 1000000000LL + 123456789LL, 1000000000LL, 0};
    for (long long t : stamps) {
        ASSERT_TRUE(platform::setModificationTime(file, t));
        EXPECT_EQ(platform::modificationTime(file), t);
    }
}

// entryInfo tells a replaced file from the one it replaced by its inode,
// whatever its size and time say.
TEST(PlatformFs, EntryInfoInodeChangesWhenTheFileIsReplaced) {
    // Rewriting the same text and restoring the old time leaves size and time equal. Only the
    // inode shows that writeFileAtomic put a new file in place of the old one.
    TempDir dir;
    const std::string file = dir.file("f.ini");
    EXPECT_FALSE(platform::entryInfo(file).exists);
    ASSERT_TRUE(platform::writeFileAtomic(file, "same"));
    const platform::EntryInfo first = platform::entryInfo(file);
    ASSERT_TRUE(first.exists && first.regular);
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(first.inode, static_cast<unsigned long long>(st.st_ino));

    ASSERT_TRUE(platform::writeFileAtomic(file, "same"));
    ASSERT_TRUE(platform::setModificationTime(file, first.mtime));
    const platform::EntryInfo second = platform::entryInfo(file);
    EXPECT_EQ(second.size, first.size);
    EXPECT_EQ(second.mtime, first.mtime);
    EXPECT_NE(second.inode, first.inode);
}

TEST(PlatformFs, ReadAndAtomicWrite) {
    TempDir dir;
    const std::string file = dir.file("data.ini");
    std::string content = "stale";
    // A failed read clears the output string rather than leaving the caller's old text.
    EXPECT_FALSE(platform::readFile(file, content));
    EXPECT_EQ(content, "");

    // The NUL and CRLF bytes must come back byte for byte; the length argument keeps the NUL in
    // the string.
    const std::string binary("a\0b\r\nc", 6);
    ASSERT_TRUE(platform::writeFileAtomic(file, binary));
    ASSERT_TRUE(platform::readFile(file, content));
    EXPECT_EQ(content, binary);
    // A shorter write leaves no tail of the longer content before it.
    ASSERT_TRUE(platform::writeFileAtomic(file, "short"));
    ASSERT_TRUE(platform::readFile(file, content));
    EXPECT_EQ(content, "short");
    ASSERT_TRUE(platform::writeFileAtomic(file, ""));
    EXPECT_EQ(platform::fileSize(file), 0);

    // Nothing but the target is left in the folder.
    std::vector<std::string> names;
    // No temporary survives a successful write, including the empty one.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"data.ini"});

    // A missing parent folder makes the write fail; no folder is created for it.
    EXPECT_FALSE(platform::writeFileAtomic(dir.file("missing/x.ini"), "x"));
    EXPECT_FALSE(platform::readFile(dir.path(), content)) << "a folder is not a readable file";
}

// Without truncation each open appends: two rounds of 6 bytes give 12. With truncation the file is
// emptied first, so one more byte leaves size 1.
TEST(PlatformFs, AppendDescriptor) {
    TempDir dir;
    const std::string file = dir.file("Veksra0.trc");
    for (int round = 0; round < 2; ++round) {
        const int fd = platform::openAppend(file, false);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(platform::writeAll(fd, "line\r\n", 6));
        EXPECT_TRUE(platform::closeFd(fd));
    }
    EXPECT_EQ(platform::fileSize(file), 12);

    const int fd = platform::openAppend(file, true);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(platform::writeAll(fd, "x", 1));
    EXPECT_TRUE(platform::closeFd(fd));
    EXPECT_EQ(platform::fileSize(file), 1);

    EXPECT_LT(platform::openAppend(dir.file("missing/x.trc"), false), 0);
    // An invalid descriptor makes both writeAll and closeFd return false.
    EXPECT_FALSE(platform::writeAll(-1, "x", 1));
    EXPECT_FALSE(platform::closeFd(-1));
}

// Only a regular file of bounded size is read; nothing else holds the caller.
TEST(PlatformFs, ReadRegularFileRefusesOtherKindsAndOversizedFiles) {
    // The bound is inclusive: the 5-byte file is read with max 5 and refused with max 4. Each
    // refusal leaves content empty. A FIFO without a writer and /dev/zero are refused without
    // reading. Links::Refuse rejects a link as NotRegular but still reads a regular file.
    TempDir dir;
    const std::string small = dir.file("small.xml");
    ASSERT_TRUE(platform::writeFileAtomic(small, "12345"));
    const std::string fifo = dir.file("request.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.file("link.xml");
    std::filesystem::create_symlink(small, link);
    using platform::ReadRefusal;
    struct Case {
        const char* what;
        std::string path;
        std::size_t max;
        ReadRefusal expected;
        std::string content;
        platform::Links links = platform::Links::Follow;
    } cases[] = {
        {"regular file at the bound", small, 5, ReadRefusal::None, "12345"},
        {"link to a regular file", link, 5, ReadRefusal::None, "12345"},
        {"one byte over the bound", small, 4, ReadRefusal::TooLarge, ""},
        {"FIFO without a writer", fifo, 100, ReadRefusal::NotRegular, ""},
        {"endless device", "/dev/zero", 100, ReadRefusal::NotRegular, ""},
        {"folder", dir.path(), 100, ReadRefusal::NotRegular, ""},
        {"missing file", dir.file("missing"), 100, ReadRefusal::Missing, ""},
        {"link refused", link, 5, ReadRefusal::NotRegular, "", platform::Links::Refuse},
        {"regular file, links refused", small, 5, ReadRefusal::None, "12345",
         platform::Links::Refuse},
        {"FIFO, links refused", fifo, 100, ReadRefusal::NotRegular, "", platform::Links::Refuse},
    };
    // content starts as "stale" in every case, so the check also proves the output is cleared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string content = "stale";
        EXPECT_EQ(platform::readRegularFile(c.path, content, c.max, c.links), c.expected);
        EXPECT_EQ(content, c.content);
    }
}

// A missing path, a regular file or a link is replaced by rename (a link
// itself, never what it points at); a device or FIFO is written in place and
// stays what it was.
TEST(PlatformFs, AtomicWriteReplacesALinkAndNeverADeviceOrFifo) {
    // Writing through a link replaces the link itself with a regular file and leaves its old
    // target untouched. The link is then recreated for the removal checks at the end.
    TempDir dir;
    const std::string target = dir.file("target.xml");
    ASSERT_TRUE(platform::writeFileAtomic(target, "old"));
    const std::string link = dir.file("link.xml");
    std::filesystem::create_symlink(target, link);
    ASSERT_TRUE(platform::writeFileAtomic(link, "the link's own file"));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(testsupport::readText(link), "the link's own file");
    EXPECT_EQ(testsupport::readText(target), "old");
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);

    const std::string fifo = dir.file("answer.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // With no reader the FIFO write fails instead of blocking the test.
    EXPECT_FALSE(platform::writeFileAtomic(fifo, "nobody reads")) << "no reader: fails at once";
    // Opening the read end non-blocking keeps open() from waiting for a writer. Once it is open,
    // the write goes into the FIFO in place.
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    EXPECT_TRUE(platform::writeFileAtomic(fifo, "read"));
    // Zeroed, so the 4 bytes read form a terminated string.
    char received[16] = {};
    EXPECT_EQ(::read(readEnd, received, sizeof received), 4);
    ::close(readEnd);
    EXPECT_EQ(std::string(received), "read");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_FALSE(platform::writeFileAtomic(dir.path(), "x")) << "a folder is never replaced";
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));

    // removeRegularFile takes only a regular file itself.
    EXPECT_TRUE(platform::removeRegularFile(link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(platform::removeRegularFile(fifo));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(platform::removeRegularFile(target));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(platform::removeRegularFile(target));
}

// Temporaries carry one short prefix whatever the target's name, and those
// of a writer that is gone are removed by the next write into the folder.
TEST(PlatformFs, TemporariesOfDeadWritersAreRemoved) {
    TempDir dir;
    // The child exits at once and is reaped, so its pid names a process that no longer exists.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    int status = 0;
    ::waitpid(gone, &status, 0);
    const std::string prefix = std::string(platform::TEMP_FILE_PREFIX);
    // Only names that start with TEMP_FILE_PREFIX and carry a dead pid are removed. The pid 1 file
    // stays, and "other" stays although it holds the same dead pid.
    const std::string dead = dir.file(prefix + std::to_string(gone) + ".3");
    const std::string live = dir.file(prefix + "1.3");  // init never goes away
    const std::string other = dir.file("data.ini.tmp." + std::to_string(gone) + ".3");
    // Planted directly: the folder's first atomic write is the one that cleans.
    for (const std::string& f : {dead, live, other}) testsupport::writeText(f, "x");

    // A temporary built from this name plus a suffix would pass the usual 255-byte limit for a
    // name; the short prefix keeps it within the limit.
    const std::string longName = std::string(250, 'n') + ".xml";  // 254 characters
    ASSERT_TRUE(platform::writeFileAtomic(dir.file(longName), "whole"));
    EXPECT_EQ(testsupport::readText(dir.file(longName)), "whole");
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(other));
}

// Scratch folders: each call makes its own private folder under TMPDIR, so a
// folder left by another run or another user never stands in the way.
TEST(PlatformFs, PrivateTempFoldersAreNewAndOwnedByTheCaller) {
    TempDir dir;
    testsupport::writeText(dir.file("plain"), "x");
    // A folder with exactly the prefix as its name already exists. Made folders get a unique part
    // after the prefix, so it is never reused.
    std::filesystem::create_directory(dir.file("veksra-fuzz-"));  // a name others might take
    std::string first, second, refused;
    {
        // TMPDIR is changed only inside these braces.
        testsupport::ScopedEnv tmp("TMPDIR", dir.path());
        first = platform::makePrivateTempFolder("veksra-fuzz-");
        second = platform::makePrivateTempFolder("veksra-fuzz-");
    }
    {
        // When TMPDIR names a regular file, no folder can be made and the result is the empty
        // string.
        testsupport::ScopedEnv tmp("TMPDIR", dir.file("plain"));  // not a folder
        refused = platform::makePrivateTempFolder("veksra-fuzz-");
    }

    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    // Each folder lies directly under TMPDIR, its name starts with the prefix (rfind at 0), its
    // mode is exactly 0700, and it is owned by the effective user.
    for (const std::string& made : {first, second}) {
        EXPECT_EQ(platform::dirName(made), dir.path()) << made;
        EXPECT_EQ(platform::baseName(made).rfind("veksra-fuzz-", 0), 0u) << made;
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
    EXPECT_EQ(refused, "");
}

// Trace files are opened without following links, and only regular files;
// one is emptied only when it has no other name.
TEST(PlatformFs, AppendDescriptorRefusesLinksOtherKindsAndSharedFiles) {
    // openAppend refuses a symlink with ELOOP whether or not it truncates, and a FIFO with ENXIO.
    // It refuses truncating a file that has a second name with EMLINK. In every case the file
    // behind them keeps "keep".
    TempDir dir;
    const std::string victim = dir.file("victim");
    ASSERT_TRUE(platform::writeFileAtomic(victim, "keep"));
    const std::string link = dir.file("Veksra0.trc");
    std::filesystem::create_symlink(victim, link);
    const std::string fifo = dir.file("Veksra1.trc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string hard = dir.file("Veksra2.trc");
    ASSERT_EQ(::link(victim.c_str(), hard.c_str()), 0);
    struct Case {
        const char* what;
        std::string path;
        bool truncate;
        int err;
    } cases[] = {
        {"link", link, false, ELOOP},
        {"link, emptied", link, true, ELOOP},
        {"FIFO", fifo, false, ENXIO},
        {"second name of a file, emptied", hard, true, EMLINK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // errno is reset so a value left by an earlier case cannot pass the check.
        errno = 0;
        EXPECT_LT(platform::openAppend(c.path, c.truncate), 0);
        EXPECT_EQ(errno, c.err);
        EXPECT_EQ(testsupport::readText(victim), "keep");
    }
    const int fd = platform::openAppend(hard, false);  // appending to it is harmless
    ASSERT_GE(fd, 0);
    // The second name opened for append sees the shared file's 4 bytes, with nothing truncated.
    EXPECT_EQ(platform::openFileSize(fd), 4);
    EXPECT_TRUE(platform::closeFd(fd));
}

TEST(PlatformFs, Ownership) {
    TempDir dir;
    const std::string file = dir.file("hook");
    EXPECT_FALSE(platform::fileOwnership(file).exists);
    ASSERT_TRUE(platform::writeFileAtomic(file, "x"));
    const platform::FileOwnership f = platform::fileOwnership(file);
    EXPECT_TRUE(f.exists);
    EXPECT_TRUE(f.regular);
    EXPECT_FALSE(f.directory);
    EXPECT_EQ(f.uid, platform::effectiveUid());
    // A new file carries owner read and write. Mask 0133 covers owner execute and group and other
    // write and execute, so group or other read is not checked.
    EXPECT_EQ(f.mode & 0600u, 0600u);
    EXPECT_EQ(f.mode & 0133u, 0u) << "no execute bit, no write for others";
    EXPECT_FALSE(f.symlink);
    const platform::FileOwnership d = platform::fileOwnership(dir.path());
    EXPECT_TRUE(d.directory);
    EXPECT_FALSE(d.regular);

    // A link is reported as one, with its target's status.
    std::filesystem::create_symlink(file, dir.file("link"));
    // The symlink flag describes the link itself, while exists and regular come from its target. A
    // dangling link is a symlink whose target does not exist.
    const platform::FileOwnership l = platform::fileOwnership(dir.file("link"));
    EXPECT_TRUE(l.symlink);
    EXPECT_TRUE(l.exists);
    EXPECT_TRUE(l.regular);
    std::filesystem::create_symlink(dir.file("nothing"), dir.file("dangling"));
    const platform::FileOwnership dangling = platform::fileOwnership(dir.file("dangling"));
    EXPECT_TRUE(dangling.symlink);
    EXPECT_FALSE(dangling.exists);
}

// ---- Clock and seams ----------------------------------------------------------

// ---- Folder links of shared folders ------------------------------------------

constexpr unsigned kOtherUser = 65534;

// A link <root>/shared/srm to <root>/target, the folder and the link owned as
// a case says; false when the owners cannot be given (not root, or root of a
// user namespace that maps no other user).
bool plantSharedLink(const std::string& root, unsigned folderMode, unsigned folderOwner,
                     unsigned linkOwner) {
    // The steps stop at the first failing owner or mode change, and errno is left for the caller's
    // skip message. lchown gives away the link itself, not the folder it points to.
    const std::string shared = root + "/shared";
    std::filesystem::create_directory(shared);
    std::filesystem::create_directory(root + "/target");
    std::filesystem::create_symlink(root + "/target", shared + "/srm");
    if (::lchown((shared + "/srm").c_str(), linkOwner, linkOwner) != 0) return false;
    if (::chown(shared.c_str(), folderOwner, folderOwner) != 0) return false;
    return ::chmod(shared.c_str(), folderMode) == 0;
}

// The kernel's protected-symlinks rule: a link in a sticky, world-writable
// folder is followed only when the caller or that folder's owner owns it.
TEST(PlatformFolderLinks, OnlyAForeignLinkInAStickyWorldWritableFolderIsUnfollowable_NeedsRoot) {
    // Refused means the folder is sticky (01000) and writable by others (0002), and the link's
    // owner is neither the caller nor the folder's owner. 01775 lacks the others' write bit, so
    // that link is followed.
    const unsigned self = platform::effectiveUid();
    const struct Case {
        const char* what;
        unsigned folderMode, folderOwner, linkOwner;
        bool refused;
    } cases[] = {
        {"another user's link in a sticky world-writable folder", 01777, self, kOtherUser, true},
        {"the folder owner's link", 01777, kOtherUser, kOtherUser, false},
        {"the caller's link in another user's shared folder", 01777, kOtherUser, self, false},
        {"another user's link in a folder that is not sticky", 0777, self, kOtherUser, false},
        {"another user's link in a sticky folder others cannot write", 01775, self, kOtherUser,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("veksra-links");
        // GTEST_SKIP returns from the whole test, so one case that cannot set owners skips all
        // remaining cases.
        if (!plantSharedLink(dir.path(), c.folderMode, c.folderOwner, c.linkOwner)) {
            GTEST_SKIP() << "giving a file to user " << kOtherUser
                         << " needs root outside a user namespace: " << std::strerror(errno);
        }
        const std::string link = dir.file("shared/srm");
        // The path checked is a file below the link. The result is the offending link's path, or
        // empty when every folder on the way may be followed.
        EXPECT_EQ(platform::unfollowableFolderLink(link + "/resp.xml"), c.refused ? link : "");
    }
}

// Links are resolved as a lookup does: a relative path from the current
// folder, a link's target from its own folder or from /, so a foreign link
// is found wherever it stands on the way; the file name itself is never
// followed (the response replaces a link there).
TEST(PlatformFolderLinks, EveryFolderOnTheWayIsChecked_NeedsRoot) {
    TempDir dir("veksra-links");
    if (!plantSharedLink(dir.path(), 01777, platform::effectiveUid(), kOtherUser)) {
        GTEST_SKIP() << "giving a file to user " << kOtherUser
                     << " needs root outside a user namespace: " << std::strerror(errno);
    }
    const std::string link = dir.file("shared/srm");
    std::filesystem::create_directory(dir.file("mine"));
    std::filesystem::create_symlink(dir.file("shared"), dir.file("mine/absolute"));
    // A relative target is resolved from the link's own folder "mine", so it leads to shared/srm.
    std::filesystem::create_symlink("../shared/srm", dir.file("mine/relative"));
    // Targets that come back where they start: the way written out grows past
    // the longest path that one lookup takes, the folder reached does not.
    std::filesystem::create_directory(dir.file("mine/x"));
    std::string roundTrip;
    // 800 repetitions of "x/../" make the target 4001 characters with the final ".". Passing
    // mine/here three times writes out more than 12000 characters, yet it still ends in "mine".
    for (int i = 0; i < 800; ++i) roundTrip += "x/../";
    std::filesystem::create_symlink(roundTrip + ".", dir.file("mine/here"));
    // shared/resp.xml is itself a foreign link in the sticky folder. As the final name it is never
    // followed, so its case expects "".
    std::filesystem::create_symlink(dir.file("target/resp.xml"), dir.file("shared/resp.xml"));
    ASSERT_EQ(::lchown(dir.file("shared/resp.xml").c_str(), kOtherUser, kOtherUser), 0);
    // The relative cases resolve from dir, and the old folder is restored at the end so later
    // tests do not run inside a removed temp folder.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const struct Case {
        std::string path;
        std::string link;
    } cases[] = {
        {"shared/srm/resp.xml", "shared/srm"},
        {"./shared//srm/sub/../resp.xml", "shared/srm"},
        {"mine/../shared/srm/resp.xml", "shared/srm"},
        {dir.file("mine/absolute/srm/resp.xml"), link},
        {"mine/relative/resp.xml", "shared/srm"},
        {"mine/here/here/here/../shared/srm/resp.xml", "shared/srm"},
        {"shared/resp.xml", ""},
        {"target/resp.xml", ""},
        {"resp.xml", ""},
        {"missing/srm/resp.xml", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::unfollowableFolderLink(c.path), c.link);
    }
    std::filesystem::current_path(before);
}

TEST(PlatformClock, CalendarTimeTextHasTheCLibraryFormWithoutLineEnd) {
    // "Thu Mar 26 13:21:32 2020": weekday, month, day (blank-padded), time, year.
    const std::string text = platform::calendarTimeText();
    ASSERT_EQ(text.size(), 24u) << "'" << text << "'";
    const std::string days = "SunMonTueWedThuFriSat";
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // The modulo check requires a match to start at a name boundary. It cannot catch a missing
    // name, because npos (2^64 - 1) is divisible by 3; the next line checks for that.
    EXPECT_EQ(days.find(text.substr(0, 3)) % 3, 0u) << text;
    EXPECT_NE(days.find(text.substr(0, 3)), std::string::npos) << text;
    EXPECT_NE(months.find(text.substr(4, 3)), std::string::npos) << text;
    // '.' accepts any character, '#' a digit, '?' a blank or 1 to 3 as the tens of a day, and ' '
    // an exact blank.
    const std::string shape = "... ... ?# ##:##:## ####";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = text[i];
        switch (shape[i]) {
            case '#': EXPECT_TRUE(c >= '0' && c <= '9') << text << " at " << i; break;
            case '?': EXPECT_TRUE(c == ' ' || (c >= '1' && c <= '3')) << text << " at " << i; break;
            case ' ': EXPECT_EQ(c, ' ') << text << " at " << i; break;
            default: break;
        }
    }
}

// calendarTime must lie within 5 seconds after std::time. The second may reach 60 to allow a leap
// second.
TEST(PlatformClock, LocalTimeFieldsAreInRange) {
    const long long before = static_cast<long long>(std::time(nullptr));
    const platform::LocalTime t = platform::localTimeNow();
    const long long now = platform::calendarTime();
    EXPECT_GE(now, before);
    EXPECT_LE(now - before, 5);
    EXPECT_GE(t.year, 2020);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_GE(t.hour, 0);
    EXPECT_LE(t.hour, 23);
    EXPECT_GE(t.minute, 0);
    EXPECT_LE(t.minute, 59);
    EXPECT_GE(t.second, 0);
    EXPECT_LE(t.second, 60);
    EXPECT_GE(t.millisecond, 0);
    EXPECT_LE(t.millisecond, 999);
}

// The seam records 13000 ms without sleeping, so at most 2 seconds pass. After the seam is reset,
// the real sleep runs and nothing more is recorded.
TEST(PlatformClock, SleepSeamRecordsInsteadOfWaiting) {
    std::vector<int> waits;
    platform::setSleepFunction([&](int ms) { waits.push_back(ms); });
    const long long start = platform::calendarTime();
    platform::sleepMs(10000);
    platform::sleepMs(3000);
    platform::sleepMs(0);
    platform::setSleepFunction(nullptr);
    EXPECT_LE(platform::calendarTime() - start, 2);
    EXPECT_EQ(waits, (std::vector<int>{10000, 3000, 0}));
    platform::sleepMs(1);   // the real sleep is back
    platform::sleepMs(-5);  // and ignores a negative wait
    EXPECT_EQ(waits.size(), 3u);
}

// A set seam returns its own value. After the reset, the same seed repeats the same five numbers,
// each non-negative.
TEST(PlatformClock, RandomSeamAndSeed) {
    platform::setRandomFunction([] { return 7; });
    EXPECT_EQ(platform::randomNumber(), 7);
    platform::setRandomFunction(nullptr);

    platform::seedRandom(42);
    std::vector<int> first;
    for (int i = 0; i < 5; ++i) first.push_back(platform::randomNumber());
    platform::seedRandom(42);
    std::vector<int> second;
    for (int i = 0; i < 5; ++i) second.push_back(platform::randomNumber());
    EXPECT_EQ(first, second);
    for (int v : first) EXPECT_GE(v, 0);
}

// ---- Administrator test and libraries -----------------------------------------

TEST(PlatformAdmin, AdministratorIsTheEffectiveRootUser) {
    // Admin exactly when the effective uid is 0; otherwise NotAdmin.
    const platform::AdminCheck expected = platform::effectiveUid() == 0
                                              ? platform::AdminCheck::Admin
                                              : platform::AdminCheck::NotAdmin;
    EXPECT_EQ(platform::checkAdministrator(), expected);
}

// An unopened library finds no symbol. A failed open leaves the object closed, even after an
// earlier successful open, and sets an error text.
TEST(PlatformDynlib, LoadsByNameAndLooksUpSymbols) {
    platform::DynamicLibrary lib;
    EXPECT_FALSE(lib.isOpen());
    EXPECT_EQ(lib.symbol("cos"), nullptr);
    ASSERT_TRUE(lib.open("libm.so.6")) << lib.error();
    EXPECT_TRUE(lib.isOpen());
    EXPECT_NE(lib.symbol("cos"), nullptr);
    EXPECT_EQ(lib.symbol("veksra_no_such_symbol"), nullptr);

    EXPECT_FALSE(lib.open("libveksra-no-such-library.so"));
    EXPECT_FALSE(lib.isOpen());
    EXPECT_NE(lib.error(), "");
}

}  // namespace
