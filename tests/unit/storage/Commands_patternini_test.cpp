// Chain store pattern.ini: recording a pattern-2 chain, reading it back
// whole or not at all, and the cases that record nothing.
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "storage_fixture.h"
#include "work_file_damage.h"

namespace {

// 24-character names: with four-digit LDNs the identifiers are 30 characters.
const std::string kPV = "pv_name_of_24_characters";
const std::string kL2 = "l2_name_of_24_characters";
const std::string kL3 = "l3_name_of_24_characters";
const std::string kL4 = "l4_name_of_24_characters";

class PatternIniTest : public storage2test::Storage2Test {
protected:
    std::string path() const { return workFile("pattern.ini"); }
    std::string fileText() const {
        std::string text;
        // A missing file reads as empty.
        (void)platform::readFile(path(), text);
        return text;
    }
    // PV and its local RV on array A, the remote RV and its local RV on B.
    void cascade(uint32_t l4Ldn = 0xd4d4) {
        lib.volume(kPV, 'A', 0xa1a1);
        lib.volume(kL2, 'A', 0xb2b2);
        lib.volume(kL3, 'B', 0xc3c3);
        lib.volume(kL4, 'B', l4Ldn);
        lib.pair(kPV, kL2);
        lib.pair(kL2, kL3);
        lib.pair(kL3, kL4);
    }
};

TEST_F(PatternIniTest, ChainOfThirtyCharacterIdentifiersRoundTrips) {
    cascade();
    ASSERT_EQ(saveLDinfo(kL3), 0);
    const platform::IniFile ini = platform::iniLoad(path());
    EXPECT_EQ(ini.get(kL3, "LD1"), "(a1a1)" + kPV);
    EXPECT_EQ(ini.get(kL3, "LD1").size(), 30u);
    EXPECT_EQ(ini.get(kL3, "LD4"), "(d4d4)" + kL4);

    LDInfo first;
    ASSERT_EQ(loadLDinfo(first, kL3), 0);
    const std::pair<std::string, std::string> want[] = {
        {"a1a1", kPV}, {"b2b2", kL2}, {"c3c3", kL3}, {"d4d4", kL4}};
    const LDInfo* link = &first;
    for (const auto& w : want) {
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->LDN, w.first);
        EXPECT_EQ(link->LDName, w.second);
        link = link->RVInfo.get();
    }
    EXPECT_EQ(link, nullptr);  // exactly four records
}

TEST_F(PatternIniTest, SavingTwiceLeavesOneSectionWithTheNewerChain) {
    cascade(0xd4d4);
    ASSERT_EQ(saveLDinfo(kL3), 0);
    lib.volumes[kL4].ldn = 0x00e5;
    ASSERT_EQ(saveLDinfo(kL3), 0);
    const std::string text = fileText();
    const std::string title = "[" + kL3 + "]";
    EXPECT_EQ(text.find(title), text.rfind(title));
    EXPECT_EQ(platform::iniRead(path(), kL3, "LD4"), "(00e5)" + kL4);
    EXPECT_EQ(platform::iniLoad(path()).sectionKeys(kL3).size(), 4u);
}

TEST_F(PatternIniTest, ChainIsWrittenBeforeItsPairLeavesTheGroupStore) {
    cascade();
    const std::string atg = workFile("atg.ini");
    EXPECT_TRUE(platform::writeFileAtomic(
        atg, "[ATGList]\ncount=1\nATGName_0=g\n[g]\ncount=2\npair_0=" + kL2 + " " + kL3 +
                 "\npair_1=m9 r9\n"));
    ASSERT_EQ(saveLDinfo(kL3), 0);
    EXPECT_EQ(platform::iniRead(atg, "g", "count"), "1");
    EXPECT_EQ(platform::iniRead(atg, "g", "pair_0"), "m9 r9");

    // With a store that cannot be read, the save fails but the chain is kept.
    EXPECT_TRUE(platform::removeFile(path()));
    EXPECT_TRUE(platform::writeFileAtomic(atg, "[ATGList]\ncount=x\n"));
    EXPECT_EQ(saveLDinfo(kL3), 1);
    EXPECT_EQ(platform::iniRead(path(), kL3, "LD3"), "(c3c3)" + kL3);
}

TEST_F(PatternIniTest, DeviceOutsideAPatternTwoChainRecordsNothing) {
    struct Case {
        const char* what;
        void (*build)(storagefake::FakeLibrary&);
        const char* device;
    };
    const Case cases[] = {
        {"pattern 1",
         [](storagefake::FakeLibrary& l) {
             l.volume("p", 'A', 1);
             l.volume("r", 'B', 2);
             l.pair("p", "r");
         },
         "r"},
        {"top volume managed by another server",
         [](storagefake::FakeLibrary& l) {
             l.volume("r", 'B', 2);
             l.pair("p", "r");
             l.outside.push_back("p");
         },
         "r"},
    };
    EXPECT_TRUE(platform::writeFileAtomic(path(), "[other]\nLD1=(0001)a\n"));
    const std::string before = fileText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lib = storagefake::FakeLibrary();
        c.build(lib);
        EXPECT_EQ(saveLDinfo(c.device), 2);
        EXPECT_EQ(fileText(), before);
    }
}

