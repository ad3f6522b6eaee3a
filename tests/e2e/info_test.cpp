// The five information commands run end to end: their responses with the
// swap switch off and on, missing configuration texts, locales and texts
// that need escaping.
#include <string>
#include <vector>

#include "e2e.h"
#include "frame/SRA.h"
#include "frame/xmlparser.h"
#include "model/state.h"

namespace {

using e2e::AdapterRun;
using e2e::AdapterTest;
using testsupport::xmlEscape;

const char* const DPS_PATH = "/Config/AdapterCapabilities/Features/DPS";

// Fixture shared by every test here; its helpers build the expected XML from the test's own
// configuration, so expectations follow whatever texts oem.xml holds instead of copying them.
class InfoTest : public AdapterTest {
protected:
    // A text of the test's oem.xml, escaped for an expected document.
    std::string cfg(const std::string& path) const {
        // The configuration is parsed afresh on each call, so edits made earlier in the test with
        // setConfig or removeConfig are reflected in the expected text.
        const auto doc = testsupport::parseXml(config());
        EXPECT_TRUE(doc);
        // A failed parse or an absent path is only recorded as a non-fatal failure; the helper
        // then returns an empty text, and the later comparison shows the resulting difference
        // instead of the test stopping here.
        const auto v = doc ? testsupport::valueAt(*doc, path) : std::nullopt;
        EXPECT_TRUE(v) << path;
        return xmlEscape(v.value_or(""));
    }
    // Wraps the inner elements in the Response root with the namespace from SRA.h, so each
    // expected document only has to spell out its body.
    static std::string response(const std::string& inner) {
        return std::string("<Response xmlns=\"") + SRA_RESPONSE_NAMESPACE + "\">" + inner +
               "</Response>";
    }
    // The exit code is only expected, so a wrong code still lets the diff run and show what came
    // back; the trace is printed to explain a non-zero exit.
    void expectResponse(const AdapterRun& r, const std::string& expected) {
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        // As an ASSERT inside a void helper, this returns from the helper only, skipping a diff
        // against a response that was never written; the calling test carries on.
        ASSERT_TRUE(r.responseWritten);
        // An empty diff means the two documents match; on a mismatch the actual response text is
        // printed beside the difference.
        EXPECT_EQ(testsupport::xmlDiff(expected, r.responseText), "") << r.responseText;
    }
};

// ---- queryInfo, queryConnectionParameters, queryCapabilities ----------------------

class DescriptionTest : public InfoTest, public ::testing::WithParamInterface<bool> {
protected:
    // The base SetUp runs first; with the parameter true the switch is written before any test
    // body runs, so every test of this suite is checked both with the switch off and on.
    void SetUp() override {
        InfoTest::SetUp();
        if (GetParam()) setConfig(DPS_PATH, "true");
    }
};

// Version is a fixed 8.1.1 in the expectation, while Name, Vendor, Uuid and HelpUrl come from the
// configuration; Name and Vendor carry a stringId, Uuid and HelpUrl do not.
TEST_P(DescriptionTest, QueryInfoAnswersTheAdapterIdentity) {
    const AdapterRun r = runCommand("queryInfo");
    expectResponse(r, response("<AdapterInfo>"
                               "<Name stringId=\"AdapterName\">" +
                               cfg("/Config/AdapterInfo/Name") +
                               "</Name>"
                               "<Version>8.1.1</Version>"
                               "<Vendor stringId=\"AdapterVendor\">" +
                               cfg("/Config/AdapterInfo/Vendor") +
                               "</Vendor>"
                               "<Uuid>" +
                               cfg("/Config/AdapterInfo/Uuid") +
                               "</Uuid>"
                               "<HelpUrl>" +
                               cfg("/Config/AdapterInfo/HelpUrl") +
                               "</HelpUrl>"
                               "</AdapterInfo>"));
    // The trace line shows the command's main function was entered, and an empty out shows nothing
    // besides the response was emitted there.
    EXPECT_TRUE(r.traceHas("queryInfoMain() start"));
    EXPECT_EQ(r.out, "");
}

TEST_P(DescriptionTest, QueryConnectionParametersAnswersTheConnectionForm) {
    // c and a are the configuration paths of the single Connection and its single Address; both
    // carry an id attribute plus a Title and Hint, each with its own stringId.
    const std::string c = "/Config/AdapterConnectionParameters/Connection";
    const std::string a = c + "/Addresses/Address";
    const AdapterRun r = runCommand("queryConnectionParameters");
    expectResponse(r, response("<AdapterConnectionParameters>"
                               "<Connection id=\"" +
                               cfg(c + "/@id") +
                               "\">"
                               "<Title stringId=\"PrimaryTitle\">" +
                               cfg(c + "/Title") +
                               "</Title>"
                               "<Hint stringId=\"PrimaryHint\">" +
                               cfg(c + "/Hint") +
                               "</Hint>"
                               "<Addresses><Address id=\"" +
                               cfg(a + "/@id") +
                               "\">"
                               "<Title stringId=\"AddressTitle\">" +
                               cfg(a + "/Title") +
                               "</Title>"
                               "<Hint stringId=\"AddressHint\">" +
                               cfg(a + "/Hint") +
                               "</Hint>"
                               "</Address></Addresses>"
                               "</Connection>"
                               "</AdapterConnectionParameters>"));
}

// The swap switch changes only the command list here: with it on, one more command follows the
// fifteen common ones.
TEST_P(DescriptionTest, QueryCapabilitiesAnswersSoftwareModelsFeaturesAndCommands) {
    // Version outputs with a second line, which must not reach the response.
    editState([](veksim::State& s) {
        // Only the number after "Version" on the first line is expected to reach the response:
        // this text yields 9.4.2, not 1.2.3 from the second line. vekdrd_version feeds the first
        // ReplicationSoftware entry (the Veksvr name) and arrayinfo_version the second (the Vekrc
        // name).
        s.settings["vekdrd_version"] = "Vekdrd Version 9.4.2\nCopyright line 1.2.3";
        s.settings["arrayinfo_version"] = "Vekrc_arrayinfo Version 10.0.1";
    });
    const std::string m = "/Config/AdapterCapabilities/ArrayModels/ArrayModel";
    std::string commands;
    // Command names in response order; a later test relies on restoreReplication standing at index
    // 14 of this list.
    const char* const names[] = {"queryInfo",
                                 "queryStrings",
                                 "queryErrorDefinitions",
                                 "queryCapabilities",
                                 "queryConnectionParameters",
                                 "discoverArrays",
                                 "discoverDevices",
                                 "syncOnce",
                                 "querySyncStatus",
                                 "testFailoverStart",
                                 "testFailoverStop",
                                 "failover",
                                 "prepareReverseReplication",
                                 "reverseReplication",
                                 "restoreReplication"};
    // Each name is copied into a std::string so that == compares text and + concatenates, neither
    // of which works on the bare const char*.
    for (const std::string name : names) {
        commands += "<Command name=\"" + name + "\">";
        // Only queryStrings lists locales, ja before en.
        if (name == "queryStrings")
            commands += "<Locales><Locale id=\"ja\"/><Locale id=\"en\"/></Locales>";
        // Only these two commands state an execution location, and it is source for both.
        if (name == "reverseReplication" || name == "restoreReplication")
            commands += "<ExecutionLocation>source</ExecutionLocation>";
        commands += "</Command>";
    }
    // With the switch on, prepareFailover comes last, at index 15, as an empty element.
    if (GetParam()) commands += "<Command name=\"prepareFailover\"/>";

    const AdapterRun r = runCommand("queryCapabilities");
    expectResponse(
        r, response("<AdapterCapabilities>"
                    "<ReplicationSoftwares>"
                    "<ReplicationSoftware><Name>" +
                    cfg("/Config/AdapterCapabilities/ReplicationSoftwares/Veksvr") +
                    "</Name><Version>9.4.2</Version></ReplicationSoftware>"
                    "<ReplicationSoftware><Name>" +
                    cfg("/Config/AdapterCapabilities/ReplicationSoftwares/Vekrc") +
                    "</Name><Version>10.0.1</Version></ReplicationSoftware>"
                    "</ReplicationSoftwares>"
                    "<ArrayModels>"
                    "<ArrayModel><Name>" +
                    cfg(m + "[0]/Name") + "</Name><Vendor stringId=\"AdapterVendor\">" +
                    cfg(m + "[0]/Vendor") +
                    "</Vendor></ArrayModel>"
                    "<ArrayModel><Name>" +
                    cfg(m + "[1]/Name") + "</Name><Vendor stringId=\"AdapterVendor\">" +
                    cfg(m + "[1]/Vendor") +
                    "</Vendor></ArrayModel>"
                    "</ArrayModels>"
                    "<Features>"
                    "<DeviceIdentification>initiator+number</DeviceIdentification>"
                    "<Protocols><Protocol>FC</Protocol><Protocol>iSCSI</Protocol></Protocols>"
                    "</Features>"
                    "<Commands>" +
                    commands +
                    "</Commands>"
                    "</AdapterCapabilities>"));
}

// Bool yields false then true; the name generator turns them into DpsOff and DpsOn so each
// instance has a readable name.
INSTANTIATE_TEST_SUITE_P(Dps, DescriptionTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "DpsOn" : "DpsOff";
                         });

