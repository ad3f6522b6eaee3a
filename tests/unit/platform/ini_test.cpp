// INI files: parsing of odd lines, case-insensitive first-match lookup,
// writes that keep spelling and order, refused names and values, batches,
// and concurrent writers in separate processes.
#include "platform/ini.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/process.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::IniFile;
using testsupport::TempDir;
using testsupport::testProgram;

// One expected read from a parsed text: `get` must return `value` and `has` must return `present`,
// so a missing key is written as `""` with `present` false. A missing key reads as empty, which is
// why `present` is needed to tell it from an empty value.
struct Lookup {
    const char* section;
    const char* key;
    const char* value;  // expected read
    bool present;
};

// A named text and the reads checked against it; `what` is shown by SCOPED_TRACE so that a failing
// lookup names its case.
struct ParseCase {
    const char* what;
    const char* text;
    std::vector<Lookup> lookups;
};

// Each case parses its text once and checks every lookup. A line splits at its first '=', so
// `k==x=y` gives `=x=y`. Only the first section of a name is read, so `j=3` under the later `[a]`
// is not visible as A/j. Only the first key of a name is read, so `K=2` does not replace `k=1`.
TEST(IniParse, ReadsTheProfileForm) {
    const ParseCase cases[] = {
        {"plain",
         "[A]\nk=v\n",
         {{"A", "k", "v", true}, {"A", "x", "", false}, {"B", "k", "", false}}},
        {"CR LF and no final line end",
         "[A]\r\nk=v\r\nj=w",
         {{"A", "k", "v", true}, {"A", "j", "w", true}}},
        {"blanks around names and values",
         "  [ Sec ]  \n\t key \t=  some value \t\n",
         {{"Sec", "key", "some value", true}}},
        {"value is after the first '='", "[A]\nk==x=y\n", {{"A", "k", "=x=y", true}}},
        {"empty value", "[A]\nk=\n", {{"A", "k", "", true}}},
        {"case-insensitive names",
         "[AtgList]\nCount=3\n",
         {{"ATGLIST", "count", "3", true}, {"atglist", "COUNT", "3", true}}},
        {"first section wins",
         "[A]\nk=1\n[a]\nk=2\nj=3\n",
         {{"A", "k", "1", true}, {"A", "j", "", false}}},
        {"first key wins", "[A]\nk=1\nK=2\n", {{"A", "k", "1", true}}},
        {"keys before any section belong to none", "k=0\n[A]\nk=1\n", {{"A", "k", "1", true}}},
        {"comments and lines without '='",
         "; note=1\n[A]\n;k=2\nnoequals\n=orphan\nk=3\n",
         {{"A", "k", "3", true}, {"A", ";k", "", false}, {"A", "noequals", "", false}}},
        {"header without ']' is no section",
         "[A\nk=1\n[B]\nk=2\n",
         {{"A", "k", "", false}, {"B", "k", "2", true}}},
        {"text after ']' is ignored", "[A] trailing\nk=1\n", {{"A", "k", "1", true}}},
        {"non-ASCII bytes match exactly",
         "[\xc3\x84rray]\nk=1\n",
         {{"\xc3\x84rray", "k", "1", true}, {"\xc3\xa4rray", "k", "", false}}},
        {"empty text", "", {{"A", "k", "", false}}},
    };
    // Within a case, a lookup is reported by section and key, so one wrong read does not hide the
    // others.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        const IniFile ini = IniFile::parse(c.text);
        for (const Lookup& l : c.lookups) {
            EXPECT_EQ(ini.get(l.section, l.key), l.value) << l.section << "/" << l.key;
            EXPECT_EQ(ini.has(l.section, l.key), l.present) << l.section << "/" << l.key;
        }
    }
}

