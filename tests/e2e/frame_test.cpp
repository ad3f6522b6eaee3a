// The request frame run end to end: argument forms, trace folder, request
// and configuration failures, refused commands, the start-up gates and the
// error response.
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "e2e.h"
#include "frame/SRA.h"
#include "frame/xmlparser.h"
#include "model/state.h"

namespace fs = std::filesystem;

namespace {

using e2e::AdapterRun;
using e2e::AdapterTest;

// Templates for the trace's last line. lastLine puts the command name in place of the %s, so an
// empty name gives "main()", which is what a run that ends before it has read the request writes.
const char* const NORMAL_END = "=================== main(%s) normal end ===================";
const char* const ERROR_END = "=================== main(%s) error end ===================";

// Replaces only the first "%s", and the form must contain one. Example: lastLine(NORMAL_END,
// "queryInfo") gives "=================== main(queryInfo) normal end ===================".
std::string lastLine(const char* form, const std::string& name) {
    std::string line = form;
    line.replace(line.find("%s"), 2, name);
    return line;
}

// The two version queries, in this order, that a run passing the start-up gates makes. Tests
// compare toolRuns() with this list, and a run stopped by the server gate shows only "Vekdrd -ver"
// (see VersionGateTest).
const std::vector<std::string> BOTH_VERSION_RUNS = {"Vekdrd -ver", "Vekrc_arrayinfo -ver"};

// ---- Argument forms ------------------------------------------------------------

struct ArgsCase {
    // Used as the gtest case name and printed by PrintTo.
    const char* label;
    // Arguments given to the adapter after its program name.
    std::vector<std::string> args;
    // Expected exit code, and the exact text expected on stdout.
    int exitCode;
    const char* out;
};

// Lets gtest print only the label in failure messages instead of a byte dump of the struct.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.label; }

class ArgumentFormTest : public AdapterTest, public ::testing::WithParamInterface<ArgsCase> {};

// An argument form that is not a two-argument run must print one text and exit without writing
// stderr, a trace, a journal entry or a response.
TEST_P(ArgumentFormTest, PrintsOneTextAndTouchesNothing) {
    const ArgsCase& c = GetParam();
    const AdapterRun r = runWithArgs(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.trace, "");
    EXPECT_TRUE(r.journal.empty());
    EXPECT_FALSE(r.responseWritten);
}

// Only a lone lowercase "-ver" prints the version. Capitals, no argument, any other single word or
// three arguments all give the parameter error with exit 1.
INSTANTIATE_TEST_SUITE_P(
    Forms, ArgumentFormTest,
    ::testing::Values(
        ArgsCase{"Version", {"-ver"}, 0, "Veksra   Version 8.1.1"},
        ArgsCase{"VersionInCapitals", {"-VER"}, 1, "cmd line parameters error"},
        ArgsCase{"NoArgument", {}, 1, "cmd line parameters error"},
        ArgsCase{"OneOtherArgument", {"request.xml"}, 1, "cmd line parameters error"},
        ArgsCase{"ThreeArguments", {"request.xml", "trace", "x"}, 1, "cmd line parameters error"}),
    [](const ::testing::TestParamInfo<ArgsCase>& info) { return info.param.label; });

TEST_F(AdapterTest, VersionWordWithASecondArgumentIsAnOrdinaryRun) {
    // With two arguments, "-ver" is taken as the request path. Opening it fails ("freopen
    // failed"), and the last line carries an empty command name because no request was read.
    const AdapterRun r = runWithArgs({"-ver", "trace"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.traceHas("Error: freopen failed"));
    EXPECT_TRUE(r.traceHas(lastLine(ERROR_END, "")));
    EXPECT_FALSE(r.responseWritten);
}

// ---- Trace folder --------------------------------------------------------------

TEST_F(AdapterTest, MissingTraceFolderIsCreatedBeforeTheFirstLine) {
    writeRequest(testsupport::requestXml("queryInfo", responsePath()));
    // Both levels of this folder are missing, so the run must create the parent as well as the
    // trace folder itself.
    const std::string folder = inDir("new/trace");
    const AdapterRun r = runWithArgs({requestPath(), folder});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The _taccess text reports the folder as missing before it is made. The run still exits 0.
    EXPECT_EQ(r.out, " _taccess() return -1");
    ASSERT_TRUE(fs::is_directory(folder));
    // Inside the trace folder the trace file is named Veksra0.trc.
    const std::string trace = e2e::readText(folder + "/Veksra0.trc");
    ASSERT_FALSE(trace.empty());
    // Only the first line of the trace is searched for the start message. This shows the folder
    // existed before anything was traced.
    EXPECT_NE(trace.substr(0, trace.find('\n')).find("main start(Version: 8.1.1"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find(lastLine(NORMAL_END, "queryInfo")), std::string::npos);
    EXPECT_TRUE(r.responseWritten);
}

TEST_F(AdapterTest, TraceFolderThatCannotBeCreatedEndsWithoutResponse) {
    writeRequest(testsupport::requestXml("queryInfo", responsePath()));
    // The path lies under a regular file, so it cannot be created. No trace can exist, so the
    // failure is checked on stdout only.
    const std::string folder = inDir("oem.xml/trace");  // below a regular file
    const AdapterRun r = runWithArgs({requestPath(), folder});
    EXPECT_EQ(r.exitCode, 1);
    // The expected stdout is one concatenation. There is no newline between "failed" and the
    // log-init message.
    EXPECT_EQ(r.out, " _taccess() return -1 System(" + folder +
                         ") failedVeksra log init failed, ret = 1\n");
    EXPECT_FALSE(r.responseWritten);
    EXPECT_TRUE(r.journal.empty());
}

TEST_F(AdapterTest, TraceThatCannotBeOpenedEndsWithoutResponse) {
    writeRequest(testsupport::requestXml("queryInfo", responsePath()));
    // The path names an existing file, so opening a trace inside it fails. Log init reports the
    // return value given here, and no response or journal entry follows.
    const AdapterRun r = runWithArgs({requestPath(), inDir("oem.xml")});  // a file, not a folder
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("g_log.log_init() failed.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Veksra log init failed, ret = 20482\n"), std::string::npos) << r.out;
    EXPECT_FALSE(r.responseWritten);
    EXPECT_TRUE(r.journal.empty());
}

// ---- Start-up failures before the request is known -------------------------------

struct StartupCase {
    const char* label;
    // Selects which single input the test breaks.
    enum { BadRequest, MissingRequest, NoConfig, BadConfig } kind;
    // Every line listed here must appear in the trace.
    std::vector<const char*> traceLines;
    bool toolsRun;
};

void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.label; }

class StartupFailureTest : public AdapterTest, public ::testing::WithParamInterface<StartupCase> {};

// A start-up failure before the request is known ends with exit 1, no response, the last line with
// an empty name, and no tool run.
TEST_P(StartupFailureTest, EndsWithOneAndNoResponse) {
    const StartupCase& c = GetParam();
    // A valid request is written first, so each case breaks exactly one input.
    writeRequest(testsupport::requestXml("queryInfo", responsePath()));
    switch (c.kind) {
        case StartupCase::BadRequest:
            // Leaves the root element unclosed, so the request is not well-formed XML.
            writeRequest("<Command><Name>queryInfo</Name><OutputFile>" + responsePath() +
                         "</OutputFile>");
            break;
        // Removing the request makes opening it fail ("freopen failed"), the same trace line as
        // the "-ver trace" run above.
        case StartupCase::MissingRequest: fs::remove(requestPath()); break;
        // oem.xml is the configuration in the test folder. A missing file and a malformed one both
        // trace the load failure and then the system init failure.
        case StartupCase::NoConfig: fs::remove(inDir("oem.xml")); break;
        case StartupCase::BadConfig: writeConfig("<Config><AdapterInfo>"); break;
    }
    const AdapterRun r = run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.responseWritten);
    // Each missing line is reported together with the whole trace to show what was written
    // instead.
    for (const char* line : c.traceLines) EXPECT_TRUE(r.traceHas(line)) << line << "\n" << r.trace;
    EXPECT_TRUE(r.traceHas(lastLine(ERROR_END, "")));
    EXPECT_TRUE(r.toolRuns().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StartupFailureTest,
    ::testing::Values(
        StartupCase{"RequestNotXml", StartupCase::BadRequest, {"Error: load xml failed"}, false},
        StartupCase{
            "RequestMissing", StartupCase::MissingRequest, {"Error: freopen failed"}, false},
        StartupCase{"ConfigMissing",
                    StartupCase::NoConfig,
                    {"Error: Load oem.xml file failed", "Error: system init failed"},
                    false},
        StartupCase{"ConfigNotXml",
                    StartupCase::BadConfig,
                    {"Error: Load oem.xml file failed", "Error: system init failed"},
                    false}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return info.param.label; });

TEST_F(AdapterTest, RefusedLibraryOptionsEndTheStartUp) {
    // The fault makes Vekrc_set_options return 1. Start-up stops at that call: no tool runs and
    // only this one library call is recorded.
    editState([](veksim::State& s) {
        veksim::LibFault fault;
        fault.call = "Vekrc_set_options";
        fault.ret = 1;
        s.libFaults.push_back(fault);
    });
    const AdapterRun r = runCommand("queryInfo");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.responseWritten);
    EXPECT_TRUE(r.traceHas("Vekrc_set_options() Error return"));
    EXPECT_TRUE(r.traceHas("Error: system init failed"));
    EXPECT_TRUE(r.toolRuns().empty());
    ASSERT_EQ(r.libraryCalls().size(), 1u);
    // rfind with position 0 checks that the recorded call begins with the name, whatever arguments
    // follow it.
    EXPECT_EQ(r.libraryCalls()[0].rfind("Vekrc_set_options", 0), 0u) << r.libraryCalls()[0];
}

