// prereverse.ini, the pre-reverse's record of the pairs it takes out of an AT
// group: keyed by array and group, read by the strict work-file reader once
// per run, and the records that steer nothing or cannot be trusted.
#include <filesystem>

#include "failover/frame_fixture.h"
#include "frame/utils.h"
#include "maintenance/reverseReplication.h"
#include "platform/fs.h"
#include "work_file_damage.h"

namespace {

const char* const kRecord =
    "[ArrA G3]\nArray=ArrA\nGroup=G3\nPattern=3\nJournal=0\ngone_a1=b1\npair_a2=b2\n";

class RemovalRecord : public frametest::FrameTest {
protected:
    void SetUp() override {
        frametest::FrameTest::SetUp();
        resetGroupRemovalRun();
    }
    void TearDown() override {
        resetGroupRemovalRun();
        frametest::FrameTest::TearDown();
    }
    std::string path() const { return platform::joinPath(getLogDir(), "prereverse.ini"); }
    std::string fileText() const {
        std::string text;
        (void)platform::readFile(path(), text);
        return text;
    }
    // The lookup of a fresh run.
    int find(const std::string& array, const std::string& mv) {
        resetGroupRemovalRun();
        removal = GroupRemoval{};
        return findGroupRemoval(array, mv, removal);
    }
    GroupRemoval removal;
};

TEST_F(RemovalRecord, KeptPerArrayAndGroupUntilTheGroupIsDeleted) {
    ASSERT_TRUE(recordGroupRemoval({"ArrA", "G3", 3, false, false, "b1"}, "a1"));
    groupPairUnpaired("ArrA", "G3", "a1");
    ASSERT_TRUE(recordGroupRemoval({"ArrA", "G3", 3, false, false, "b2"}, "a2"));
    // The same group name on another array is another record.
    ASSERT_TRUE(recordGroupRemoval({"ArrB", "G3", 5, true, false, "y2"}, "a2"));
    EXPECT_EQ(fileText(),
              std::string(kRecord) +
                  "[ArrB G3]\nArray=ArrB\nGroup=G3\nPattern=5\nJournal=1\npair_a2=y2\n");
    EXPECT_EQ(find("ArrA", "a2"), REMOVAL_FOUND);
    EXPECT_EQ(removal.group, "G3");
    EXPECT_EQ(removal.rv, "b2");
    EXPECT_EQ(removal.pattern, 3);
    EXPECT_FALSE(removal.deleting);
    EXPECT_EQ(find("ArrB", "a2"), REMOVAL_FOUND);
    EXPECT_EQ(removal.rv, "y2");
    EXPECT_TRUE(removal.journal);
    EXPECT_EQ(find("ArrC", "a2"), REMOVAL_NONE);

    // The delete is marked before it runs; a pair still to unpair keeps the section.
    ASSERT_TRUE(groupDeleting("ArrA", "G3"));
    EXPECT_EQ(find("ArrA", "a1"), REMOVAL_FOUND);
    EXPECT_TRUE(removal.deleting);
    groupRemovalDone("ArrA", "G3");
    EXPECT_EQ(find("ArrA", "a1"), REMOVAL_NONE);
    EXPECT_EQ(find("ArrA", "a2"), REMOVAL_FOUND);
    pairRemovalDone("ArrA", "G3", "a2");
    EXPECT_EQ(fileText(), "[ArrB G3]\nArray=ArrB\nGroup=G3\nPattern=5\nJournal=1\npair_a2=y2\n");
}

TEST_F(RemovalRecord, RecordsThatCannotBeTrusted) {
    struct Case {
        const char* what;
        const char* text;
        int expected;
    } cases[] = {
        {"the previous version's", "[G3]\nPattern=3\nJournal=0\npair_a2=b2\n", REMOVAL_DAMAGED},
        {"no pattern", "[ArrA G3]\nArray=ArrA\nGroup=G3\nJournal=0\npair_a2=b2\n", REMOVAL_DAMAGED},
        {"a journal flag other than 0 or 1",
         "[ArrA G3]\nArray=ArrA\nGroup=G3\nPattern=3\nJournal=2\npair_a2=b2\n", REMOVAL_DAMAGED},
        {"a deleting mark other than 1",
         "[ArrA G3]\nArray=ArrA\nGroup=G3\nPattern=3\nJournal=0\nDeleting=0\npair_a2=b2\n",
         REMOVAL_DAMAGED},
        {"a section name that is not its keys'",
         "[ArrA G4]\nArray=ArrA\nGroup=G3\nPattern=3\nJournal=0\npair_a2=b2\n", REMOVAL_DAMAGED},
        {"another array's only",
         "[ArrB G3]\nArray=ArrB\nGroup=G3\nPattern=3\nJournal=0\npair_a2=b2\n", REMOVAL_NONE},
        // A name and keys that disagree: either may be the wrong one.
        {"its name, another array in its keys",
         "[ArrA G3]\nArray=ArrB\nGroup=G3\nPattern=3\nJournal=0\npair_a2=b2\n", REMOVAL_DAMAGED},
        {"another array's name, this array in its keys",
         "[ArrB G3]\nArray=ArrA\nGroup=G3\nPattern=3\nJournal=0\npair_a2=b2\n", REMOVAL_DAMAGED},
        {"its name in other letter case",
         "[arra G3]\nArray=ArrA\nGroup=G3\nPattern=3\nJournal=0\npair_a2=b2\n", REMOVAL_DAMAGED},
        {"disagreeing keys of another pair only",
         "[ArrA G3]\nArray=ArrB\nGroup=G3\nPattern=3\nJournal=0\npair_a9=b9\n", REMOVAL_NONE},
        // A name held twice: which record holds is unknown, wherever it stands.
        {"its section twice",
         "[ArrA G3]\nArray=ArrA\nGroup=G3\nPattern=3\nJournal=0\npair_a1=b1\n"
         "[ArrA G3]\nArray=ArrA\nGroup=G3\nPattern=3\nJournal=0\npair_a2=b2\n",
         REMOVAL_DAMAGED},
        {"its pair twice",
         "[ArrA G3]\nArray=ArrA\nGroup=G3\nPattern=3\nJournal=0\npair_a2=b2\npair_a2=b9\n",
         REMOVAL_DAMAGED},
        {"another array's section twice",
         "[ArrB G9]\nArray=ArrB\nGroup=G9\nPattern=3\nJournal=0\npair_y1=z1\n"
         "[ArrB G9]\nArray=ArrB\nGroup=G9\nPattern=3\nJournal=0\npair_y2=z2\n",
         REMOVAL_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(platform::writeFileAtomic(path(), c.text));
        EXPECT_EQ(find("ArrA", "a2"), c.expected);
        EXPECT_EQ(fileText(), c.text);
    }
    // A file holding a name twice is refused for any device, and never rewritten.
    const char* const repeated = cases[12].text;
    ASSERT_TRUE(platform::writeFileAtomic(path(), repeated));
    EXPECT_EQ(find("ArrA", "x9"), REMOVAL_DAMAGED);
    EXPECT_NE(traceText().find("prereverse.ini cannot be used: damaged, line 7: a second section "
                               "[ArrB G9]"),
              std::string::npos);
    EXPECT_FALSE(recordGroupRemoval({"ArrA", "G3", 3, false, false, "b3"}, "a3"));
    EXPECT_EQ(fileText(), repeated);
}

// Every way the file is refused reads as damage for any device looked up,
// and a refused file is never rewritten.
TEST_F(RemovalRecord, StrictReaderOfTheFile) {
    const std::string target = testsupport::linkTarget(path());
    const std::vector<testsupport::WorkFileCase> cases = testsupport::withWorkFileDamages(
        {{"whole", testsupport::plantText(path(), kRecord), true}}, path(), kRecord);
    for (const testsupport::WorkFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path());
        std::filesystem::remove_all(target);
        c.plant();
        const auto kind = std::filesystem::symlink_status(path()).type();
        EXPECT_EQ(find("ArrA", "a2"), c.loads ? REMOVAL_FOUND : REMOVAL_DAMAGED);
        EXPECT_EQ(find("ArrA", "x9"), c.loads ? REMOVAL_NONE : REMOVAL_DAMAGED);
        if (!c.loads) {
            EXPECT_NE(traceText().find("prereverse.ini cannot be used: "), std::string::npos);
            EXPECT_FALSE(recordGroupRemoval({"ArrA", "G3", 3, false, false, "b3"}, "a3"));
            EXPECT_FALSE(groupDeleting("ArrA", "G3"));
            EXPECT_EQ(std::filesystem::symlink_status(path()).type(), kind);
            if (kind == std::filesystem::file_type::symlink)
                testsupport::expectWholeKept(path(), target, kRecord);
        }
    }
}

}  // namespace