// Our writers end every line and write only sections, keys and comments;
// anything else is damage, reported with its line.
TEST(IniParse, TellsDamagedTextFromWholeText) {
    // `damage` is a prefix of the expected report, not the whole message. The text is a
    // std::string so that it can hold a NUL byte, as the control-character case does.
    const struct {
        const char* what;
        std::string text;
        const char* damage;  // "" for whole text
    } cases[] = {
        {"empty", "", ""},
        {"sections, keys, comments, blank lines, CR LF", "; c\n\n[A]\r\nk=v\r\n  \n[B]\nj=\n", ""},
        {"byte order mark before the first section", "\xEF\xBB\xBF[A]\nk=v\n", ""},
        {"stray line", "[A]\nk=v\nnoequals\n", "line 3: neither a section"},
        {"key without a name", "[A]\n=orphan\n", "line 2: neither a section"},
        {"header without its ']'", "[A\nk=1\n", "line 1: neither a section"},
        {"last line without its line end", "[A]\nk=v\nj=w", "line 3: no line end"},
        {"cut inside the header", "[A]\nk=v\n[Gro", "line 3: no line end"},
        {"control character", std::string("[A]\nk=v\0w\n", 10), "line 2: a control character"},
        {"byte order mark later", "[A]\n\xEF\xBB\xBF[B]\n", "line 2: a byte order mark"},
        {"random bytes", "\x8f\x01\xfe=\x7f\n", "line 1: a control character"},
    };
    // Every case is parsed freshly, so no damage report carries over from an earlier case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IniFile ini = IniFile::parse(c.text);
        // damaged() must be true exactly when the expected prefix is non-empty; this is the only
        // check that tells a whole text apart, because an empty prefix matches any report.
        EXPECT_EQ(ini.damaged(), *c.damage != 0) << ini.damage();
        // rfind(prefix, 0) returns 0 only when the report starts with the prefix, so the line and
        // kind are fixed while the wording after them may vary.
        EXPECT_EQ(ini.damage().rfind(c.damage, 0), 0u) << ini.damage();
    }
    // A byte order mark at the very start is skipped, so the first section reads as ATGList and
    // not with the mark's bytes in front of it.
    EXPECT_EQ(IniFile::parse("\xEF\xBB\xBF[ATGList]\ncount=1\n").get("ATGList", "count"), "1");
    // Damaged text still reads as far as it goes (the lenient reader).
    EXPECT_EQ(IniFile::parse("[A]\nk=v\nstray\nj=w").get("A", "j"), "w");
}

// set() rewrites an existing line in place as `key=value`, keeping the stored spelling `Count` and
// dropping its blanks. A new key goes after the last key of its section, before the trailing `; c`
// comment. An unknown section is appended at the end of the text.
TEST(IniFileModel, SetKeepsSpellingOrderAndOtherLines) {
    IniFile ini = IniFile::parse("; head\n[ATGList]\n Count = 1 \n; c\n[Group1]\ncount=0\n");
    EXPECT_TRUE(ini.set("atglist", "COUNT", "2"));
    EXPECT_TRUE(ini.set("ATGLIST", "ATGName_0", "g0"));
    EXPECT_TRUE(ini.set("NewSec", "k", "v"));
    EXPECT_TRUE(ini.set("group1", "pair_0", "MV0 RV0"));
    EXPECT_EQ(ini.serialize(),
              "; head\n[ATGList]\nCount=2\nATGName_0=g0\n; c\n[Group1]\ncount=0\npair_0=MV0 RV0\n"
              "[NewSec]\nk=v\n");
    // Section names come back with their stored spelling and in file order, whatever letter case
    // the calls used.
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"ATGList", "Group1", "NewSec"}));
    // The section is looked up without regard to letter case, and its pairs come back in file
    // order, with the appended key last.
    EXPECT_EQ(ini.sectionKeys("GROUP1"), (std::vector<std::pair<std::string, std::string>>{
                                             {"count", "0"}, {"pair_0", "MV0 RV0"}}));
    // All four set() calls were accepted, so no change of this model is marked as refused.
    EXPECT_FALSE(ini.refusedChange());
}

