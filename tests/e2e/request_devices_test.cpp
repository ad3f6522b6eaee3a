// Request device lists that cannot be taken as they come: a key given more
// than once is worked once and every copy answered alike; keys past the
// limit are answered without being worked; a key that names the LD number
// of another key, or an LD number that is not its LD's, is answered 2005
// and never worked.
#include <filesystem>
#include <functional>

#include "requests.h"
#include "reverse_fixture.h"

namespace {

using namespace revtest;
namespace rq = requests;
namespace fs = std::filesystem;

const char* const DPS = "/Config/AdapterCapabilities/Features/DPS";

// What a command starts from.
enum class Start {
    Cycle,          // kCycleState
    TestStarted,    // kCycleState after testFailoverStart of kTargets
    AfterFailover,  // afterFailoverState()
    AfterPrepare,   // afterPrepareState() with the work files, the old source outside
    Prepared,       // swap switch on, kCycleState after prepareFailover of kSources
};

struct RepeatRow {
    const char* name;
    const char* command;
    const char* site;
    Start start;
    bool swap;         // the swap switch on
    const char* list;  // response path of the device list
    const char* item;  // its element name
    std::vector<std::string> distinct;
    std::function<std::string(const std::vector<std::string>&)> request;
};

std::vector<std::string> syncIdsOf(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    for (const std::string& id : ids)
        out.push_back(id.size() > 6 ? id.substr(1, 4) + "-sync" : std::string());
    return out;
}

const RepeatRow kRepeatRows[] = {
    {"TestFailoverStart", "testFailoverStart", "recovery", Start::Cycle, false,
     "/Response/TestFailoverStartResults/TargetDevices", "TargetDevice", kTargets,
     [](const auto& k) { return rq::testFailoverStart(SAA2, k); }},
    {"TestFailoverStop", "testFailoverStop", "recovery", Start::TestStarted, false,
     "/Response/TestFailoverStopResults/TargetDevices", "TargetDevice", kTargets,
     [](const auto& k) { return rq::testFailoverStop(SAA2, k); }},
    {"SplitFailover", "failover", "recovery", Start::Cycle, false,
     "/Response/FailoverResults/TargetDevices", "TargetDevice", kTargets,
     [](const auto& k) { return rq::failover(SAA2, k); }},
    {"PrepareFailover", "prepareFailover", "primary", Start::Cycle, true,
     "/Response/PrepareFailoverResults/SourceDevices", "SourceDevice", kSources,
     [](const auto& k) { return rq::prepareFailover(SAA1, k); }},
    {"SwapFailover", "failover", "recovery", Start::Prepared, true,
     "/Response/FailoverResults/TargetDevices", "TargetDevice", kTargets,
     [](const auto& k) { return rq::failover(SAA2, k); }},
    {"SyncOnce", "syncOnce", "primary", Start::Cycle, false,
     "/Response/SyncOnceResults/SourceDevices", "SourceDevice", kSources,
     [](const auto& k) { return rq::syncOnce(SAA1, SAA2, k); }},
    {"QuerySyncStatus", "querySyncStatus", "primary", Start::Cycle, false,
     "/Response/QuerySyncStatusResults/SourceDevices", "SourceDevice", kSources,
     [](const auto& k) { return rq::querySyncStatus(SAA1, SAA2, k, syncIdsOf(k)); }},
    {"PrepareReverse", "prepareReverseReplication", "primary", Start::AfterFailover, false,
     "/Response/PrepareReverseReplicationResults/Devices", "Device", kSources,
     [](const auto& k) { return rq::prepareReverseReplication(SAA1, SAA2, k); }},
    {"Reverse", "reverseReplication", "recovery", Start::AfterPrepare, false,
     "/Response/ReverseReplicationResults/Devices", "Device", kTargets,
     [](const auto& k) { return rq::reverseReplication(SAA2, SAA1, k); }},
    {"Restore", "restoreReplication", "primary", Start::AfterFailover, false,
     "/Response/RestoreReplicationResults/Devices", "Device", kSources,
     [](const auto& k) { return rq::restoreReplication(SAA1, SAA2, k); }},
};

class RepeatedKeyTest : public ReverseCycleTest, public ::testing::WithParamInterface<RepeatRow> {
protected:
    // The arrays and work files that the row starts from, afresh.
    void startFrom(const RepeatRow& row) {
        for (const auto& e : fs::directory_iterator(traceDir()))
            if (e.path().extension() != ".trc") fs::remove_all(e.path());
        if (row.swap) setConfig(DPS, "true");
        switch (row.start) {
            case Start::Cycle: writeState(kCycleState); break;
            case Start::TestStarted: {
                writeState(kCycleState);
                const AdapterRun r =
                    onRecovery("testFailoverStart", rq::testFailoverStart(SAA2, kTargets));
                ASSERT_EQ(r.exitCode, 0) << r.responseText;
                break;
            }
            case Start::AfterFailover: writeState(afterFailoverState()); break;
            case Start::AfterPrepare:
                writeState(afterPrepareState());
                writeWorkFiles();
                editState([](veksim::State& s) {
                    for (veksim::Array& a : s.arrays)
                        if (a.name == "Array01") a.reach = "site";
                });
                break;
            case Start::Prepared: {
                writeState(kCycleState);
                site = "primary";
                const AdapterRun r =
                    runCommand("prepareFailover", rq::prepareFailover(SAA1, kSources));
                ASSERT_EQ(r.exitCode, 0) << r.responseText;
                break;
            }
        }
    }
    AdapterRun runRow(const RepeatRow& row, const std::vector<std::string>& keys) {
        site = row.site;
        return runCommand(row.command, row.request(keys));
    }
};

// Pair and group records without the clock's marks (a point in time, the
// moment a copy started), which differ between two runs.
std::vector<std::string> steadyReplication(const AdapterRun& r) {
    std::vector<std::string> lines = replication(r);
    for (std::string& line : lines) {
        for (const char* mark : {" pit=", " since="}) {
            const std::size_t at = line.find(mark);
            if (at == std::string::npos) continue;
            const std::size_t end = line.find(' ', at + 1);
            line.erase(at, end == std::string::npos ? std::string::npos : end - at);
        }
    }
    return lines;
}

// An answer without its recovery-point time, which is the clock's.
testsupport::XmlElement withoutTimes(testsupport::XmlElement e) {
    if (e.name == "Time") e.text.clear();
    for (testsupport::XmlElement& c : e.children) c = withoutTimes(c);
    return e;
}

TEST_P(RepeatedKeyTest, CopiesOfAKeyAreWorkedOnceAndAnsweredAlike) {
    const RepeatRow& row = GetParam();
    startFrom(row);
    const AdapterRun once = runRow(row, row.distinct);
    ASSERT_EQ(once.exitCode, 0) << once.responseText;
    ASSERT_FALSE(once.toolRuns().empty());
    const auto onceList =
        once.response ? testsupport::elementAt(*once.response, row.list) : nullptr;
    ASSERT_NE(onceList, nullptr) << once.responseText;
    const std::vector<const testsupport::XmlElement*> onceAnswers =
        onceList->childrenNamed(row.item);
    ASSERT_EQ(onceAnswers.size(), row.distinct.size()) << once.responseText;

    // Every key twice more, the first once again at the end.
    std::vector<std::size_t> of;
    for (int round = 0; round < 2; ++round)
        for (std::size_t k = 0; k < row.distinct.size(); ++k) of.push_back(k);
    for (std::size_t k = 0; k < row.distinct.size(); ++k) of.push_back(row.distinct.size() - 1 - k);
    std::vector<std::string> keys;
    for (std::size_t k : of) keys.push_back(row.distinct[k]);

    startFrom(row);
    const AdapterRun copies = runRow(row, keys);
    ASSERT_EQ(copies.exitCode, 0) << copies.responseText;
    EXPECT_EQ(copies.toolRuns(), once.toolRuns());
    EXPECT_EQ(copies.libraryCalls(), once.libraryCalls());
    EXPECT_EQ(steadyReplication(copies), steadyReplication(once));
    const auto list =
        copies.response ? testsupport::elementAt(*copies.response, row.list) : nullptr;
    ASSERT_NE(list, nullptr) << copies.responseText;
    const std::vector<const testsupport::XmlElement*> answers = list->childrenNamed(row.item);
    ASSERT_EQ(answers.size(), keys.size()) << copies.responseText;
    // A copy carries exactly its key's answer; that answer is the one a
    // request naming each key once gets.
    for (std::size_t p = 0; p < keys.size(); ++p) {
        const std::size_t first = of[p];  // the first round lists every key in order
        EXPECT_EQ(testsupport::xmlDiff(*answers[first], *answers[p]), "")
            << "position " << p << " (" << keys[p] << ")";
    }
    for (std::size_t k = 0; k < row.distinct.size(); ++k)
        EXPECT_EQ(testsupport::xmlDiff(withoutTimes(*onceAnswers[k]), withoutTimes(*answers[k])),
                  "")
            << row.distinct[k];
}

INSTANTIATE_TEST_SUITE_P(Commands, RepeatedKeyTest, ::testing::ValuesIn(kRepeatRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- An empty key anywhere ---------------------------------------------------------

// What the row's device reader traces for a request that names no device.
std::string noDeviceLine(const RepeatRow& row) {
    const std::string command = row.command;
    if (command == "testFailoverStart" || command == "testFailoverStop" || command == "failover")
        return "Error, LD Info is null";
    if (command == "prepareFailover") return "Error:Input LDInfo is null";
    return "Error: Input LDInfo is null";
}

// Stands for a device element without its key (or id) attribute.
const char* const kNoAttribute = "NO-ATTRIBUTE";

struct EmptyKeyPlace {
    const char* name;
    std::vector<int> keys;  // indexes into the row's distinct keys; -1 an empty key, -2 none
    int position;           // the request position of the empty key
};

const EmptyKeyPlace kEmptyKeyPlaces[] = {
    {"AfterAGoodKey", {0, -1, 1, 2}, 1},
    {"Last", {0, 1, -1}, 2},
    {"ElementWithoutTheAttribute", {0, -2, 1}, 1},
};

class EmptyKeyTest : public RepeatedKeyTest {
protected:
    AdapterRun runWith(const RepeatRow& row, const std::vector<int>& of) {
        for (const auto& e : fs::directory_iterator(traceDir())) fs::remove_all(e.path());
        startFrom(row);
        std::vector<std::string> keys;
        for (int k : of)
            keys.push_back(k == -1   ? std::string()
                           : k == -2 ? std::string(kNoAttribute)
                                     : row.distinct[static_cast<std::size_t>(k)]);
        std::string request = row.request(keys);
        for (const char* attribute : {" key=\"", " id=\""}) {
            const std::string marked = attribute + std::string(kNoAttribute) + "\"";
            for (std::size_t at = request.find(marked); at != std::string::npos;
                 at = request.find(marked))
                request.erase(at, marked.size());
        }
        site = row.site;
        return runCommand(row.command, request);
    }
};

// An empty key fails the whole command wherever it stands, as an empty first
// key does: the same error response, the reader's own trace line, and the
// same tool runs and library calls, none of which changes the arrays.
TEST_P(EmptyKeyTest, AnEmptyKeyAnywhereFailsTheCommandAsAnEmptyFirstKey) {
    const RepeatRow& row = GetParam();
    const AdapterRun first = runWith(row, {-1, 0, 1});
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_EQ(first.errorCode(), 2000) << first.responseText;
    EXPECT_TRUE(first.traceHas(noDeviceLine(row))) << first.trace;
    EXPECT_EQ(first.changeRuns(), std::vector<std::string>{});
    for (const EmptyKeyPlace& place : kEmptyKeyPlaces) {
        SCOPED_TRACE(place.name);
        const AdapterRun r = runWith(row, place.keys);
        EXPECT_EQ(r.exitCode, first.exitCode) << r.responseText;
        EXPECT_EQ(r.errorCode(), 2000) << r.responseText;
        EXPECT_TRUE(r.traceHas(noDeviceLine(row))) << r.trace;
        EXPECT_TRUE(r.traceHas("request device at position " + std::to_string(place.position) +
                               " has an empty key"))
            << r.trace;
        EXPECT_EQ(r.toolRuns(), first.toolRuns());
        EXPECT_EQ(r.libraryCalls(), first.libraryCalls());
        EXPECT_EQ(steadyReplication(r), steadyReplication(first));
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, EmptyKeyTest, ::testing::ValuesIn(kRepeatRows),
                         [](const auto& info) { return std::string(info.param.name); });

// One key many times costs what it costs once.
TEST_F(ReverseCycleTest, OneKeyFiftyTimesRunsTheToolsOfOneCopy) {
    const AdapterRun once = onRecovery("failover", rq::failover(SAA2, {"(0205)c3"}));
    ASSERT_EQ(once.exitCode, 0) << once.responseText;
    writeState(kCycleState);
    for (const auto& e : fs::directory_iterator(traceDir()))
        if (e.path().extension() != ".trc") fs::remove_all(e.path());
    const AdapterRun many =
        onRecovery("failover", rq::failover(SAA2, std::vector<std::string>(50, "(0205)c3")));
    ASSERT_EQ(many.exitCode, 0) << many.responseText;
    EXPECT_EQ(many.journal.size(), once.journal.size());
    for (int p = 0; p < 50; ++p) {
        const std::string base =
            "/Response/FailoverResults/TargetDevices/TargetDevice[" + std::to_string(p) + "]";
        EXPECT_EQ(many.value(base + "/@key"), "(0205)c3") << p;
        EXPECT_EQ(many.value(base + "/@state"), "read-write") << p;
    }
    EXPECT_FALSE(
        many.value("/Response/FailoverResults/TargetDevices/TargetDevice[50]/@key").has_value());
}

// Past the limit of distinct keys a device is answered 2005 and never
// worked; a copy of a worked key there still takes that key's answer.
TEST_F(ReverseCycleTest, DevicesPastTheLimitAreAnsweredAndNotWorked) {
    std::vector<std::string> keys = {"(0200)q1"};
    for (int i = 1; i < 8192; ++i) keys.push_back("x" + std::to_string(i));  // never worked
    keys.push_back("(0205)c3");
    keys.push_back("(0200)q1");
    keys.push_back("(0201)b1");
    const AdapterRun r = onRecovery("failover", rq::failover(SAA2, keys));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string base = "/Response/FailoverResults/TargetDevices/TargetDevice[";
    EXPECT_EQ(r.value(base + "0]/@state"), "read-write");
    EXPECT_EQ(r.value(base + "8191]/@key"), "x8191");
    EXPECT_EQ(r.value(base + "8191]/Error/@code"), "2005");
    EXPECT_EQ(r.value(base + "8192]/@key"), "(0205)c3");
    EXPECT_EQ(r.value(base + "8192]/Error/@code"), "2005");
    EXPECT_EQ(r.value(base + "8193]/@key"), "(0200)q1");
    EXPECT_EQ(r.value(base + "8193]/@state"), "read-write");
    EXPECT_EQ(r.value(base + "8194]/@key"), "(0201)b1");
    EXPECT_EQ(r.value(base + "8194]/Error/@code"), "2005");
    EXPECT_FALSE(r.value(base + "8195]/@key").has_value());
    // Neither cut device was touched.
    for (const std::string& run : r.toolRuns()) {
        EXPECT_FALSE(e2e::namesField(run, "c3")) << run;
        EXPECT_FALSE(e2e::namesField(run, "b1")) << run;
    }
    for (const std::string& line : replication(r)) {
        if (line.find("rv=c3 ") != std::string::npos || line.find("rv=b1 ") != std::string::npos) {
            EXPECT_NE(line.find("activity=replicate"), std::string::npos) << line;
        }
        if (line.find("rv=q1 ") != std::string::npos) {
            EXPECT_NE(line.find("activity=separate"), std::string::npos) << line;
        }
    }
    const std::string cut = "request names 2 devices past the limit of 8192";
    const std::size_t at = r.trace.find(cut);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(r.trace.find("past the limit", at + cut.size()), std::string::npos);
}

// ---- Keys that name one LD number, or another LD's number -------------------------

struct KeyVariantRow {
    const char* name;
    std::vector<std::string> keys;
    std::vector<std::string> refused;  // the keys answered 2005, never worked
    std::vector<std::string> worked;   // the RVs the test opens and the stop restores
};

const KeyVariantRow kKeyVariantRows[] = {
    {"LetterCase", {"(0200)q1", "(0200)Q1"}, {"(0200)Q1"}, {"q1"}},
    {"TrailingBlank", {"(0200)q1", "(0200)q1 "}, {"(0200)q1 "}, {"q1"}},
    {"OtherName", {"(0200)q1", "(0200)zzz"}, {"(0200)zzz"}, {"q1"}},
    // The key whose name finds its number is worked wherever it stands.
    {"OtherNameFirst", {"(0200)zzz", "(0200)q1"}, {"(0200)zzz"}, {"q1"}},
    {"GroupMemberInOtherCase",
     {"(0201)b1", "(0202)b2", "(0203)b3", "(0201)B1"},
     {"(0201)B1"},
     {"b1", "b2", "b3"}},
    {"GroupMemberInOtherCaseFirst",
     {"(0201)B1", "(0201)b1", "(0202)b2", "(0203)b3"},
     {"(0201)B1"},
     {"b1", "b2", "b3"}},
    // q1 is 0200: the key names b1's number.
    {"WrongNumber", {"(0201)q1"}, {"(0201)q1"}, {}},
    {"WrongNumberBesideTheRightKey", {"(0201)q1", "(0200)q1"}, {"(0201)q1"}, {"q1"}},
};

class KeyVariantTest : public ReverseCycleTest,
                       public ::testing::WithParamInterface<KeyVariantRow> {
protected:
    // The pair record of rv after run r.
    static e2e::StateRecord pairOf(const AdapterRun& r, const std::string& rv) {
        for (const e2e::StateRecord& p : r.records("pair"))
            if (p.field("rv") == rv) return p;
        ADD_FAILURE() << "no pair of " << rv;
        return {};
    }
    static std::string tmpIni(const AdapterRun& r) {
        const auto it = r.workFiles.find("tmp.ini");
        return it == r.workFiles.end() ? "" : it->second;
    }
    // Each position answered: a refused key 2005, any other without an error.
    static void expectAnswers(const AdapterRun& r, const char* results, const KeyVariantRow& row) {
        const auto answers = r.answers(results);
        ASSERT_EQ(answers.size(), row.keys.size()) << r.responseText;
        for (std::size_t p = 0; p < answers.size(); ++p) {
            EXPECT_EQ(answers[p].first, row.keys[p]);
            const bool refused =
                std::find(row.refused.begin(), row.refused.end(), row.keys[p]) != row.refused.end();
            if (refused)
                EXPECT_EQ(answers[p].second, "2005") << row.keys[p];
            else
                EXPECT_TRUE(answers[p].second == "ok" || answers[p].second == "none")
                    << row.keys[p] << ": " << answers[p].second;
        }
    }
};

// The test opens exactly the worked devices and files their state under
// their own numbers; the stop, given the same keys, restores every one of
// them and leaves no entry behind. Every other pair is never touched.
TEST_P(KeyVariantTest, OneDevicePerLDNumberThroughStartAndStop) {
    const KeyVariantRow& row = GetParam();
    const AdapterRun start = onRecovery("testFailoverStart", rq::testFailoverStart(SAA2, row.keys));
    ASSERT_EQ(start.exitCode, 0) << start.responseText;
    expectAnswers(start, "TestFailoverStartResults", row);
    for (const char* rv : {"q1", "b1", "b2", "b3", "k1", "c3"}) {
        const bool worked = std::find(row.worked.begin(), row.worked.end(), rv) != row.worked.end();
        const e2e::StateRecord pair = pairOf(start, rv);
        EXPECT_EQ(pair.field("activity"), worked ? "separate" : "replicate") << rv;
        EXPECT_EQ(pair.field("rvacc"), worked ? "rw" : "ro") << rv;
    }
    const std::string saved = tmpIni(start);
    for (const auto& [rv, ldn] : std::vector<std::pair<std::string, std::string>>{
             {"q1", "0200"}, {"b1", "0201"}, {"b2", "0202"}, {"b3", "0203"}}) {
        const bool worked = std::find(row.worked.begin(), row.worked.end(), rv) != row.worked.end();
        EXPECT_EQ(saved.find("\n" + ldn + "=") != std::string::npos, worked)
            << rv << " in tmp.ini:\n"
            << saved;
    }
    // No change tool names a refused key's LD name unless another key works it.
    for (const std::string& refused : row.refused) {
        const std::string name = refused.substr(refused.find(')') + 1);
        if (std::find(row.worked.begin(), row.worked.end(), name) != row.worked.end()) continue;
        for (const std::string& run : start.changeRuns())
            EXPECT_FALSE(e2e::namesField(run, name)) << run;
    }

    const AdapterRun stop = onRecovery("testFailoverStop", rq::testFailoverStop(SAA2, row.keys));
    ASSERT_EQ(stop.exitCode, 0) << stop.responseText;
    expectAnswers(stop, "TestFailoverStopResults", row);
    for (const char* rv : {"q1", "b1", "b2", "b3", "k1", "c3"}) {
        const e2e::StateRecord pair = pairOf(stop, rv);
        EXPECT_EQ(pair.field("activity"), "replicate") << rv;
        EXPECT_EQ(pair.field("rvacc"), "ro") << rv;
    }
    for (const e2e::StateRecord& group : stop.records("atg"))
        EXPECT_EQ(group.field("state"), "replicated") << group.field("name");
    EXPECT_EQ(tmpIni(stop).find('='), std::string::npos) << tmpIni(stop);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyVariantTest, ::testing::ValuesIn(kKeyVariantRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
