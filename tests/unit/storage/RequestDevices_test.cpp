// The request's device list: distinct keys worked once, at most the limit of
// them, and the response rebuilt with one answer per request position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failover/frame_fixture.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "frame/xmlparser.h"
#include "storage/RequestDevices.h"

namespace {

using Keys = std::vector<std::string>;

struct GroupCase {
    const char* name;
    Keys keys;
    Keys extras;
    std::size_t limit;
    Keys distinct;
    std::vector<int> answerOf;
};

const int kPast = REQUEST_POSITION_PAST_LIMIT;

const GroupCase kGroupCases[] = {
    {"AllDistinct", {"(0001)a", "(0002)b"}, {}, 8, {"(0001)a", "(0002)b"}, {0, 1}},
    {"RepeatsTakeTheFirstAppearance",
     {"(0001)a", "(0002)b", "(0001)a", "(0001)a", "(0002)b"},
     {},
     8,
     {"(0001)a", "(0002)b"},
     {0, 1, 0, 0, 1}},
    // The same device written with text before its parenthesis is one device.
    {"SameSplitIsOneDevice", {"(0001)a", "x(0001)a"}, {}, 8, {"(0001)a"}, {0, 0}},
    {"KeysDifferingInCaseAreTwo", {"(0001)a", "(0001)A"}, {}, 8, {"(0001)a", "(0001)A"}, {0, 1}},
    // An unsplittable key is its own text: vol01 is not (0001)vol01.
    {"UnsplitKeysCompareWhole",
     {"vol01", "(0001)vol01", "vol01"},
     {},
     8,
     {"vol01", "(0001)vol01"},
     {0, 1, 0}},
    {"ExtraTextSeparatesCopies",
     {"(0001)a", "(0001)a", "(0001)a"},
     {"0001-sync", "bad", "0001-sync"},
     8,
     {"(0001)a", "(0001)a"},
     {0, 1, 0}},
    // Past the limit, a repeat still takes its answer; a new key is cut.
    {"LimitCountsDistinctKeys",
     {"(0001)a", "(0001)a", "(0002)b", "(0003)c", "(0001)a", "(0002)b", "(0004)d"},
     {},
     2,
     {"(0001)a", "(0002)b"},
     {0, 0, 1, kPast, 0, 1, kPast}},
    {"Empty", {}, {}, 8, {}, {}},
};

class GroupTable : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupTable, GroupsPositionsIntoDistinctKeys) {
    const GroupCase& c = GetParam();
    const RequestDevices d = groupRequestDevices(c.keys, c.extras, c.limit);
    EXPECT_EQ(d.keys, c.distinct);
    EXPECT_EQ(d.answerOf, c.answerOf);
    EXPECT_EQ(d.requestKeys, c.keys);
    ASSERT_EQ(d.extras.size(), d.keys.size());
    std::size_t past = 0;
    for (int k : c.answerOf) past += k == kPast ? 1 : 0;
    EXPECT_EQ(d.pastLimit(), past);
    EXPECT_EQ(d.repeated(), c.keys.size() - past - c.distinct.size());
}