// The text has `k` twice in [A], once in [B] and once in a second section [a], so both first-match
// rules meet deletes here.
TEST(IniFileModel, RemoveTakesEveryOccurrence) {
    IniFile ini = IniFile::parse("[A]\nk=1\nj=2\nK=3\n[B]\nk=4\n[a]\nk=5\n");
    // All matching lines of [A] go, so `K=3` cannot surface as A/k once `k=1` is removed.
    ini.removeKey("a", "K");
    EXPECT_FALSE(ini.has("A", "k")) << "a duplicate must not reappear after the delete";
    EXPECT_EQ(ini.get("A", "j"), "2");
    EXPECT_EQ(ini.get("B", "k"), "4");
    // removeSection drops [A] and the later [a] together with their keys, leaving only [B].
    ini.removeSection("A");
    EXPECT_FALSE(ini.hasSection("a"));
    EXPECT_EQ(ini.serialize(), "[B]\nk=4\n");
}

// Each refused name would read back differently or not at all. Blanks at either end are trimmed on
// read, a leading ';' makes a comment, brackets or '=' change how the line splits, and line ends,
// NUL, tab or DEL break the line.
TEST(IniNames, RefusesWhatWouldNotReadBack) {
    const std::string refused[] = {
        "",     "a[b",  "a]b",   "a=b",    "a\nb",    "a\rb", std::string("a\0b", 3),
        "a\tb", "\x7f", " lead", "trail ", ";comment"};
    for (const std::string& name : refused) EXPECT_FALSE(platform::isValidIniName(name)) << name;
    // Blanks inside a name, '/' and ';' not at the start, and non-ASCII bytes all read back
    // unchanged.
    const std::string accepted[] = {"ATGList", "pair_0",  "Con_JNL-BUF",
                                    "a b",     "grp/1;x", "\xc3\x84"};
    for (const std::string& name : accepted) EXPECT_TRUE(platform::isValidIniName(name)) << name;

    // A value is everything after the first '=', so '=', brackets and ';' are allowed; only line
    // ends and NUL are refused.
    EXPECT_TRUE(platform::isValidIniValue(""));
    EXPECT_TRUE(platform::isValidIniValue("MV RV = [x] ; y"));
    EXPECT_FALSE(platform::isValidIniValue("a\nb"));
    EXPECT_FALSE(platform::isValidIniValue("a\rb"));
    EXPECT_FALSE(platform::isValidIniValue(std::string("a\0b", 3)));
}

// A name held twice: the first is read, and repeat() names the first repeat
// so that a record file can refuse it. Names compare as lookups do (letter case).
TEST(IniParse, NamesTheFirstRepeatedName) {
    // `repeat` is the expected report of the first repeated name, or `""` when each name occurs
    // once.
    const struct {
        const char* what;
        const char* text;
        const char* repeat;  // "" for none
    } cases[] = {
        {"one name each", "[A]\nk=1\nj=2\n[B]\nk=3\n", ""},
        {"one key in two sections", "[A]\nk=1\n[B]\nk=1\n", ""},
        {"keys before any section", "k=0\nk=1\n[A]\nk=2\n", ""},
        {"a comment twice", "[A]\n;k=1\n;k=1\nk=2\n", ""},
        {"a second section", "[A]\nk=1\n[B]\n[A]\nk=2\n", "line 4: a second section [A]"},
        {"a second section in other letter case", "[Arr G3]\n\n[arr g3]\n",
         "line 3: a second section [arr g3]"},
        {"a key twice", "[A]\nk=1\nj=2\nk=1\n", "line 4: a second key k in [A]"},
        {"a key twice in other letter case", "[A]\nMV=c2\nmv=c2\n",
         "line 3: a second key mv in [A]"},
        {"the first of two repeats", "[A]\nk=1\nk=2\n[A]\n", "line 3: a second key k in [A]"},
    };
    // repeat() must match exactly, and repeats() must be true just when a report is expected.
    // Repeats never count as damage for damaged().
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IniFile ini = IniFile::parse(c.text);
        EXPECT_EQ(ini.repeat(), c.repeat);
        EXPECT_EQ(ini.repeats(), *c.repeat != 0);
        EXPECT_FALSE(ini.damaged()) << ini.damage();
    }
}