// ---- An earlier run's response never outlives a run that could not answer ---------

struct StaleCase {
    const char* label;
    // Selects how start-up is made to fail. The last two cases hide the library or the tools
    // through the environment instead of editing files.
    enum { NoConfig, BadConfig, LibraryRefused, NoLibrary, NoTools } kind;
    int errorCode;  // the code this run answers, -1 when it answers nothing
};

void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.label; }

class StaleResponseTest : public AdapterTest, public ::testing::WithParamInterface<StaleCase> {};

// A stale answer is written at the output path first. Every start-up failure must remove it and
// trace "stale response file ". Only a failure that answers may leave a file, and that file must
// be this run's error.
TEST_P(StaleResponseTest, EarlierAnswerIsGoneBeforeTheStartUpCanFail) {
    const StaleCase& c = GetParam();
    const std::string out = inDir("answer.xml");
    const std::string stale =
        "<Response><AdapterInfo>an earlier run's answer</AdapterInfo></Response>";
    e2e::writeText(out, stale);
    writeRequest(testsupport::requestXml("queryInfo", out));
    e2e::RunOptions options;
    const std::string emptyFolder = inDir("empty");
    // An empty folder used as a search path hides whatever the adapter expects to find through it.
    fs::create_directory(emptyFolder);
    switch (c.kind) {
        case StaleCase::NoConfig: fs::remove(inDir("oem.xml")); break;
        case StaleCase::BadConfig: writeConfig("<Config><AdapterInfo>"); break;
        case StaleCase::LibraryRefused:
            editState([](veksim::State& s) {
                veksim::LibFault fault;
                fault.call = "Vekrc_set_options";
                fault.ret = 1;
                s.libFaults.push_back(fault);
            });
            break;
        case StaleCase::NoLibrary:
            options.editEnvironment = [&](testsupport::Environment& env) {
                // With LD_LIBRARY_PATH set to the empty folder only, the library cannot be loaded.
                // This run answers nothing.
                env["LD_LIBRARY_PATH"] = emptyFolder;
            };
            break;
        case StaleCase::NoTools:
            options.editEnvironment = [&](testsupport::Environment& env) {
                // The empty folder comes first, and /usr/bin and /bin stay on PATH. This case ends
                // with an answer carrying 2003.
                env["PATH"] = emptyFolder + ":/usr/bin:/bin";
            };
            break;
    }
    const AdapterRun r = run(options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.traceHas("stale response file ")) << r.trace;
    if (c.errorCode < 0) {
        // The file must be gone. If it is not, its remaining content is printed.
        EXPECT_FALSE(fs::exists(out)) << e2e::readText(out);
        return;
    }
    // A blank AdapterRun is filled with the parsed file only so that its errorCode() reader can be
    // reused on a path other than responsePath().
    AdapterRun answer;
    answer.response = testsupport::parseXml(e2e::readText(out));
    EXPECT_EQ(answer.errorCode(), c.errorCode) << e2e::readText(out);
}