// Configuration order is kept, not sorted: Z9 is answered before A1 and iSCSI before FC.
TEST_F(InfoTest, ProtocolsAndModelsKeepTheConfigurationsOrder) {
    setConfig("/Config/AdapterCapabilities/Features/Protocols/Protocol[0]", "iSCSI");
    setConfig("/Config/AdapterCapabilities/Features/Protocols/Protocol[1]", "FC");
    setConfig("/Config/AdapterCapabilities/Features/Protocols/Protocol[2]", "FCoE");
    setConfig("/Config/AdapterCapabilities/ArrayModels/ArrayModel[0]/Name", "Z9");
    setConfig("/Config/AdapterCapabilities/ArrayModels/ArrayModel[1]/Name", "A1");
    const AdapterRun r = runCommand("queryCapabilities");
    ASSERT_EQ(r.exitCode, 0);
    const std::string p = "/Response/AdapterCapabilities/Features/Protocols/Protocol";
    EXPECT_EQ(r.value(p + "[0]"), "iSCSI");
    EXPECT_EQ(r.value(p + "[1]"), "FC");
    EXPECT_EQ(r.value(p + "[2]"), "FCoE");
    // No fourth protocol, so exactly the three configured entries are answered.
    EXPECT_EQ(r.value(p + "[3]"), std::nullopt);
    const std::string m = "/Response/AdapterCapabilities/ArrayModels/ArrayModel";
    EXPECT_EQ(r.value(m + "[0]/Name"), "Z9");
    EXPECT_EQ(r.value(m + "[1]/Name"), "A1");
}