// Each test gets a new temporary folder; `path` names `atg.ini` inside it, and the file does not
// exist until a test writes it.
class IniFileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("atg.ini");

    // Returns the file's raw bytes, so tests can compare exact serialized text, including line
    // order and spelling.
    std::string content() const {
        std::string text;
        // A missing file reads as empty.
        (void)platform::readFile(path, text);
        // The result of readFile is ignored, so a missing file gives an empty string.
        return text;
    }
};

// A missing file behaves as an empty one. Deleting from it succeeds, but no file is created by the
// delete.
TEST_F(IniFileTest, MissingFileReadsEmptyAndDeletesCreateNothing) {
    EXPECT_EQ(platform::iniRead(path, "A", "k"), "");
    EXPECT_TRUE(platform::iniLoad(path).sectionNames().empty());
    EXPECT_TRUE(platform::iniDeleteKey(path, "A", "k"));
    EXPECT_TRUE(platform::iniDeleteSection(path, "A"));
    EXPECT_FALSE(platform::exists(path));
}

// Each iniWrite is a separate read-modify-write of the file on disk.
TEST_F(IniFileTest, WriteReadDelete) {
    ASSERT_TRUE(platform::iniWrite(path, "ATGList", "count", "1"));
    ASSERT_TRUE(platform::iniWrite(path, "ATGList", "ATGName_0", "grp"));
    ASSERT_TRUE(platform::iniWrite(path, "grp", "count", "0"));
    // This write matches the existing ATGList/count without regard to letter case, so it changes
    // the value and keeps the stored spelling `count`.
    ASSERT_TRUE(platform::iniWrite(path, "atglist", "COUNT", "2"));
    EXPECT_EQ(content(), "[ATGList]\ncount=2\nATGName_0=grp\n[grp]\ncount=0\n");
    EXPECT_EQ(platform::iniRead(path, "ATGLIST", "atgname_0"), "grp");

    // After the key is deleted, a read of it falls back to the empty string.
    ASSERT_TRUE(platform::iniDeleteKey(path, "ATGList", "ATGName_0"));
    EXPECT_EQ(platform::iniRead(path, "ATGList", "ATGName_0"), "");
    // `GRP` removes the section stored as `[grp]`, with its keys.
    ASSERT_TRUE(platform::iniDeleteSection(path, "GRP"));
    EXPECT_EQ(content(), "[ATGList]\ncount=2\n");

    // Values are stored as given; blanks around them are dropped when read.
    ASSERT_TRUE(platform::iniWrite(path, "x", "pair_0", "MV1 RV1"));
    // The blank inside the value is kept; only blanks at the ends would be trimmed.
    EXPECT_EQ(platform::iniRead(path, "x", "pair_0"), "MV1 RV1");

    // The lock sidecar stays; no temporary file is left beside the data.
    EXPECT_TRUE(platform::exists(path + ".lock"));
    // The folder holds only what the writes left behind, so its entry count is checked.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    // Two entries: the data file and its `.lock` sidecar.
    EXPECT_EQ(entries, 2);
}

// The file first holds one valid key, so any refused call that changed it would show in the
// comparison at the end.
TEST_F(IniFileTest, RefusedWritesChangeNothing) {
    ASSERT_TRUE(platform::iniWrite(path, "A", "k", "v"));
    const std::string before = content();
    struct Refused {
        std::string section, key, value;
    };
    const Refused cases[] = {
        {"A", "k", "two\nlines"}, {"A", "k", "cr\r"}, {"A", "k", std::string("n\0l", 3)},
        {"A]", "k", "v"},         {"A", "k=x", "v"},  {"", "k", "v"},
        {"A", "", "v"},           {"A", " k", "v"},   {"[A", "k", "v"},
    };
    // Each bad value, section or key makes the whole write return false before anything is
    // written.
    for (const Refused& c : cases)
        EXPECT_FALSE(platform::iniWrite(path, c.section, c.key, c.value));
    EXPECT_FALSE(platform::iniDeleteKey(path, "A", "k=x"));
    EXPECT_FALSE(platform::iniDeleteSection(path, "A]"));
    // The file is unchanged byte for byte after every refused call.
    EXPECT_EQ(content(), before);
}