// Only the missing-tools case writes an answer, and its code 2003 matches the server version gate
// in VersionGateTest.
INSTANTIATE_TEST_SUITE_P(
    StartUps, StaleResponseTest,
    ::testing::Values(StaleCase{"ConfigMissing", StaleCase::NoConfig, -1},
                      StaleCase{"ConfigNotXml", StaleCase::BadConfig, -1},
                      StaleCase{"LibraryRefusesOptions", StaleCase::LibraryRefused, -1},
                      StaleCase{"LibraryMissing", StaleCase::NoLibrary, -1},
                      StaleCase{"ToolsMissing", StaleCase::NoTools, 2003}),
    [](const ::testing::TestParamInfo<StaleCase>& info) { return info.param.label; });

// ---- Output file ------------------------------------------------------------------

TEST_F(AdapterTest, RequestWithoutOutputFileStillRunsItsCommand) {
    // An empty output file name with the response namespace. The command still runs and exits 0,
    // but no file is written, and the trace reports the null name.
    writeRequest(testsupport::requestXml("queryInfo", "", "", SRA_RESPONSE_NAMESPACE));
    const AdapterRun r = run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.responseWritten);
    EXPECT_TRUE(r.traceHas("Error: InputXML file Command OutputFileName is null"));
    EXPECT_TRUE(r.traceHas(lastLine(NORMAL_END, "queryInfo")));
    // Both version queries ran, so the start-up gates were passed before the command.
    EXPECT_EQ(r.toolRuns(), BOTH_VERSION_RUNS);
}