// Each text differs from "true" only in case, wording, digit form or a leading space; none of them
// turns the switch on.
TEST_F(InfoTest, SwitchOnlyCountsWhenExactlyTrue) {
    for (const char* text : {"True", "TRUE", "on", "1", " true"}) {
        SCOPED_TRACE(text);
        setConfig(DPS_PATH, text);
        const AdapterRun r = runCommand("queryCapabilities");
        ASSERT_EQ(r.exitCode, 0);
        // The list still ends at restoreReplication (index 14) with nothing at index 15, meaning
        // prepareFailover was not added.
        EXPECT_EQ(r.value("/Response/AdapterCapabilities/Commands/Command[14]/@name"),
                  "restoreReplication");
        EXPECT_EQ(r.value("/Response/AdapterCapabilities/Commands/Command[15]/@name"),
                  std::nullopt);
    }
}

// ---- Missing required configuration texts -------------------------------------------

struct MissingKeyCase {
    // Used both as the generated test name and by PrintTo.
    const char* label;
    const char* command;
    const char* removed;  // configuration path removed (or emptied)
    // When true the text is set to "" instead of being removed, showing that an empty text is
    // treated like a missing one.
    bool emptied;
    // Differs from removed when a whole parent is removed: removing ArrayModels makes the trace
    // name ArrayModel[0]/Name, the first text then looked for.
    const char* tracedPath;  // path named by the trace line
};

// GoogleTest calls this to print a failing parameter, so only the label is shown instead of a byte
// dump of the struct.
void PrintTo(const MissingKeyCase& c, std::ostream* os) { *os << c.label; }

class MissingKeyTest : public InfoTest, public ::testing::WithParamInterface<MissingKeyCase> {};