// `path` is made a folder before any write takes place.
TEST_F(IniFileTest, UnreadableFileIsNotReplaced) {
    // A folder where the file should be: the write fails instead of clobbering.
    ASSERT_TRUE(platform::makeDirectory(path));
    EXPECT_FALSE(platform::iniWrite(path, "A", "k", "v"));
    EXPECT_TRUE(platform::isDirectory(path));
}

// A work file is a regular file of its own or missing. Anything else, and
// damaged text, is refused by the strict reader and never rewritten.
TEST_F(IniFileTest, StrictReadRefusesWhatIsNoWholeRegularFile) {
    // `target` is a regular file outside the data path; the cases that place a link at `path`
    // point the link here, so a write through the link would show as changed text.
    const std::string target = dir.file("elsewhere");
    ASSERT_TRUE(platform::writeFileAtomic(target, "[A]\nk=target\n"));
    const std::string whole = "[A]\nk=v\n";
    // `plant` builds the case's object at `path`; `problem` is the expected prefix of the strict
    // reader's report.
    const struct {
        const char* what;
        std::function<void()> plant;  // makes `path` what the case says
        const char* problem;          // "" for a file that reads
    } cases[] = {
        {"missing", [] {}, ""},
        {"regular", [&] { ASSERT_TRUE(platform::writeFileAtomic(path, whole)); }, ""},
        {"link to a regular file", [&] { std::filesystem::create_symlink(target, path); },
         "not a regular file"},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
        {"folder", [&] { ASSERT_TRUE(platform::makeDirectory(path)); }, "not a regular file"},
        {"link to an endless device", [&] { std::filesystem::create_symlink("/dev/zero", path); },
         "not a regular file"},
        {"oversized",
         [&] {
             ASSERT_TRUE(platform::writeFileAtomic(path, whole));
             // The file is padded with zero bytes to one byte over MAX_INI_FILE, so only the size
             // check can refuse it.
             std::filesystem::resize_file(path, platform::MAX_INI_FILE + 1);
         },
         "larger than the work-file bound"},
        {"cut short", [&] { ASSERT_TRUE(platform::writeFileAtomic(path, "[A]\nk=v\n[B]\nj")); },
         "damaged, line 4: no line end"},
        {"stray line", [&] { ASSERT_TRUE(platform::writeFileAtomic(path, "[A]\nstray\n")); },
         "damaged, line 2: neither"},
    };
    // remove_all removes the previous case's object at `path`, and only the link itself when that
    // object is a link, so each case starts from a missing file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path);
        c.plant();
        const std::string before = testsupport::readText(target);
        IniFile ini;
        std::string problem;
        // The strict read succeeds only for a missing file or a whole regular file; each refusal
        // is reported by its kind of object or by a `damaged, ` prefix with the line.
        const bool read = platform::iniLoadChecked(path, ini, problem);
        EXPECT_EQ(read, *c.problem == 0);
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
        // A refused file is left exactly as it is; a link's target is never written.
        std::error_code ec;
        // The object's type is recorded before the write, to check that a refused write leaves it
        // the same kind of object.
        const auto kind = std::filesystem::symlink_status(path, ec).type();
        platform::IniRefusal refusal;
        // The write succeeds exactly when the strict read does. In the missing case it creates the
        // file, which is why a regular file is expected afterwards.
        EXPECT_EQ(platform::iniWrite(path, "A", "k", "new", &refusal), read);
        // The rewrite says why it refused, as the strict reader does.
        EXPECT_EQ(refusal.fileProblem, problem);
        EXPECT_EQ(refusal.lockProblem, "");
        EXPECT_EQ(std::filesystem::symlink_status(path, ec).type(),
                  read ? std::filesystem::file_type::regular : kind);
        EXPECT_EQ(testsupport::readText(target), before);
        if (read) {
            EXPECT_EQ(platform::iniRead(path, "A", "k"), "new");
        }
    }
}

