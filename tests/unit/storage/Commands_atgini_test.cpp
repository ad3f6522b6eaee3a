// AT-group store atg.ini: loading, the merge of recorded groups, the removal
// of pairs, the refusal of a damaged file, and two processes writing at once.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "platform/process.h"
#include "storage_fixture.h"
#include "work_file_damage.h"

namespace {

// A stored group: name, pairs as "MV RV", journal volume names (empty: none).
struct StoredGroup {
    std::string name;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string conJbv;
};

// PairCount is set to the list size, the same agreement that stored() checks after a load.
ATGInfo group(const std::string& name, std::vector<std::pair<std::string, std::string>> pairs) {
    ATGInfo g;
    g.ATGName = name;
    for (const auto& p : pairs) {
        PairInfo pair;
        pair.MV = p.first;
        pair.RV = p.second;
        g.ATGPairlist.push_back(pair);
    }
    g.PairCount = static_cast<int>(g.ATGPairlist.size());
    return g;
}

class AtgIniTest : public storage2test::Storage2Test {
protected:
    std::string path() const { return workFile("atg.ini"); }

    // gA: three pairs and a journal; gB: one pair, no journal.
    void writeTwoGroups() {
        EXPECT_TRUE(
            platform::writeFileAtomic(path(),
                                      "[ATGList]\ncount=2\nATGName_0=gA\nATGName_1=gB\n"
                                      "[gA]\nCon_JBVName=jcA\nCon_JNL-BUF=1024\nDis_JBVName=jdA\n"
                                      "Dis_JNL-BUF=2048\ncount=3\npair_0=m1 r1\npair_1=m2 r2\n"
                                      "pair_2=m3 r3\n"
                                      "[gB]\ncount=1\npair_0=m4 r4\n"));
    }
    std::string fileText() const {
        std::string text;
        // A missing file reads as empty.
        (void)platform::readFile(path(), text);
        return text;
    }
    // Loads through LoadATGInfo and checks on the way that ATGCount matches the list, that
    // PairCount matches the pairs and that each pair carries its group's name.
    std::vector<StoredGroup> stored() {
        ArrayInfo info;
        EXPECT_EQ(LoadATGInfo(info), 0);
        EXPECT_EQ(info.ATGCount, static_cast<int>(info.pATGList.size()));
        std::vector<StoredGroup> out;
        for (const ATGInfo& g : info.pATGList) {
            StoredGroup s{g.ATGName, {}, g.JnlInfo.ConJBVName};
            EXPECT_EQ(g.PairCount, static_cast<int>(g.ATGPairlist.size()));
            for (const PairInfo& p : g.ATGPairlist) {
                s.pairs.emplace_back(p.MV, p.RV);
                EXPECT_EQ(p.ATGName, g.ATGName);
            }
            out.push_back(s);
        }
        return out;
    }
};

// Compares by position, so both the order of the groups and the order of their pairs must match.
void expectGroups(const std::vector<StoredGroup>& got, const std::vector<StoredGroup>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].pairs, want[i].pairs);
        EXPECT_EQ(got[i].conJbv, want[i].conJbv);
    }
}

TEST_F(AtgIniTest, FileWithoutListLoadsWithNoGroups) {
    // nullptr stands for no file at all; the other texts lack a usable group list, and all of them
    // load as zero groups.
    const char* const contents[] = {nullptr, "", "[ATGList]\n", "[ATGList]\ncount=0\n",
                                    "[other]\nx=1\n"};
    for (const char* content : contents) {
        SCOPED_TRACE(content ? content : "(no file)");
        EXPECT_TRUE(platform::removeFile(path()));
        if (content) {
            EXPECT_TRUE(platform::writeFileAtomic(path(), content));
        }
        ArrayInfo info;
        EXPECT_EQ(LoadATGInfo(info), 0);
        EXPECT_EQ(info.ATGCount, 0);
        EXPECT_TRUE(info.pATGList.empty());
    }
}