TEST_P(MissingKeyTest, Answers2001) {
    const MissingKeyCase& c = GetParam();
    if (c.emptied) {
        setConfig(c.removed, "");
    } else {
        removeConfig(c.removed);
    }
    // queryStrings is given the supported locale en so that the failure comes from the missing
    // text rather than from the locale check, which answers 2005 when no locale is given.
    const std::string inner = std::string(c.command) == "queryStrings"
                                  ? "<QueryStringsParameters><Locale>en</Locale>"
                                    "</QueryStringsParameters>"
                                  : "";
    // Every case expects exit code 1, error code 2001 and a trace line naming the path that was
    // looked up.
    const AdapterRun r = runCommand(c.command, inner);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errorCode(), 2001) << r.responseText;
    EXPECT_TRUE(r.traceHas(std::string("Error: oem.xml's path(") + c.tracedPath + ") is NULL"))
        << r.trace;
}

// These macros build paths by joining string literals; they are undefined right after the
// instantiation so they do not reach the tests below.
#define CONN "/Config/AdapterConnectionParameters/Connection"
#define ADDR CONN "/Addresses/Address"
#define CAPS "/Config/AdapterCapabilities"

INSTANTIATE_TEST_SUITE_P(
    Keys, MissingKeyTest,
    ::testing::Values(
        MissingKeyCase{"InfoName", "queryInfo", "/Config/AdapterInfo/Name", false,
                       "/Config/AdapterInfo/Name"},
        MissingKeyCase{"InfoVendor", "queryInfo", "/Config/AdapterInfo/Vendor", false,
                       "/Config/AdapterInfo/Vendor"},
        MissingKeyCase{"InfoUuid", "queryInfo", "/Config/AdapterInfo/Uuid", false,
                       "/Config/AdapterInfo/Uuid"},
        MissingKeyCase{"InfoHelpUrlEmpty", "queryInfo", "/Config/AdapterInfo/HelpUrl", true,
                       "/Config/AdapterInfo/HelpUrl"},
        MissingKeyCase{"ConnectionId", "queryConnectionParameters", CONN "/@id", false,
                       CONN "/@id"},
        MissingKeyCase{"ConnectionTitle", "queryConnectionParameters", CONN "/Title", false,
                       CONN "/Title"},
        MissingKeyCase{"ConnectionHint", "queryConnectionParameters", CONN "/Hint", false,
                       CONN "/Hint"},
        MissingKeyCase{"AddressId", "queryConnectionParameters", ADDR "/@id", false, ADDR "/@id"},
        MissingKeyCase{"AddressTitle", "queryConnectionParameters", ADDR "/Title", false,
                       ADDR "/Title"},
        MissingKeyCase{"AddressHintEmpty", "queryConnectionParameters", ADDR "/Hint", true,
                       ADDR "/Hint"},
        MissingKeyCase{"ServerSoftware", "queryCapabilities", CAPS "/ReplicationSoftwares/Veksvr",
                       false, CAPS "/ReplicationSoftwares/Veksvr"},
        MissingKeyCase{"ReplicationSoftware", "queryCapabilities",
                       CAPS "/ReplicationSoftwares/Vekrc", false,
                       CAPS "/ReplicationSoftwares/Vekrc"},
        MissingKeyCase{"NoArrayModel", "queryCapabilities", CAPS "/ArrayModels", false,
                       CAPS "/ArrayModels/ArrayModel[0]/Name"},
        MissingKeyCase{"ModelWithoutVendor", "queryCapabilities",
                       CAPS "/ArrayModels/ArrayModel[1]/Vendor", false,
                       CAPS "/ArrayModels/ArrayModel[1]/Vendor"},
        MissingKeyCase{"NoProtocol", "queryCapabilities", CAPS "/Features/Protocols", false,
                       CAPS "/Features/Protocols/Protocol[0]"},
        MissingKeyCase{"StringsVendorLocal", "queryStrings", "/Config/AdapterInfo/VendorLocal",
                       false, "/Config/AdapterInfo/VendorLocal"},
        MissingKeyCase{"StringsAddressHint", "queryStrings", ADDR "/Hint", false, ADDR "/Hint"},
        MissingKeyCase{"StringsAddressTitle", "queryStrings", ADDR "/Title", false, ADDR "/Title"},
        MissingKeyCase{"StringsPrimaryTitle", "queryStrings", CONN "/Title", false, CONN "/Title"},
        MissingKeyCase{"StringsPrimaryHint", "queryStrings", CONN "/Hint", false, CONN "/Hint"},
        MissingKeyCase{"StringsAdapterName", "queryStrings", "/Config/AdapterInfo/Name", false,
                       "/Config/AdapterInfo/Name"}),
    [](const ::testing::TestParamInfo<MissingKeyCase>& info) { return info.param.label; });