// Repeats are damage only where the reader asks so: the file is then neither
// read nor rewritten; otherwise the first is read and a rewrite keeps both.
TEST_F(IniFileTest, RepeatsRefuseTheFileOnlyWhereAsked) {
    // The text holds section [A] twice, which counts as a repeat, not as damage.
    const std::string text = "[A]\nk=1\n[A]\nk=2\n";
    // `rewrite` adds B/j=3 in one batch, with no refusal report, under the given handling of
    // repeats.
    const auto rewrite = [this](platform::IniRepeats repeats) {
        return platform::iniUpdate(
            path, nullptr, [](IniFile& ini) { return ini.set("B", "j", "3"); }, repeats);
    };
    ASSERT_TRUE(platform::writeFileAtomic(path, text));
    IniFile ini;
    std::string problem;
    // Under Damage, the repeat becomes a problem, in the strict reader's form `damaged, ` followed
    // by the repeat report.
    EXPECT_FALSE(platform::iniLoadChecked(path, ini, problem, platform::IniRepeats::Damage));
    EXPECT_EQ(problem, "damaged, line 3: a second section [A]");
    platform::IniRefusal refusal;
    // Even a batch that changes nothing is refused under Damage, with the same problem text.
    EXPECT_FALSE(platform::iniUpdate(
        path, &refusal, [](IniFile&) { return true; }, platform::IniRepeats::Damage));
    EXPECT_EQ(refusal.fileProblem, problem);
    EXPECT_FALSE(rewrite(platform::IniRepeats::Damage));
    EXPECT_EQ(content(), text);

    // Without a repeats argument, the file reads and the first [A] gives k=1.
    ASSERT_TRUE(platform::iniLoadChecked(path, ini, problem));
    EXPECT_EQ(ini.get("A", "k"), "1");
    // Under FirstWins, the rewrite keeps both [A] sections as they were and appends [B].
    EXPECT_TRUE(rewrite(platform::IniRepeats::FirstWins));
    EXPECT_EQ(content(), text + "[B]\nj=3\n");
}

// The lock sidecar is a link to another file, so the write must refuse before any data is written.
TEST_F(IniFileTest, LockFileThatIsNoRegularFileOfItsOwnRefusesTheWrite) {
    const std::string target = dir.file("elsewhere");
    ASSERT_TRUE(platform::writeFileAtomic(target, "kept"));
    std::filesystem::create_symlink(target, path + ".lock");
    platform::IniRefusal refusal;
    EXPECT_FALSE(platform::iniWrite(path, "A", "k", "v", &refusal));
    EXPECT_EQ(refusal.lockProblem, "its lock file is not a regular file");
    // Neither the data file nor the link's target is touched.
    EXPECT_FALSE(platform::exists(path));
    EXPECT_EQ(testsupport::readText(target), "kept");

    // The same check with a FIFO as the lock file, this time through a delete.
    std::filesystem::remove(path + ".lock");
    ASSERT_EQ(::mkfifo((path + ".lock").c_str(), 0600), 0);
    EXPECT_FALSE(platform::iniDeleteSection(path, "A", &refusal)) << "a FIFO is no lock file";
    EXPECT_EQ(refusal.lockProblem, "its lock file is not a regular file");
    // The problem is reported for the lock only; the data file is not reported on.
    EXPECT_EQ(refusal.fileProblem, "");
}