TEST_F(AtgIniTest, RecordedGroupIsMergedByNameBySharedRVOrAppended) {
    struct Case {
        const char* what;
        ATGInfo added;
        std::vector<StoredGroup> want;
        const char* goneSection;
    };
    // The new gA has no journal and no failed query, so its stored journal jcA is replaced by
    // none. gC shares r4 with gB, so it takes gB's place at index 1 and gB's section is removed.
    // gD shares nothing with either group, so it goes to the end.
    const Case cases[] = {
        {"same name: section rewritten, index kept",
         group("gA", {{"m1", "r1"}, {"m9", "r9"}}),
         {{"gA", {{"m1", "r1"}, {"m9", "r9"}}, ""}, {"gB", {{"m4", "r4"}}, ""}},
         nullptr},
        {"shared RV under a new name: replaces the old group in place",
         group("gC", {{"m4", "r4"}, {"m5", "r5"}}),
         {{"gA", {{"m1", "r1"}, {"m2", "r2"}, {"m3", "r3"}}, "jcA"},
          {"gC", {{"m4", "r4"}, {"m5", "r5"}}, ""}},
         "gB"},
        {"unrelated group: appended",
         group("gD", {{"m6", "r6"}}),
         {{"gA", {{"m1", "r1"}, {"m2", "r2"}, {"m3", "r3"}}, "jcA"},
          {"gB", {{"m4", "r4"}}, ""},
          {"gD", {{"m6", "r6"}}, ""}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeTwoGroups();
        ArrayInfo added;
        added.pATGList.push_back(c.added);
        added.ATGCount = 1;
        // Each case starts again from the two-group file written just above.
        ASSERT_EQ(saveATGInfo(added), 0);
        expectGroups(stored(), c.want);
        const platform::IniFile ini = platform::iniLoad(path());
        // The list count follows the merge: 2 after a rewrite or a replacement, and 3 after an
        // append.
        EXPECT_EQ(ini.get("ATGList", "count"), std::to_string(c.want.size()));
        if (c.goneSection) {
            EXPECT_FALSE(ini.hasSection(c.goneSection));
        }
    }
}

TEST_F(AtgIniTest, FailedJournalQueryKeepsTheStoredJournal) {
    writeTwoGroups();
    ArrayInfo added;
    added.pATGList.push_back(group("gA", {{"m1", "r1"}}));
    // With a failed journal query the pairs are replaced but every stored journal key stays, as
    // the next lines check.
    added.pATGList[0].JnlQueryFailed = true;
    ASSERT_EQ(saveATGInfo(added), 0);
    const platform::IniFile ini = platform::iniLoad(path());
    EXPECT_EQ(ini.get("gA", "Con_JBVName"), "jcA");
    EXPECT_EQ(ini.get("gA", "Dis_JNL-BUF"), "2048");
    EXPECT_EQ(ini.get("gA", "count"), "1");

    // A query that answered replaces the journal.
    added.pATGList[0].JnlQueryFailed = false;
    added.pATGList[0].JnlInfo.ConJBVName = "jcNew";
    ASSERT_EQ(saveATGInfo(added), 0);
    EXPECT_EQ(platform::iniRead(path(), "gA", "Con_JBVName"), "jcNew");
    // The new journal has no buffer size, so the old Dis_JNL-BUF is gone and reads as empty.
    EXPECT_EQ(platform::iniRead(path(), "gA", "Dis_JNL-BUF"), "");
}

TEST_F(AtgIniTest, DeletePairRenumbersAndCountsWhatIsLeft) {
    writeTwoGroups();
    // Removing r2 leaves m1/r1 and m3/r3, renumbered as pair_0 and pair_1 with count 2; the
    // journal keys and gB stay untouched.
    ASSERT_EQ(deleteATGPairFromRVName("r2"), 0);
    const platform::IniFile ini = platform::iniLoad(path());
    EXPECT_EQ(ini.get("gA", "count"), "2");
    EXPECT_EQ(ini.get("gA", "pair_0"), "m1 r1");
    EXPECT_EQ(ini.get("gA", "pair_1"), "m3 r3");
    EXPECT_FALSE(ini.has("gA", "pair_2"));
    EXPECT_EQ(ini.get("gA", "Con_JBVName"), "jcA");
    EXPECT_EQ(ini.get("gA", "Con_JNL-BUF"), "1024");
    EXPECT_EQ(ini.get("gA", "Dis_JBVName"), "jdA");
    // gA still has pairs, so the list keeps both groups.
    EXPECT_EQ(ini.get("ATGList", "count"), "2");
    EXPECT_EQ(ini.get("gB", "pair_0"), "m4 r4");
}

TEST_F(AtgIniTest, DeletingAnRVNoGroupHoldsChangesNothing) {
    writeTwoGroups();
    const std::string before = fileText();
    EXPECT_EQ(deleteATGPairFromRVName("nobody"), 0);
    EXPECT_EQ(fileText(), before);
    // An error already recorded for the run makes the same call return 1, while the file still
    // stays unchanged.
    setErrorCode(ERR_VEKRC);  // an earlier failure of the run
    EXPECT_EQ(deleteATGPairFromRVName("nobody"), 1);
    EXPECT_EQ(fileText(), before);
}

TEST_F(AtgIniTest, DamagedFileIsRefusedAndLeftAsItIs) {
    // Each text is damaged in a different way: a negative, too large or non-numeric list count; a
    // list naming a group with no section; a group count that disagrees with its pairs; a pair
    // with one name or three; and a negative group count.
    const char* const damaged[] = {
        "[ATGList]\ncount=-1\nATGName_0=gA\n",
        "[ATGList]\ncount=65537\nATGName_0=gA\n",
        "[ATGList]\ncount=two\nATGName_0=gA\n",
        "[ATGList]\ncount=2\nATGName_0=gA\n[gA]\ncount=1\npair_0=m1 r1\n",
        "[ATGList]\ncount=1\nATGName_0=gA\n[gA]\ncount=2\npair_0=m1 r1\n",
        "[ATGList]\ncount=1\nATGName_0=gA\n[gA]\ncount=1\npair_0=m1\n",
        "[ATGList]\ncount=1\nATGName_0=gA\n[gA]\ncount=1\npair_0=m1 r1 x1\n",
        "[ATGList]\ncount=1\nATGName_0=gA\n[gA]\ncount=-4\n",
    };
    for (const char* content : damaged) {
        SCOPED_TRACE(content);
        EXPECT_TRUE(platform::writeFileAtomic(path(), content));
        ArrayInfo info;
        // A refused load leaves no groups behind.
        EXPECT_EQ(LoadATGInfo(info), 1);
        EXPECT_TRUE(info.pATGList.empty());

        ArrayInfo added;
        added.pATGList.push_back(group("gZ", {{"mz", "rz"}}));
        // Every other operation on the store fails the same way, and none of them rewrites the
        // file.
        EXPECT_EQ(saveATGInfo(added), 1);
        EXPECT_EQ(deleteATGPairFromRVName("r1"), 1);
        failoverArrayInfo request;
        EXPECT_EQ(ATGInfoModify(request), 1);
        ATGInfo found;
        EXPECT_EQ(loadATGInfoFromRVName("r1", found), 1);
        // The file is byte for byte what was planted.
        EXPECT_EQ(fileText(), content);
    }
}

// A file that exists but is no whole INI text of its own fails every load,
// even where the groups it names would read whole; a byte order mark does not.
TEST_F(AtgIniTest, FileThatCannotBeReadWholeFailsTheLoadInsteadOfReadingAsNoGroups) {
    const std::string whole = "[ATGList]\ncount=1\nATGName_0=gA\n[gA]\ncount=1\npair_0=m1 r1\n";
    const std::string target = workFile("elsewhere.ini");
    ASSERT_TRUE(platform::writeFileAtomic(target, whole));
    // Returns a case step that writes the given content to atg.ini.
    const auto text = [this](const std::string& content) {
        return testsupport::plantText(path(), content);
    };
    // Every other way a work file is damaged comes from the shared list; a
    // link's target is the shared one.
    const std::vector<testsupport::WorkFileCase> cases = testsupport::withWorkFileDamages(
        {
            {"whole", text(whole), true},
            {"byte order mark before the list", text("\xEF\xBB\xBF" + whole), true},
            {"last line cut short", text(whole + "[gB]\ncount=1\npair_0=m9"), false},
            {"record cut inside its value",
             text("[ATGList]\ncount=1\nATGName_0=gA\n[gA]\ncount=1\npair_0=m1 r"), false},
            {"stray line", text(whole + "garbage\n"), false},
            {"control character", text(whole + "x=\x01\x02\n"), false},
        },
        path(), whole);
    for (const testsupport::WorkFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all, because an earlier case may have left a folder or a link at the path.
        std::filesystem::remove_all(path());
        c.plant();
        // The type is taken before the save, so the check after it compares against what was
        // planted.
        const auto kind = std::filesystem::symlink_status(path()).type();
        ArrayInfo info;
        EXPECT_EQ(LoadATGInfo(info), c.loads ? 0 : 1);
        EXPECT_EQ(info.pATGList.size(), c.loads ? 1u : 0u);
        ATGInfo found;
        EXPECT_EQ(loadATGInfoFromRVName("r1", found), c.loads ? 0 : 1);
        PairInfo pair;
        JNLInfo jnl;
        EXPECT_EQ(getATGPairFromRVName("r1", pair, jnl), c.loads ? 0 : 1);
        // A refused file is never rewritten, nor what a link points to.
        ArrayInfo added;
        added.pATGList.push_back(group("gZ", {{"mz", "rz"}}));
        EXPECT_EQ(saveATGInfo(added), c.loads ? 0 : 1);
        // A file that loads is rewritten as a regular file; a refused one keeps its type, so a
        // link stays a link.
        EXPECT_EQ(std::filesystem::symlink_status(path()).type(),
                  c.loads ? std::filesystem::file_type::regular : kind);
        // The link's target must still hold the whole text.
        testsupport::expectWholeKept(path(), target, whole);
    }
}

TEST_F(AtgIniTest, PairFromRVNameCarriesItsGroupAndJournal) {
    writeTwoGroups();
    PairInfo pair;
    JNLInfo jnl;
    // Looking up r3 gives its MV, its group gA and gA's journal.
    ASSERT_EQ(getATGPairFromRVName("r3", pair, jnl), 0);
    EXPECT_EQ(pair.MV, "m3");
    EXPECT_EQ(pair.ATGName, "gA");
    EXPECT_EQ(jnl.DisJBVName, "jdA");
    EXPECT_EQ(jnl.ConJnlBufCap, "1024");
    EXPECT_EQ(getATGPairFromRVName("m3", pair, jnl), 1);  // an MV is no RV

    ATGInfo g;
    ASSERT_EQ(loadATGInfoFromRVName("r4", g), 0);
    EXPECT_EQ(g.ATGName, "gB");
    EXPECT_EQ(g.PairCount, 1);
}

// r4 is in the export (PairInfoFound) but no longer in a group, so it is removed from gB. r2 is
// not in the export and stays, even though it failed. r1 is still in its group and stays.
TEST_F(AtgIniTest, ModifyDropsDevicesInNoGroupButNotDevicesWithoutExportRow) {
    writeTwoGroups();
    failoverArrayInfo request;
    request.LDList.resize(3);
    request.LDList[0].LDName = "r4";  // listed by the export, in no group any more
    request.LDList[0].PairInfoFound = 1;
    request.LDList[1].LDName = "r2";  // not listed: unknown, left alone
    request.LDList[1].LDState = STATE_FAILED;
    request.LDList[2].LDName = "r1";  // still in its group
    request.LDList[2].PairInfoFound = 1;
    request.LDList[2].InATG = 1;
    request.LDCount = 3;
    ASSERT_EQ(ATGInfoModify(request), 0);

    const platform::IniFile ini = platform::iniLoad(path());
    EXPECT_EQ(ini.get("gA", "count"), "3");
    EXPECT_EQ(ini.get("gA", "pair_1"), "m2 r2");
    EXPECT_EQ(ini.get("gA", "Con_JBVName"), "jcA");
    // gB lost its only pair; without journal keys nothing of it is left.
    EXPECT_FALSE(ini.hasSection("gB"));
    // The list entry for gB stays, even though its section is gone.
    EXPECT_EQ(ini.get("ATGList", "ATGName_1"), "gB");

    // A group emptied that has a journal keeps only its journal keys.
    request.LDList.assign(3, FailoverLdInfo{});
    // All three of gA's RVs are found in the export and in no group, so gA loses every pair.
    const char* const names[] = {"r1", "r2", "r3"};
    for (int i = 0; i < 3; ++i) {
        request.LDList[static_cast<std::size_t>(i)].LDName = names[i];
        request.LDList[static_cast<std::size_t>(i)].PairInfoFound = 1;
    }
    ASSERT_EQ(ATGInfoModify(request), 0);
    const auto keys = platform::iniLoad(path()).sectionKeys("gA");
    // Four keys with no pair among them: the four journal keys that writeTwoGroups gave gA.
    ASSERT_EQ(keys.size(), 4u);
    for (const auto& k : keys) EXPECT_EQ(k.first.find("pair"), std::string::npos) << k.first;
}

TEST_F(AtgIniTest, UnstorableNamesFailTheWholeMerge) {
    writeTwoGroups();
    const std::string before = fileText();
    // ']' would end a section header and '=' would split a key, both in a group name; a space
    // inside an MV, or an empty MV, would break the "MV RV" split of a pair line.
    const ATGInfo bad[] = {group("g]x", {{"m7", "r7"}}), group("gE", {{"m 7", "r7"}}),
                           group("gF", {{"", "r7"}}), group("g=", {{"m7", "r7"}})};
    for (const ATGInfo& g : bad) {
        SCOPED_TRACE(g.ATGName);
        ArrayInfo added;
        // A good group listed first shows that one bad group stops the whole save.
        added.pATGList = {group("gOk", {{"m8", "r8"}}), g};
        EXPECT_EQ(saveATGInfo(added), 1);
        EXPECT_EQ(fileText(), before);  // not even the good group landed
    }
}

// ---- saveATGIniFile: from the failover records ----------------------------------

TEST_F(AtgIniTest, RecordsTheRequestGroupsWithTheirTopVolumes) {
    // m2 is found but managed elsewhere and is still recorded; g2 is marked failed and is left
    // out; r9 belongs to no group and is skipped.
    lib.volume("m1", 'A', 1);
    lib.volume("r1", 'B', 2);
    lib.volume("r2", 'B', 3);
    lib.pair("m1", "r1");
    lib.pair("m2", "r2");
    lib.outside.push_back("m2");  // found, but managed by another server
    lib.pair("m3", "r3");
    // The r1 section must be removed from pattern.ini, while the unrelated keep section stays.
    EXPECT_TRUE(platform::writeFileAtomic(workFile("pattern.ini"),
                                          "[r1]\nLD1=(0001)m1\n[keep]\nLD1=(0009)k\n"));

    failoverArrayInfo info;
    info.pATGInfoList.resize(2);
    info.pATGInfoList[0].ATGName = "g1";
    info.pATGInfoList[0].JnlInfo.ConJBVName = "jc1";
    info.pATGInfoList[1].ATGName = "g2";
    info.pATGInfoList[1].ATGState = STATE_FAILED;
    info.LDList.resize(4);
    const char* const names[] = {"r1", "r2", "r3", "r9"};
    VolATGInfo* const groups[] = {&info.pATGInfoList[0], &info.pATGInfoList[0],
                                  &info.pATGInfoList[1], nullptr};
    for (int i = 0; i < 4; ++i) {
        FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        ld.LDName = names[i];
        ld.pVolATGInfo = groups[i];
        ld.InATG = groups[i] ? 1 : 0;
    }
    info.LDCount = 4;
    info.ATGCount = 2;
    ASSERT_EQ(saveATGIniFile(info), 0);

    expectGroups(stored(), {{"g1", {{"m1", "r1"}, {"m2", "r2"}}, "jc1"}});
    const platform::IniFile pattern = platform::iniLoad(workFile("pattern.ini"));
    EXPECT_FALSE(pattern.hasSection("r1"));
    EXPECT_TRUE(pattern.hasSection("keep"));

    // The device now claims a group but has no group record, which fails the save.
    info.LDList[3].InATG = 1;  // in a group without a group record
    EXPECT_EQ(saveATGIniFile(info), 1);
}

// ---- Two processes writing at once --------------------------------------------------

TEST_F(AtgIniTest, TwoProcessesRecordingGroupsAtOnceLoseNothing) {
    constexpr int kGroups = 40;
    const std::string program = testsupport::testProgram("storage2_atg_writer");
    platform::ProcessResult results[2];
    std::thread writers[2];
    const char* const prefixes[] = {"a", "b"};
    for (int w = 0; w < 2; ++w) {
        // w is captured by value because the loop changes it; each thread writes only its own
        // results entry, and the entries are read after join.
        writers[w] = std::thread([&, w] {
            results[w] =
                platform::runProcess({program, getLogDir(), prefixes[w], std::to_string(kGroups)});
        });
    }
    for (auto& t : writers) t.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.status, 0) << r.output;
    }
    const std::vector<StoredGroup> groups = stored();
    // Both writers' groups must all be present, 2 × 40 = 80; a lost update would leave fewer.
    ASSERT_EQ(groups.size(), 2u * kGroups);
    for (const char* prefix : prefixes) {
        for (int i = 0; i < kGroups; ++i) {
            const std::string name = std::string(prefix) + "_" + std::to_string(i);
            bool found = false;
            for (const StoredGroup& g : groups) {
                if (g.name != name) continue;
                found = true;
                // Each group holds the single pair its writer gave it, m_ and r_ followed by the
                // group name.
                EXPECT_EQ(
                    g.pairs,
                    (std::vector<std::pair<std::string, std::string>>{{"m_" + name, "r_" + name}}));
            }
            EXPECT_TRUE(found) << name;
        }
    }
}

}  // namespace