#undef CONN
#undef ADDR
#undef CAPS

// ---- queryErrorDefinitions ------------------------------------------------------------

class ErrorDefinitionsTest : public InfoTest, public ::testing::WithParamInterface<bool> {};

// The expected lists are built from the English error table, so the test follows the table instead
// of repeating its texts.
TEST_P(ErrorDefinitionsTest, ListsTheWarningAndTheErrorsWithEnglishTexts) {
    const bool dps = GetParam();
    if (dps) setConfig(DPS_PATH, "true");
    const AdapterRun r = runCommand("queryErrorDefinitions");
    ASSERT_EQ(r.exitCode, 0) << r.trace;
    ASSERT_TRUE(r.response);

    std::string warnings;
    std::string errors;
    for (const ErrorDefinition& row : englishErrorTable()) {
        // With the switch off, rows 2013 and 2014 are left out of the answer.
        if (!dps && (row.code == 2013 || row.code == 2014)) continue;
        const std::string code = std::to_string(row.code);
        // Code 1001 is the only warning; all other rows go to ErrorDefinitions in table order,
        // each with Description and FixHint stringIds ending in the code.
        const std::string tag = row.code == 1001 ? "WarningDefinition" : "ErrorDefinition";
        (row.code == 1001 ? warnings : errors) +=
            "<" + tag + " code=\"" + code + "\"><Description stringId=\"Description" + code +
            "\">" + xmlEscape(row.description) + "</Description><FixHint stringId=\"FixHint" +
            code + "\">" + xmlEscape(row.fixHint) + "</FixHint></" + tag + ">";
    }
    expectResponse(r, response("<WarningDefinitions>" + warnings + "</WarningDefinitions>" +
                               "<ErrorDefinitions>" + errors + "</ErrorDefinitions>"));
    ASSERT_TRUE(r.response);
    ASSERT_NE(r.response->child("WarningDefinitions"), nullptr);
    ASSERT_NE(r.response->child("ErrorDefinitions"), nullptr);
    EXPECT_EQ(r.response->child("WarningDefinitions")->children.size(), 1u);
    // With the switch on the table gives 18 rows, minus the 1001 warning that leaves 17 errors;
    // with it off 16 rows leave 15.
    EXPECT_EQ(r.response->child("ErrorDefinitions")->children.size(), dps ? 17u : 15u);
    EXPECT_EQ(r.value("/Response/ErrorDefinitions/ErrorDefinition[0]/@code"), "2000");
    const std::string last = dps ? "16" : "14";
    // The first error is 2000 and the last is 101, which sits at index 16 with the switch on and
    // index 14 with it off.
    EXPECT_EQ(r.value("/Response/ErrorDefinitions/ErrorDefinition[" + last + "]/@code"), "101");
}

INSTANTIATE_TEST_SUITE_P(Dps, ErrorDefinitionsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "DpsOn" : "DpsOff";
                         });