// A batch of changes lands as a single rewrite when the change function returns true.
TEST_F(IniFileTest, UpdateLandsWholeOrNotAtAll) {
    ASSERT_TRUE(platform::iniWrite(path, "A", "k", "0"));
    EXPECT_TRUE(platform::iniUpdate(path, [](IniFile& ini) {
        EXPECT_TRUE(ini.set("A", "k", "1"));
        EXPECT_TRUE(ini.set("B", "j", "2"));
        return true;
    }));
    EXPECT_EQ(content(), "[A]\nk=1\n[B]\nj=2\n");
    const std::string before = content();

    // A batch the change abandons is no refusal of the file.
    platform::IniRefusal refusal{"stale", "stale"};
    // The change returns false, which abandons the batch. This is not a refusal of the file or its
    // lock, so both fields come back empty.
    EXPECT_FALSE(platform::iniUpdate(path, &refusal, [](IniFile& ini) {
        EXPECT_TRUE(ini.set("A", "k", "changed"));
        return false;
    }));
    EXPECT_EQ(refusal.fileProblem, "");
    EXPECT_EQ(refusal.lockProblem, "");
    // The function returns true, but one refused set() abandons the whole batch, including the
    // accepted change before it.
    EXPECT_FALSE(platform::iniUpdate(path, [](IniFile& ini) {
        EXPECT_TRUE(ini.set("A", "k", "changed"));
        EXPECT_FALSE(ini.set("A", "bad=key", "x"));  // one refused change abandons the batch
        return true;
    }));
    // Neither abandoned batch reached the file.
    EXPECT_EQ(content(), before);
}

// The test itself holds the sidecar lock, so the writer thread must block on it.
TEST_F(IniFileTest, WriteWaitsForTheLockHolder) {
    platform::FileLock held;
    ASSERT_TRUE(held.lock(path + ".lock"));
    // `done` is written by the writer thread and read only after join(), which orders the two.
    bool done = false;
    std::thread writer([&] { done = platform::iniWrite(path, "A", "k", "v"); });
    // The writer cannot finish while the lock is held.
    for (int i = 0; i < 20 && !platform::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // After up to 20 polls of 5 ms each, the data file must still be missing while the lock is
    // held.
    EXPECT_FALSE(platform::exists(path));
    // Releasing the lock lets the blocked writer finish.
    held.unlock();
    writer.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(platform::iniRead(path, "A", "k"), "v");
}

// Three separate processes write 100 keys each, two of them into the same section. A write lost to
// a race would show as a missing key or a wrong count.
TEST_F(IniFileTest, ConcurrentWriterProcessesLoseNothing) {
    const int perWriter = 100;
    struct Writer {
        std::string section, prefix;
    };
    const Writer writers[] = {{"Shared", "a"}, {"Shared", "b"}, {"Other", "c"}};
    std::vector<platform::ProcessResult> results(3);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 3; ++i) {
        // Each thread starts one process and fills only its own `results` slot, so the three
        // processes run at the same time.
        threads.emplace_back([&, i] {
            results[i] =
                platform::runProcess({testProgram("platform_ini_writer"), path, writers[i].section,
                                      writers[i].prefix, std::to_string(perWriter)});
        });
    }
    for (std::thread& t : threads) t.join();
    for (const platform::ProcessResult& r : results) {
        // `status` means something only if the process started; its output is printed if it
        // failed.
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.status, 0) << r.output;
    }
    const IniFile ini = platform::iniLoad(path);
    // Both writers of `Shared` must be fully present: 200 keys there and 100 in `Other`.
    EXPECT_EQ(ini.sectionKeys("Shared").size(), 2u * perWriter);
    EXPECT_EQ(ini.sectionKeys("Other").size(), static_cast<std::size_t>(perWriter));
    for (const Writer& w : writers) {
        // Every key `prefix_i` must hold `value_prefix_i`, so any lost key or mixed-up value fails
        // this check.
        for (int i = 0; i < perWriter; ++i) {
            const std::string key = w.prefix + "_" + std::to_string(i);
            EXPECT_EQ(ini.get(w.section, key), "value_" + key);
        }
    }
}

}  // namespace