TEST_F(AdapterTest, FailingCommandWithoutOutputFileEndsWithItsResult) {
    // Without an output file, the exit code still follows the command's result: 1 for the unknown
    // name. The trace shows 2005 being recorded.
    writeRequest(testsupport::requestXml("unknownCommand", "", "", SRA_RESPONSE_NAMESPACE));
    const AdapterRun r = run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.responseWritten);
    EXPECT_TRUE(r.traceHas("setErrorCode() : set error code repeat: 2005"));
}

// A response that cannot be written fails the run, even after a handler
// that succeeded: the orchestrator must never take exit 0 without an answer.
TEST_F(AdapterTest, ResponseThatCannotBeSavedEndsTheRunWithExitOne) {
    // The parent folders do not exist, so saving the response must fail.
    const std::string unreachable = inDir("no/such/folder/response.xml");
    writeRequest(testsupport::requestXml("queryInfo", unreachable, "", SRA_RESPONSE_NAMESPACE));
    const AdapterRun r = run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.traceHas("main(queryInfo) error end"));
    EXPECT_FALSE(fs::exists(unreachable));
    EXPECT_TRUE(r.traceHas("Error: Output File(" + unreachable + ") save failed"));
    // The save failure shows up as termGlobalVar's error return, and this is what turns a
    // successful handler into exit 1.
    EXPECT_TRUE(r.traceHas("termGlobalVar error return."));
}

TEST_F(AdapterTest, RequestWithoutNamespaceIsReadTheSameWay) {
    // requestXml without a namespace argument. The handler still answers, and its version is read
    // back from the response.
    writeRequest(testsupport::requestXml("queryInfo", responsePath()));
    const AdapterRun r = run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.value("/Response/AdapterInfo/Version"), "8.1.1");
}

TEST_F(AdapterTest, EmptyCommandNameAnswers2005) {
    // An empty name answers 2005, unlike unknown names, which answer 2000.
    const AdapterRun r = runCommand("");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errorCode(), 2005);
    EXPECT_TRUE(r.traceHas("Error: InputXML file CommandName is null"));
}

// ---- Refused commands ----------------------------------------------------------------

