// syncmode.ini, the former copy mode of a cascade's remote pair: the record
// keyed by array and MV, read by the strict work-file reader, and the records
// that steer nothing (another array's, another RV's, the previous version's).
#include <filesystem>

#include "failover/frame_fixture.h"
#include "frame/utils.h"
#include "maintenance/SyncOnce.h"
#include "platform/fs.h"
#include "work_file_damage.h"

namespace {

// The exact text a save writes for ArrA, c2 and c3 in semi mode: a section named by array and MV,
// whose keys repeat both and add the RV and the mode.
const char* const kRecord = "[ArrA c2]\nArray=ArrA\nMV=c2\nRV=c3\nCopyMode=semi\n";

class SyncModeRecord : public frametest::FrameTest {
protected:
    std::string path() const { return platform::joinPath(getLogDir(), "syncmode.ini"); }
    // Returns whatever readFile left in text; its status is ignored.
    std::string fileText() const {
        std::string text;
        (void)platform::readFile(path(), text);
        return text;
    }
    // Resets mode before each load, so a mode from an earlier call never passes for this one's.
    int load(const std::string& array, const std::string& mv, const std::string& rv) {
        mode = PairCopyControl::Background;
        return loadFormerCopyMode(array, mv, rv, mode);
    }
    PairCopyControl mode = PairCopyControl::Background;
};

// Two saves append two sections in the order saved, SemiSync written as semi and Sync as sync.
// Each load finds only its own array's section, and clearing ArrB removes exactly that section,
// leaving kRecord.
TEST_F(SyncModeRecord, SavedPerArrayAndMVAndCleared) {
    ASSERT_TRUE(saveFormerCopyMode("ArrA", "c2", "c3", PairCopyControl::SemiSync));
    ASSERT_TRUE(saveFormerCopyMode("ArrB", "c2", "c3", PairCopyControl::Sync));
    EXPECT_EQ(fileText(),
              std::string(kRecord) + "[ArrB c2]\nArray=ArrB\nMV=c2\nRV=c3\nCopyMode=sync\n");
    EXPECT_EQ(load("ArrA", "c2", "c3"), FORMER_MODE_FOUND);
    EXPECT_EQ(mode, PairCopyControl::SemiSync);
    EXPECT_EQ(load("ArrB", "c2", "c3"), FORMER_MODE_FOUND);
    EXPECT_EQ(mode, PairCopyControl::Sync);
    EXPECT_EQ(load("ArrC", "c2", "c3"), FORMER_MODE_NONE);
    EXPECT_TRUE(clearFormerCopyMode("ArrB", "c2"));
    EXPECT_EQ(fileText(), kRecord);
}

// A record steers the load only when its name and its Array, MV and RV keys all match, letter case
// included. A record that plainly belongs to another pair gives NONE; one that could be this
// pair's but cannot be read with certainty gives DAMAGED, as does any name held twice, even
// another array's. For example [c2] with RV=c3 may be this pair's record in the previous layout,
// so it is damage, while [c2] with RV=c9 is not.
TEST_F(SyncModeRecord, RecordsThatDoNotApplyOrCannotBeTrusted) {
    struct Case {
        const char* what;
        const char* text;
        int expected;
    } cases[] = {
        {"another array's c2", "[ArrB c2]\nArray=ArrB\nMV=c2\nRV=c3\nCopyMode=sync\n",
         FORMER_MODE_NONE},
        {"c2 with another RV", "[ArrA c2]\nArray=ArrA\nMV=c2\nRV=c9\nCopyMode=sync\n",
         FORMER_MODE_NONE},
        {"the previous version's of another RV", "[c2]\nRV=c9\nCopyMode=sync\n", FORMER_MODE_NONE},
        {"the previous version's of this pair", "[c2]\nRV=c3\nCopyMode=sync\n",
         FORMER_MODE_DAMAGED},
        {"an unknown mode", "[ArrA c2]\nArray=ArrA\nMV=c2\nRV=c3\nCopyMode=fast\n",
         FORMER_MODE_DAMAGED},
        {"no RV", "[ArrA c2]\nArray=ArrA\nMV=c2\nCopyMode=sync\n", FORMER_MODE_DAMAGED},
        {"its name, another array in its keys",
         "[arra c2]\nArray=arra\nMV=c2\nRV=c3\nCopyMode=sync\n", FORMER_MODE_DAMAGED},
        // A name and keys that disagree: either may be the wrong one.
        {"its keys under another array's name",
         "[ArrB c2]\nArray=ArrA\nMV=c2\nRV=c3\nCopyMode=sync\n", FORMER_MODE_DAMAGED},
        {"its keys under another MV's name", "[ArrA c9]\nArray=ArrA\nMV=c2\nRV=c3\nCopyMode=sync\n",
         FORMER_MODE_DAMAGED},
        {"its keys under its name in other letter case",
         "[arra C2]\nArray=ArrA\nMV=c2\nRV=c3\nCopyMode=sync\n", FORMER_MODE_DAMAGED},
        {"another's keys under another's name",
         "[ArrB c9]\nArray=ArrB\nMV=c2\nRV=c3\nCopyMode=sync\n", FORMER_MODE_NONE},
        // A name held twice: which record holds is unknown, wherever it stands.
        {"its section twice",
         "[ArrA c2]\nArray=ArrA\nMV=c2\nRV=c3\nCopyMode=semi\n"
         "[ArrA c2]\nArray=ArrA\nMV=c2\nRV=c3\nCopyMode=sync\n",
         FORMER_MODE_DAMAGED},
        {"its mode twice", "[ArrA c2]\nArray=ArrA\nMV=c2\nRV=c3\nCopyMode=semi\nCopyMode=sync\n",
         FORMER_MODE_DAMAGED},
        {"another array's section twice",
         "[ArrB c2]\nArray=ArrB\nMV=c2\nRV=c3\nCopyMode=sync\n"
         "[ArrB c2]\nArray=ArrB\nMV=c2\nRV=c3\nCopyMode=semi\n",
         FORMER_MODE_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(platform::writeFileAtomic(path(), c.text));
        EXPECT_EQ(load("ArrA", "c2", "c3"), c.expected);
        // A load never changes the file, whatever it returns.
        EXPECT_EQ(fileText(), c.text);
    }
    // A section of this record's name that is another's is never overwritten.
    ASSERT_TRUE(platform::writeFileAtomic(path(), cases[6].text));
    EXPECT_FALSE(saveFormerCopyMode("ArrA", "c2", "c3", PairCopyControl::Sync));
    EXPECT_FALSE(clearFormerCopyMode("ArrA", "c2"));
    EXPECT_EQ(fileText(), cases[6].text);
    // Nor is a file holding a name twice, for any pair.
    ASSERT_TRUE(platform::writeFileAtomic(path(), cases[13].text));
    EXPECT_FALSE(saveFormerCopyMode("ArrA", "c2", "c3", PairCopyControl::Sync));
    EXPECT_FALSE(clearFormerCopyMode("ArrB", "c2"));
    EXPECT_EQ(fileText(), cases[13].text);
    EXPECT_NE(traceText().find("syncmode.ini cannot be used: damaged, line 6: a second section "
                               "[ArrB c2]"),
              std::string::npos);
}

// Every way the file is refused reads as damage, never as "no record", and a
// refused file is neither rewritten nor cleared.
TEST_F(SyncModeRecord, StrictReaderOfTheFile) {
    // Taken before the loop so that, where a case plants a link, both the link and its target are
    // removed before the next case is planted.
    const std::string target = testsupport::linkTarget(path());
    const std::vector<testsupport::WorkFileCase> cases = testsupport::withWorkFileDamages(
        {{"whole", testsupport::plantText(path(), kRecord), true}}, path(), kRecord);
    for (const testsupport::WorkFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path());
        std::filesystem::remove_all(target);
        c.plant();
        // Recorded after planting, so the refused save and clear can be shown not to replace or
        // remove the path.
        const auto kind = std::filesystem::symlink_status(path()).type();
        // Only the whole, undamaged file loads; every damaged plant must read as damage, not as an
        // absent record.
        EXPECT_EQ(load("ArrA", "c2", "c3"), c.loads ? FORMER_MODE_FOUND : FORMER_MODE_DAMAGED);
        if (!c.loads) {
            EXPECT_NE(traceText().find("syncmode.ini cannot be used: "), std::string::npos);
            EXPECT_FALSE(saveFormerCopyMode("ArrA", "c2", "c3", PairCopyControl::Sync));
            EXPECT_FALSE(clearFormerCopyMode("ArrA", "c2"));
            EXPECT_EQ(std::filesystem::symlink_status(path()).type(), kind);
            // For a link, the target must still hold kRecord after the refused writes.
            if (kind == std::filesystem::file_type::symlink)
                testsupport::expectWholeKept(path(), target, kRecord);
        }
    }
}

}  // namespace