TEST_F(PatternIniTest, PartialOrDamagedSectionFailsAndLeavesTheRecordAlone) {
    const std::string three = "LD1=(0001)p\nLD2=(0002)l2\nLD3=(0003)l3\n";
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"LD1 to LD3 only", "[dev]\n" + three},
        {"LD4 empty", "[dev]\n" + three + "LD4=\n"},
        {"value without parentheses", "[dev]\nLD1=(0001)p\nLD2=0002l2\nLD3=(0003)l3\nLD4=(4)l4\n"},
        {"no section", "[other]\n" + three + "LD4=(0004)l4\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(platform::writeFileAtomic(path(), c.content));
        LDInfo first;
        first.LDN = "00ff";
        first.LDName = "mine";
        first.RVInfo = std::make_unique<LDInfo>();
        first.RVInfo->LDName = "next";
        EXPECT_EQ(loadLDinfo(first, "dev"), 1);
        EXPECT_EQ(first.LDN, "00ff");
        EXPECT_EQ(first.LDName, "mine");
        ASSERT_NE(first.RVInfo, nullptr);
        EXPECT_EQ(first.RVInfo->LDName, "next");
        EXPECT_EQ(first.RVInfo->RVInfo, nullptr);
    }
}

// Another process replaces the file (by a rename) with one of the same size
// and modification time: the next lookup reads the new chain.
TEST_F(PatternIniTest, ReplacedFileOfTheSameSizeAndTimeIsReadAgain) {
    const std::string before = "[dev]\nLD1=(0001)pa\nLD2=(0002)la\nLD3=(0003)ra\nLD4=(0004)xa\n";
    const std::string after = "[dev]\nLD1=(0001)pb\nLD2=(0002)lb\nLD3=(0003)rb\nLD4=(0004)xb\n";
    ASSERT_EQ(before.size(), after.size());
    ASSERT_TRUE(platform::writeFileAtomic(path(), before));
    LDInfo first;
    ASSERT_EQ(loadLDinfo(first, "dev"), 0);
    EXPECT_EQ(first.LDName, "pa");

    const long long mtime = platform::modificationTime(path());
    ASSERT_TRUE(platform::writeFileAtomic(path(), after));
    ASSERT_TRUE(platform::setModificationTime(path(), mtime));
    ASSERT_EQ(platform::fileSize(path()), static_cast<long long>(before.size()));

    LDInfo again;
    ASSERT_EQ(loadLDinfo(again, "dev"), 0);
    EXPECT_EQ(again.LDName, "pb");
    ASSERT_NE(again.RVInfo, nullptr);
    EXPECT_EQ(again.RVInfo->LDName, "lb");
}

// A file that is no whole INI text of its own holds no chain, not even one
// whose four keys read whole; a byte order mark in front is no damage.
TEST_F(PatternIniTest, FileThatCannotBeReadWholeHoldsNoChain) {
    const std::string whole = "[dev]\nLD1=(0001)p\nLD2=(0002)l2\nLD3=(0003)l3\nLD4=(0004)l4\n";
    const std::string target = workFile("elsewhere.ini");
    ASSERT_TRUE(platform::writeFileAtomic(target, whole));
    const auto text = [this](const std::string& content) {
        return testsupport::plantText(path(), content);
    };
    // Every other way a work file is damaged comes from the shared list; a
    // link's target is the shared one.
    const std::vector<testsupport::WorkFileCase> cases = testsupport::withWorkFileDamages(
        {
            {"whole", text(whole), true},
            {"byte order mark in front", text("\xEF\xBB\xBF" + whole), true},
            {"last level cut inside its value",
             text("[dev]\nLD1=(0001)p\nLD2=(0002)l2\nLD3=(0003)l3\nLD4=(0004)l"), false},
            {"another section cut short", text(whole + "[c9]\nLD1=(00"), false},
            {"stray line", text(whole + "garbage\n"), false},
        },
        path(), whole);
    for (const testsupport::WorkFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path());
        LDInfo none;
        // Read while missing, so no earlier case's reading is taken up again.
        EXPECT_EQ(loadLDinfo(none, "dev"), 1);
        c.plant();
        const auto kind = std::filesystem::symlink_status(path()).type();
        LDInfo first;
        first.LDName = "mine";
        EXPECT_EQ(loadLDinfo(first, "dev"), c.loads ? 0 : 1);
        EXPECT_EQ(first.LDName, c.loads ? "p" : "mine");
        EXPECT_EQ(first.RVInfo != nullptr, c.loads);
        // A refused file is never rewritten, nor what a link points to.
        EXPECT_EQ(clearLDinfo("other"), c.loads ? 0 : 1);
        EXPECT_EQ(std::filesystem::symlink_status(path()).type(), kind);
        testsupport::expectWholeKept(path(), target, whole);
    }
}

TEST_F(PatternIniTest, ClearDeletesOnlyThatSection) {
    EXPECT_TRUE(platform::writeFileAtomic(path(), "[a]\nLD1=(0001)a\n[b]\nLD1=(0002)b\n"));
    EXPECT_EQ(clearLDinfo("A"), 0);  // section names ignore letter case
    const platform::IniFile ini = platform::iniLoad(path());
    EXPECT_FALSE(ini.hasSection("a"));
    EXPECT_TRUE(ini.hasSection("b"));
    EXPECT_EQ(clearLDinfo(""), 1);
    EXPECT_EQ(clearLDinfo("x]y"), 1);
}

TEST_F(PatternIniTest, SingleLevelWriterChecksItsArguments) {
    LDTreeInfo node;
    node.LDN = "0012";
    node.LDName = "vol";
    EXPECT_EQ(saveLDinfotoini(2, "dev", node, path()), 0);
    EXPECT_EQ(platform::iniRead(path(), "dev", "LD2"), "(0012)vol");
    EXPECT_EQ(saveLDinfotoini(0, "dev", node, path()), 1);
    EXPECT_EQ(saveLDinfotoini(1, "", node, path()), 1);
    EXPECT_EQ(saveLDinfotoini(1, "dev", node, ""), 1);
    node.LDN.clear();
    EXPECT_EQ(saveLDinfotoini(1, "dev", node, path()), 1);
}

}  // namespace