// Texts as they are published, misspellings included.
TEST_F(InfoTest, ErrorTextsAreKeptByteForByte) {
    // The switch is on, so rows 2013 and 2014 are present and the indices below count them.
    setConfig(DPS_PATH, "true");
    const AdapterRun en = runCommand("queryErrorDefinitions");
    ASSERT_EQ(en.exitCode, 0);
    const std::string e = "/Response/ErrorDefinitions/ErrorDefinition";
    EXPECT_EQ(en.value(e + "[12]/Description"),
              "The protect group is not congirured by all the logical disks that belong to the "
              "AT group.");
    EXPECT_EQ(en.value(e + "[9]/FixHint"),
              "Check the logs of the Pairkit and operate by referring the 'Message Guide' "
              "manual .");
    EXPECT_EQ(en.value(e + "[4]/FixHint"), "The version of the Pairkit must upper than v9.3.");
    EXPECT_EQ(en.value(e + "[16]/Description"), "Locale [\"Locale\"] not supported.");
    EXPECT_EQ(en.value("/Response/WarningDefinitions/WarningDefinition[0]/FixHint"),
              "Check the diskarray status that are being managed.");

    // With 18 rows, strings 0 to 35 are Description and FixHint pairs, two per row, so an even
    // index is a description and the next odd index its fix hint; 34 and 35 are the last row's
    // pair.
    const AdapterRun ja = runCommand("queryStrings",
                                     "<QueryStringsParameters><Locale>ja</Locale>"
                                     "</QueryStringsParameters>");
    ASSERT_EQ(ja.exitCode, 0);
    const std::string s = "/Response/Strings/String";
    EXPECT_EQ(ja.value(s + "[0]"), "当該サイトからアクセス可能なディスクアレイが存在しません。");
    EXPECT_EQ(ja.value(s + "[28]"), "testFailoverの動作は行われません。");
    EXPECT_EQ(ja.value(s + "[25]"),
              "マニュアル(QM101,QM106,QM118)に従い手動でペア、ATグループ構成をフェイルオーバ前の"
              "状態へ回復してください。その後で再保護操作を再実施してください。");
    EXPECT_EQ(ja.value(s + "[34]"), "101エラーを発見しました");
    EXPECT_EQ(ja.value(s + "[35]"), "手動で最初の状態へ回復してください");
}

// ---- queryStrings ----------------------------------------------------------------------

struct StringsCase {
    const char* locale;
    bool dps;
};

void PrintTo(const StringsCase& c, std::ostream* os) {
    *os << c.locale << (c.dps ? " (switch on)" : "");
}

class StringsTest : public InfoTest, public ::testing::WithParamInterface<StringsCase> {};

TEST_P(StringsTest, DeliversTheTableAndTheSixConfigurationTexts) {
    const StringsCase& c = GetParam();
    if (c.dps) setConfig(DPS_PATH, "true");
    const AdapterRun r =
        runCommand("queryStrings", std::string("<QueryStringsParameters><Locale>") + c.locale +
                                       "</Locale></QueryStringsParameters>");
    // Only "ja" selects the Japanese table; the other locales run through this test use the
    // English one.
    const auto& table = std::string(c.locale) == "ja" ? japaneseErrorTable() : englishErrorTable();
    std::string strings;
    const auto add = [&](const std::string& id, const std::string& text) {
        strings += "<String id=\"" + id + "\">" + xmlEscape(text) + "</String>";
    };
    int rows = 0;
    for (const ErrorDefinition& row : table) {
        if (!c.dps && (row.code == 2013 || row.code == 2014)) continue;
        add("Description" + std::to_string(row.code), row.description);
        add("FixHint" + std::to_string(row.code), row.fixHint);
        ++rows;
    }
    // 18 rows with the switch on and 16 with it off, each adding two strings.
    EXPECT_EQ(rows, c.dps ? 18 : 16);
    const std::string a = "/Config/AdapterConnectionParameters/Connection/Addresses/Address";
    // Six configuration texts follow the table rows in this order. AdapterVendor is taken from
    // VendorLocal here, whereas queryInfo answers Vendor.
    strings += "<String id=\"AdapterVendor\">" + cfg("/Config/AdapterInfo/VendorLocal") +
               "</String>"
               "<String id=\"AddressHint\">" +
               cfg(a + "/Hint") +
               "</String>"
               "<String id=\"AddressTitle\">" +
               cfg(a + "/Title") +
               "</String>"
               "<String id=\"PrimaryTitle\">" +
               cfg("/Config/AdapterConnectionParameters/Connection/Title") +
               "</String>"
               "<String id=\"PrimaryHint\">" +
               cfg("/Config/AdapterConnectionParameters/Connection/Hint") +
               "</String>"
               "<String id=\"AdapterName\">" +
               cfg("/Config/AdapterInfo/Name") + "</String>";
    expectResponse(
        r, response(std::string("<Strings locale=\"") + c.locale + "\">" + strings + "</Strings>"));
    ASSERT_TRUE(r.response);
    ASSERT_NE(r.response->child("Strings"), nullptr);
    // 18 rows × 2 + 6 = 42 strings with the switch on; 16 × 2 + 6 = 38 with it off.
    EXPECT_EQ(r.response->child("Strings")->children.size(), c.dps ? 42u : 38u);
    EXPECT_TRUE(r.traceHas("queryStringsMain() normal return"));
}