// Every command of the dispatch table besides the information commands; those
// whose handler is not plugged in yet must be refused like an unknown name.
const char* const DISPATCHED_COMMANDS[] = {
    "discoverArrays",     "discoverDevices",
    "testFailoverStart",  "testFailoverStop",
    "prepareFailover",    "failover",
    "syncOnce",           "querySyncStatus",
    "reverseReplication", "prepareReverseReplication",
    "restoreReplication",
};

struct RefusedCase {
    std::string name;
    // Whether the DPS feature switch is turned on in the configuration for this case.
    bool dps;
    // Trace line expected for this refusal.
    std::string traceLine;
};

// Shows the command name and marks the switch-on cases in failure messages.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name << (c.dps ? " (switch on)" : "");
}

// Fixed cases come first. Then, for each dispatched command with the switch off and on, a case is
// added when hasCommandHandler reports no handler. prepareFailover with the switch off is skipped
// in the loop because the fixed list already refuses it with its own "not support" line, and a
// second entry would repeat a test name. "QueryInfo" shows that names are matched case by case.
std::vector<RefusedCase> refusedCases() {
    std::vector<RefusedCase> cases = {
        {"prepareRestoreReplication", false,
         "Error: prepareRestoreReplication command not support"},
        {"prepareRestoreReplication", true, "Error: prepareRestoreReplication command not support"},
        {"prepareFailover", false, "Error: prepareFailover command not support"},
        {"unknownCommand", false, "Error: unknown command found: unknownCommand"},
        {"QueryInfo", false, "Error: unknown command found: QueryInfo"},
    };
    for (const char* name : DISPATCHED_COMMANDS) {
        for (const bool dps : {false, true}) {
            if (!dps && std::string(name) == "prepareFailover") continue;  // refused above
            if (hasCommandHandler(name, dps)) continue;
            cases.push_back({name, dps, std::string("Error: unknown command found: ") + name});
        }
    }
    return cases;
}

class RefusedCommandTest : public AdapterTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCommandTest, AnswersOneErrorElementWith2000) {
    const RefusedCase& c = GetParam();
    // Turns on the DPS feature in the configuration before the run.
    if (c.dps) setConfig("/Config/AdapterCapabilities/Features/DPS", "true");
    const AdapterRun r = runCommand(c.name);
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_TRUE(r.response) << r.responseText;
    EXPECT_EQ(r.errorCode(), 2000) << r.responseText;
    // The root and its first child, the Error element, must both carry the response namespace.
    EXPECT_EQ(r.response->ns, SRA_RESPONSE_NAMESPACE);
    EXPECT_EQ(r.response->children[0].ns, SRA_RESPONSE_NAMESPACE);
    EXPECT_TRUE(r.traceHas(c.traceLine)) << r.trace;
    EXPECT_TRUE(r.traceHas(lastLine(ERROR_END, c.name)));
    EXPECT_EQ(r.out, "");  // no banner for a refused command
    // The refusal happens after both version queries, so the start-up gates run before dispatch.
    EXPECT_EQ(r.toolRuns(), BOTH_VERSION_RUNS);
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedCommandTest, ::testing::ValuesIn(refusedCases()),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             // Test names are the command name, with "_DpsOn" added for switch-on
                             // cases so the two variants stay distinct.
                             return info.param.name + (info.param.dps ? "_DpsOn" : "");
                         });

// ---- Banner ------------------------------------------------------------------------

struct BannerCase {
    const char* name;
    // Whether the DPS feature switch is turned on for this case.
    bool dps;
    const char* shown;  // name shown by the banner; nullptr: no banner
};

void PrintTo(const BannerCase& c, std::ostream* os) {
    *os << c.name << (c.dps ? " (switch on)" : "");
}

class BannerTest : public AdapterTest, public ::testing::WithParamInterface<BannerCase> {};