INSTANTIATE_TEST_SUITE_P(RequestDevices, GroupTable, ::testing::ValuesIn(kGroupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- One device per LD number ---------------------------------------------------------

struct ConflictCase {
    const char* name;
    Keys keys;                     // distinct keys, as grouped
    Keys extras;                   // one per key, or none
    std::vector<long> finds;       // per key: the LD number its name finds, -1 none
    std::vector<bool> refused;     // per key
    std::vector<std::string> why;  // per refusal in key order: "number N" or "kept K"
};

const ConflictCase kConflictCases[] = {
    {"DistinctNumbersStay", {"(0001)a", "(0002)b"}, {}, {1, 2}, {false, false}, {}},
    {"UnknownNamesStay", {"(0001)a", "(0002)b"}, {}, {-1, -1}, {false, false}, {}},
    {"NameFindsAnotherNumber", {"(0002)a"}, {}, {1}, {true}, {"number 1"}},
    // Numbers compare by value, not by text.
    {"NumberByValue", {"(1)a", "(0001)b"}, {}, {1, -1}, {false, true}, {"kept 0"}},
    {"FoundNameIsKept", {"(0001)A", "(0001)a"}, {}, {-1, 1}, {true, false}, {"kept 1"}},
    {"FirstIsKeptWhenNoneIsFound", {"(0001)x", "(0001)y"}, {}, {-1, -1}, {false, true}, {"kept 0"}},
    {"FirstFoundIsKept", {"(0001)a", "(0001)A"}, {}, {1, 1}, {false, true}, {"kept 0"}},
    // The right key beside one that names it under another number.
    {"WrongNumberBesideTheRightKey",
     {"(0002)a", "(0001)a"},
     {},
     {1, 1},
     {true, false},
     {"number 1"}},
    // Keys that do not split are left to the reader.
    {"UnsplitKeysAreLeft",
     {"vol01", "(0001)a", "vol02"},
     {},
     {-1, 1, -1},
     {false, false, false},
     {}},
    // A different extra text keeps its own device, as groupRequestDevices does.
    {"ExtraTextSeparates",
     {"(0001)a", "(0001)A"},
     {"0001-sync", "bad"},
     {1, -1},
     {false, false},
     {}},
};

class ConflictTable : public ::testing::TestWithParam<ConflictCase> {};

TEST_P(ConflictTable, RefusesAllButOneKeyPerLDNumber) {
    const ConflictCase& c = GetParam();
    RequestDevices d = groupRequestDevices(c.keys, c.extras, 8);
    ASSERT_EQ(d.keys, c.keys);
    std::vector<KeyNumber> found;
    for (long n : c.finds)
        found.push_back(n < 0 ? KeyNumber{} : KeyNumber{true, static_cast<unsigned long>(n)});
    std::vector<std::string> why;
    for (const KeyRefusal& r : refuseConflictingKeys(d, found))
        why.push_back(r.otherNumber ? "number " + std::to_string(r.ldn)
                                    : "kept " + std::to_string(r.keptKey));
    EXPECT_EQ(d.refused, c.refused);
    EXPECT_EQ(why, c.why);
    // A refused key splits as a key without number: never worked, answered by its text.
    for (std::size_t k = 0; k < d.keys.size(); ++k) {
        std::string ldn;
        std::string name;
        const int split = d.splitKey(k, ldn, name);
        if (c.refused[k]) {
            EXPECT_EQ(split, 1) << d.keys[k];
            EXPECT_EQ(ldn, "");
            EXPECT_EQ(name, d.keys[k]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RequestDevices, ConflictTable, ::testing::ValuesIn(kConflictCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Reading and answering through the documents ---------------------------------------

class AnswerTest : public frametest::FrameTest {
protected:
    std::string requestXml(const Keys& keys) {
        std::string xml = "<Command><P><List>";
        for (const std::string& k : keys) xml += "<Item id=\"" + k + "\"/>";
        return xml + "</List></P></Command>";
    }
    // "<id> <code or ok>" of each answer under /Response/R/List.
    std::vector<std::string> answers() {
        std::vector<std::string> out;
        for (int i = 0;; ++i) {
            const std::string base = "/Response/R/List/Item[" + std::to_string(i) + "]";
            CXmlNodeWrapper id = output.GetDocumentElement().FindNode(base + "/@id");
            if (!id.IsValid()) break;
            CXmlNodeWrapper code = output.GetDocumentElement().FindNode(base + "/Error/@code");
            CXmlNodeWrapper ok = output.GetDocumentElement().FindNode(base + "/Ok/@n");
            out.push_back(id.GetText() + " " +
                          (code.IsValid() ? code.GetText()
                           : ok.IsValid() ? ok.GetText()
                                          : "?"));
        }
        return out;
    }
    // The writer's part: one answer per distinct key, numbered by its record.
    void writeDistinct(const RequestDevices& d) {
        for (std::size_t k = 0; k < d.keys.size(); ++k) {
            const std::string base = "/Response/R/List/Item[" + std::to_string(k) + "]";
            ASSERT_EQ(setXmlValue(base + "/@id", d.keys[k]), 0);
            ASSERT_EQ(setXmlValue(base + "/Ok/@n", std::to_string(k)), 0);
        }
    }
};

TEST_F(AnswerTest, RepeatsGetCopiesOfTheirAnswerInRequestOrder) {
    ASSERT_TRUE(input.LoadXML(requestXml({"(0001)a", "(0002)b", "(0001)a", "(0003)c", "(0002)b"})));
    const RequestDevices d = readRequestDevices("/Command/P/List/Item[%d]/@id");
    EXPECT_EQ(d.keys, (Keys{"(0001)a", "(0002)b", "(0003)c"}));
    writeDistinct(d);
    ASSERT_EQ(answerRequestPositions("/Response/R/List", "Item", "id", d), 0);
    EXPECT_EQ(answers(), (std::vector<std::string>{"(0001)a 0", "(0002)b 1", "(0001)a 0",
                                                   "(0003)c 2", "(0002)b 1"}));
    // A copy declares no namespace of its own.
    const std::string xml = output.GetXML();
    std::size_t declarations = 0;
    for (std::size_t at = xml.find("xmlns"); at != std::string::npos;
         at = xml.find("xmlns", at + 1))
        ++declarations;
    EXPECT_EQ(declarations, 1u) << xml;
    for (int i = 0; i < 5; ++i) {
        CXmlNodeWrapper item = output.GetDocumentElement().FindNode("/Response/R/List/Item[" +
                                                                    std::to_string(i) + "]");
        ASSERT_TRUE(item.IsValid());
        EXPECT_EQ(item.GetNamespaceURI(), SRA_RESPONSE_NAMESPACE);
    }
}

TEST_F(AnswerTest, DistinctRequestLeavesTheResponseAsWritten) {
    ASSERT_TRUE(input.LoadXML(requestXml({"(0001)a", "(0002)b"})));
    const RequestDevices d = readRequestDevices("/Command/P/List/Item[%d]/@id");
    writeDistinct(d);
    const std::string before = output.GetXML();
    ASSERT_EQ(answerRequestPositions("/Response/R/List", "Item", "id", d), 0);
    EXPECT_EQ(output.GetXML(), before);
}

TEST_F(AnswerTest, KeysPastTheLimitAreAnsweredWithTheCodeAtTheirPosition) {
    Keys keys;
    for (int i = 0; i < MAX_REQUEST_DEVICES; ++i) keys.push_back("k" + std::to_string(i));
    keys.push_back("(0001)late");  // position 8192: past the limit
    keys.push_back("k5");          // a repeat of a worked key
    keys.push_back("(0002)later");
    ASSERT_TRUE(input.LoadXML(requestXml(keys)));
    const RequestDevices d = readRequestDevices("/Command/P/List/Item[%d]/@id");
    ASSERT_EQ(d.keys.size(), static_cast<std::size_t>(MAX_REQUEST_DEVICES));
    EXPECT_EQ(d.pastLimit(), 2u);
    writeDistinct(d);
    ASSERT_EQ(answerRequestPositions("/Response/R/List", "Item", "id", d), 0);
    const std::vector<std::string> got = answers();
    ASSERT_EQ(got.size(), keys.size());
    EXPECT_EQ(got[MAX_REQUEST_DEVICES - 1], "k8191 8191");
    EXPECT_EQ(got[MAX_REQUEST_DEVICES], "(0001)late 2005");
    EXPECT_EQ(got[MAX_REQUEST_DEVICES + 1], "k5 5");
    EXPECT_EQ(got[MAX_REQUEST_DEVICES + 2], "(0002)later 2005");
    // The cut is traced once, with its size.
    const std::string trace = traceText();
    const std::string line = "request names 2 devices past the limit of 8192";
    const std::size_t at = trace.find(line);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(trace.find("past the limit", at + line.size()), std::string::npos);
}

// The list ends where no device element stands; an element that stands with
// an empty key, or without the key, is an empty key wherever it comes.
TEST_F(AnswerTest, AnElementWithAnEmptyKeyGivesNoDeviceWhereverItStands) {
    struct Case {
        const char* name;
        const char* items;
        Keys keys;
        int emptyAt;  // the position traced, -1 none
    };
    const Case cases[] = {
        {"NoElement", "", {}, -1},
        {"BlankKeyIsAKey", "<Item id=\"(0001)a\"/><Item id=\" \"/>", {"(0001)a", " "}, -1},
        {"EmptyFirst", "<Item id=\"\"/><Item id=\"(0001)a\"/>", {}, 0},
        {"EmptyAfterAKey", "<Item id=\"(0001)a\"/><Item id=\"\"/><Item id=\"(0002)b\"/>", {}, 1},
        {"EmptyLast", "<Item id=\"(0001)a\"/><Item id=\"\"/>", {}, 1},
        {"NoAttribute", "<Item id=\"(0001)a\"/><Item/><Item id=\"(0002)b\"/>", {}, 1},
        {"OtherElementBetween",
         "<Item id=\"(0001)a\"/><Other/><Item id=\"(0002)b\"/>",
         {"(0001)a", "(0002)b"},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t traced = traceText().size();
        ASSERT_TRUE(
            input.LoadXML(std::string("<Command><P><List>") + c.items + "</List></P></Command>"));
        const RequestDevices d = readRequestDevices("/Command/P/List/Item[%d]/@id");
        EXPECT_EQ(d.keys, c.keys);
        EXPECT_EQ(d.positions(), c.keys.size());
        const std::string line =
            "the request device at position " + std::to_string(c.emptyAt) + " has an empty key";
        const std::string trace = traceText().substr(traced);
        EXPECT_EQ(trace.find("has an empty key") != std::string::npos, c.emptyAt >= 0) << trace;
        if (c.emptyAt >= 0) {
            EXPECT_NE(trace.find(line), std::string::npos) << trace;
        }
    }
}

// A writer that stopped early leaves the copies of what it did not write out.
TEST_F(AnswerTest, CopiesOfUnwrittenAnswersAreLeftOut) {
    ASSERT_TRUE(input.LoadXML(requestXml({"(0001)a", "(0002)b", "(0002)b", "(0001)a"})));
    const RequestDevices d = readRequestDevices("/Command/P/List/Item[%d]/@id");
    ASSERT_EQ(setXmlValue("/Response/R/List/Item[0]/@id", "(0001)a"), 0);
    ASSERT_EQ(setXmlValue("/Response/R/List/Item[0]/Ok/@n", "0"), 0);
    ASSERT_EQ(answerRequestPositions("/Response/R/List", "Item", "id", d), 0);
    EXPECT_EQ(answers(), (std::vector<std::string>{"(0001)a 0", "(0001)a 0"}));
}

}  // namespace