// Four cases named like en_DpsOff and ja_DpsOn, covering both tables with and without rows 2013
// and 2014.
INSTANTIATE_TEST_SUITE_P(Locales, StringsTest,
                         ::testing::Values(StringsCase{"en", false}, StringsCase{"en", true},
                                           StringsCase{"ja", false}, StringsCase{"ja", true}),
                         [](const ::testing::TestParamInfo<StringsCase>& info) {
                             return std::string(info.param.locale) +
                                    (info.param.dps ? "_DpsOn" : "_DpsOff");
                         });

struct LocaleCase {
    const char* label;
    // Inner XML handed to the command; it is empty for the case that sends no parameters at all.
    const char* parameters;
    // Error code expected in the response: 101 for a locale that is given but refused, 2005 for
    // one that is absent or empty.
    int code;
    const char* traceLine;
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.label; }

class LocaleRefusedTest : public InfoTest, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(LocaleRefusedTest, AnswersTheLocaleCode) {
    const LocaleCase& c = GetParam();
    const AdapterRun r = runCommand("queryStrings", c.parameters);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errorCode(), c.code) << r.responseText;
    // Both the specific trace line and the generic error-return line are required, so the failure
    // must pass through the command's error path.
    EXPECT_TRUE(r.traceHas(c.traceLine)) << r.trace;
    EXPECT_TRUE(r.traceHas("queryStringsMain() error return"));
}

// The locale check is case-sensitive: EN is refused with 101 just like fr, while a missing
// QueryStringsParameters and an empty Locale element both give 2005 with the same trace text.
INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleRefusedTest,
    ::testing::Values(
        LocaleCase{"Capitals",
                   "<QueryStringsParameters><Locale>EN</Locale></QueryStringsParameters>", 101,
                   "designate the language is not Japanese,the input language is :EN"},
        LocaleCase{"Unsupported",
                   "<QueryStringsParameters><Locale>fr</Locale></QueryStringsParameters>", 101,
                   "designate the language is not Japanese,the input language is :fr"},
        LocaleCase{"NoParameters", "", 2005,
                   "designate the language is empty,the path is "
                   ":/Command/QueryStringsParameters/Locale"},
        LocaleCase{"EmptyLocale", "<QueryStringsParameters><Locale/></QueryStringsParameters>",
                   2005,
                   "designate the language is empty,the path is "
                   ":/Command/QueryStringsParameters/Locale"}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return info.param.label; });

// ---- Texts that need escaping ------------------------------------------------------------

TEST_F(InfoTest, ConfigurationTextWithMarkupCharactersComesOutEscapedAndWhole) {
    // Contains ampersands, angle brackets and double quotes, so every escaping path is exercised
    // at once.
    const std::string name = "Fish & Chips <Storage> \"Lab\" & more";
    setConfig("/Config/AdapterInfo/Name", name);
    const AdapterRun info = runCommand("queryInfo");
    ASSERT_EQ(info.exitCode, 0);
    // value reads the parsed text, so an intact round trip returns the original name exactly.
    EXPECT_EQ(info.value("/Response/AdapterInfo/Name"), name);
    // The raw response must hold the entities themselves, showing the text was escaped rather than
    // dropped or cut at the first markup character.
    EXPECT_NE(info.responseText.find("Fish &amp; Chips &lt;Storage"), std::string::npos)
        << info.responseText;

    const AdapterRun strings = runCommand(
        "queryStrings", "<QueryStringsParameters><Locale>en</Locale></QueryStringsParameters>");
    ASSERT_EQ(strings.exitCode, 0);
    // With the switch off the table fills strings 0 to 31 (16 rows × 2); the six configuration
    // texts follow at 32 to 37, so AdapterName, the last of them, is at index 37.
    EXPECT_EQ(strings.value("/Response/Strings/String[37]"), name);
    EXPECT_EQ(strings.value("/Response/Strings/String[37]/@id"), "AdapterName");
}

}  // namespace