// The banner comes before the handler runs, so a request without parameters
// shows it whatever the handler answers.
TEST_P(BannerTest, PrintsTheTwoBannerLinesFirstOrNone) {
    const BannerCase& c = GetParam();
    // A command without a handler is refused instead, which RefusedCommandTest covers, so there is
    // no banner to check.
    if (!hasCommandHandler(c.name, c.dps)) GTEST_SKIP() << "handler not plugged in yet";
    if (c.dps) setConfig("/Config/AdapterCapabilities/Features/DPS", "true");
    const AdapterRun r = runCommand(c.name);
    if (c.shown == nullptr) {
        EXPECT_EQ(r.out.find("command from SRM"), std::string::npos) << r.out;
        return;
    }
    // The banner must be the first two lines of stdout.
    const std::size_t first = r.out.find('\n');
    ASSERT_NE(first, std::string::npos) << r.out;
    const std::string line1 = r.out.substr(0, first);
    // If there is no second newline, find returns npos. The length then exceeds the rest of the
    // string, so substr takes everything after the first line.
    const std::string line2 = r.out.substr(first + 1, r.out.find('\n', first + 1) - first - 1);
    // Searched with find because each banner line begins with text before ":[verbose]".
    EXPECT_NE(line1.find(":[verbose] Dravo_Storage_Replication_Adapter/ Version 8.1.1; build: "),
              std::string::npos)
        << r.out;
    EXPECT_NE(line2.find(std::string(":[verbose] Receving \"") + c.shown + "\" command from SRM"),
              std::string::npos)
        << r.out;
}

// discoverArrays and querySyncStatus print no banner. With the switch on, failover is announced as
// DPSFailover, and prepareFailover is only listed with the switch on.
INSTANTIATE_TEST_SUITE_P(
    Commands, BannerTest,
    ::testing::Values(BannerCase{"discoverArrays", false, nullptr},
                      BannerCase{"discoverDevices", false, "discoverDevices"},
                      BannerCase{"testFailoverStart", false, "testFailoverStart"},
                      BannerCase{"testFailoverStop", false, "testFailoverStop"},
                      BannerCase{"failover", false, "failover"},
                      BannerCase{"failover", true, "DPSFailover"},
                      BannerCase{"prepareFailover", true, "prepareFailover"},
                      BannerCase{"syncOnce", false, "syncOnce"},
                      BannerCase{"querySyncStatus", false, nullptr},
                      BannerCase{"reverseReplication", false, "reverseReplication"},
                      BannerCase{"prepareReverseReplication", false, "prepareReverseReplication"},
                      BannerCase{"restoreReplication", false, "restoreReplication"}),
    [](const ::testing::TestParamInfo<BannerCase>& info) {
        return std::string(info.param.name) + (info.param.dps ? "_DpsOn" : "");
    });

// ---- Start-up gates ----------------------------------------------------------------

// Skipped for an ordinary user; the name's end says so in ctest's list of tests not run.
TEST_F(AdapterTest, CallerWhoIsNotAdministratorGets2002AndNoToolRuns_NeedsRoot) {
    // The test needs root to start the adapter as another user. The "_NeedsRoot" ending of its
    // name marks the skip in ctest's list.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: it starts the adapter as another user (uid 65534)";
    e2e::RunOptions asNobody;
    // Runs the adapter without privileges, as the user named in the skip message.
    asNobody.unprivileged = true;
    const AdapterRun r = runCommand("queryInfo", "", asNobody);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.errorCode(), 2002) << r.responseText;
    EXPECT_NE(r.out.find("User is not Administrator\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.traceHas("Error, checkUserPermit() is failed"));
    // The user check comes before the version gates, so no tool runs.
    EXPECT_TRUE(r.toolRuns().empty());
}

struct VersionGateCase {
    const char* label;
    // Version text Vekdrd prints; nullptr makes the tool fail instead.
    const char* vekdrd;  // version output; nullptr: tool fails
    // Same rule for Vekrc_arrayinfo.
    const char* arrayinfo;
    // Error code expected in the response.
    int code;
    // Tool runs expected before the gate stops the run.
    std::vector<std::string> runs;
};

void PrintTo(const VersionGateCase& c, std::ostream* os) { *os << c.label; }

class VersionGateTest : public AdapterTest,
                        public ::testing::WithParamInterface<VersionGateCase> {};

TEST_P(VersionGateTest, RefusesOldOrUnreadableTools) {
    const VersionGateCase& c = GetParam();
    // Each tool either gets its version text as a simulator setting or gets a fault that makes it
    // exit with status 1.
    editState([&](veksim::State& s) {
        const std::pair<const char*, const char*> tools[] = {{"Vekdrd", c.vekdrd},
                                                             {"Vekrc_arrayinfo", c.arrayinfo}};
        for (const auto& [tool, output] : tools) {
            if (output != nullptr) {
                // The settings key is chosen by tool name.
                s.settings[std::string(tool) == "Vekdrd" ? "vekdrd_version" : "arrayinfo_version"] =
                    output;
                continue;
            }
            veksim::ToolFault fault;
            fault.tool = tool;
            fault.mode = veksim::ToolFault::Mode::Fail;
            fault.exitStatus = 1;
            fault.text = std::string(tool) + " Version 9.3.0";  // a good text does not help
            s.toolFaults.push_back(fault);
        }
    });
    const AdapterRun r = runCommand("queryInfo");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errorCode(), c.code) << r.responseText;
    EXPECT_EQ(r.toolRuns(), c.runs);
    // Both gates write the same trace line, so the code and tool runs tell them apart.
    EXPECT_TRUE(r.traceHas("Error, Veksvr or Vekpk Version is not support"));
}

// Vekdrd 9.2.9, a two-number "9.3", text with no version, or a failing tool all answer 2003 and
// stop after the first query. Vekdrd 9.3.0 and 10.0.0 pass on to Vekrc_arrayinfo, where 8.9.9, a
// missing version or a failure answer 2004 after both queries.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionGateTest,
    ::testing::Values(
        VersionGateCase{"ServerOld",
                        "Vekdrd Version 9.2.9",
                        "Vekrc_arrayinfo Version 9.3.0",
                        2003,
                        {"Vekdrd -ver"}},
        VersionGateCase{"ServerTwoNumbers",
                        "Vekdrd Version 9.3",
                        "Vekrc_arrayinfo Version 9.3.0",
                        2003,
                        {"Vekdrd -ver"}},
        VersionGateCase{"ServerUnreadable",
                        "no version here",
                        "Vekrc_arrayinfo Version 9.3.0",
                        2003,
                        {"Vekdrd -ver"}},
        VersionGateCase{
            "ServerFails", nullptr, "Vekrc_arrayinfo Version 9.3.0", 2003, {"Vekdrd -ver"}},
        VersionGateCase{"ReplicationOld", "Vekdrd Version 9.3.0", "Vekrc_arrayinfo Version 8.9.9",
                        2004, BOTH_VERSION_RUNS},
        VersionGateCase{"ReplicationUnreadable", "Vekdrd Version 10.0.0", "Vekrc_arrayinfo", 2004,
                        BOTH_VERSION_RUNS},
        VersionGateCase{"ReplicationFails", "Vekdrd Version 9.3.0", nullptr, 2004,
                        BOTH_VERSION_RUNS}),
    [](const ::testing::TestParamInfo<VersionGateCase>& info) { return info.param.label; });

// ---- Error response ------------------------------------------------------------------

TEST_F(AdapterTest, FirstRecordedCodeWinsOverTheDefault) {
    // Without HelpUrl, queryInfo fails and records 2001. A later 2000 is traced as a repeat and
    // does not replace it.
    removeConfig("/Config/AdapterInfo/HelpUrl");
    const AdapterRun r = runCommand("queryInfo");
    EXPECT_EQ(r.exitCode, 1);
    // The partial response is dropped: only the Error element is left.
    EXPECT_EQ(r.errorCode(), 2001) << r.responseText;
    // The incomplete response is written to the trace before it is dropped.
    EXPECT_TRUE(r.traceHas("dump incompleted output xml: "));
    EXPECT_TRUE(r.traceHas("setErrorCode() : set error code repeat: 2000"));
    EXPECT_TRUE(r.traceHas(lastLine(ERROR_END, "queryInfo")));
}

TEST_F(AdapterTest, SuccessfulRunTracesTheResponseAndItsLastLine) {
    const AdapterRun r = runCommand("queryConnectionParameters");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.traceHas("output xml : \n"));
    const std::string last = lastLine(NORMAL_END, "queryConnectionParameters");
    // Guards the substr below against a trace shorter than the expected ending.
    ASSERT_GE(r.trace.size(), last.size() + 2);
    // The trace must end with the normal last line followed by CRLF, so nothing is traced after
    // it.
    EXPECT_EQ(r.trace.substr(r.trace.size() - last.size() - 2), last + "\r\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
