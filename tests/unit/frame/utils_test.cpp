// Command building, the tool runner over real helper programs, the run's
// error code and the text functions of the tool-output parsers.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fake_runner.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "trace_folder.h"

namespace fs = std::filesystem;

namespace {

// Sends the trace to a fresh folder and reads back what was written.
using testsupport::TraceFolder;

// Wraps each element in angle brackets, so empty arguments and element boundaries show in failure
// messages. Example: {"tool", "", "end"} gives "<tool><><end>".
std::string show(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& a : v) s += "<" + a + ">";
    return s;
}

}  // namespace

// ---- makeCommand --------------------------------------------------------------

struct MakeCommandCase {
    const char* name;
    std::string tmpl;
    std::vector<std::string> values;
    bool valid;
    std::vector<std::string> argv;  // when valid
    std::string display;            // when valid
};

TEST(MakeCommand, BuildsOneArgumentPerWordAndRefusesUnsafeValues) {
    // Built with an explicit length, because a string literal would end at the embedded NUL.
    const std::string nul("a\0b", 3);
    const std::vector<MakeCommandCase> cases = {
        {"unquoted placeholder",
         "Vekview -d %s",
         {"array1"},
         true,
         {"Vekview", "-d", "array1"},
         "Vekview -d array1"},
        {"quoted value with blanks stays one argument",
         "Vekrc_arrayinfo -arrayname \"%s\" -linfo",
         {"my array 1"},
         true,
         {"Vekrc_arrayinfo", "-arrayname", "my array 1", "-linfo"},
         "Vekrc_arrayinfo -arrayname \"my array 1\" -linfo"},
        {"unquoted value with blanks stays one argument",
         "tool -x %s",
         {"a b"},
         true,
         {"tool", "-x", "a b"},
         "tool -x a b"},
        {"quotes glued to text",
         "Vekrc_ldlist -ldn HD \"%s\"h",
         {"00"},
         true,
         {"Vekrc_ldlist", "-ldn", "HD", "00h"},
         "Vekrc_ldlist -ldn HD \"00\"h"},
        {"empty quoted value is an empty argument",
         "tool -a \"%s\" -b",
         {""},
         true,
         {"tool", "-a", "", "-b"},
         "tool -a \"\" -b"},
        {"empty unquoted value is an empty argument",
         "tool %s end",
         {""},
         true,
         {"tool", "", "end"},
         "tool  end"},
        {"runs of blanks between words",
         "tool   -x  %s ",
         {"v"},
         true,
         {"tool", "-x", "v"},
         "tool   -x  v "},
        {"two placeholders in one word",
         "tool %s:%s",
         {"a", "b"},
         true,
         {"tool", "a:b"},
         "tool a:b"},
        {"percent sign", "tool 50%% \"%s\"", {"v"}, true, {"tool", "50%", "v"}, "tool 50% \"v\""},
        {"quoted template text with a blank",
         "tool -name \"two words\" %s",
         {"v"},
         true,
         {"tool", "-name", "two words", "v"},
         "tool -name \"two words\" v"},
        {"shell characters arrive unchanged",
         "tool %s",
         {"a;b&c|d$(e)`f` >g *"},
         true,
         {"tool", "a;b&c|d$(e)`f` >g *"},
         "tool a;b&c|d$(e)`f` >g *"},
        {"placeholder text in a value is not expanded",
         "tool %s %s",
         {"%s", "x"},
         true,
         {"tool", "%s", "x"},
         "tool %s x"},
        {"multibyte text is allowed",
         "tool %s",
         {"\xe6\x97\xa5\xe6\x9c\xac"},
         true,
         {"tool", "\xe6\x97\xa5\xe6\x9c\xac"},
         "tool \xe6\x97\xa5\xe6\x9c\xac"},
        {"no placeholders", "Vekdrd -ver", {}, true, {"Vekdrd", "-ver"}, "Vekdrd -ver"},
        {"double quote refused", "tool -a \"%s\"", {"x\" -force \""}, false, {}, ""},
        {"line feed refused", "tool %s", {"a\nb"}, false, {}, ""},
        {"carriage return refused", "tool %s", {"a\rb"}, false, {}, ""},
        {"tab refused", "tool %s", {"a\tb"}, false, {}, ""},
        {"NUL refused", "tool %s", {nul}, false, {}, ""},
        {"DEL refused", "tool %s", {"a\x7f"}, false, {}, ""},
        {"unsafe second value refused", "tool %s %s", {"ok", "\x1b[2J"}, false, {}, ""},
        {"too few values", "tool %s %s", {"a"}, false, {}, ""},
        {"too many values", "tool %s", {"a", "b"}, false, {}, ""},
        {"other conversion in template", "tool %d", {"1"}, false, {}, ""},
        {"lone percent at the end", "tool 5%", {}, false, {}, ""},
        {"unbalanced quote", "tool \"%s", {"a"}, false, {}, ""},
        {"no program", "   ", {}, false, {}, ""},
        {"empty program name", "\"%s\" -x", {""}, false, {}, ""},
        // A value that would begin an argument with '-' reads as an option.
        {"option-like value refused", "Vekview -c %s", {"-c"}, false, {}, ""},
        {"option-like quoted value refused", "Vekview -c \"%s\"", {"-rvacc"}, false, {}, ""},
        {"option-like second value refused",
         "Vekview -ac \"%s\" \"%s\"",
         {"a1", "-x"},
         false,
         {},
         ""},
        {"option-like value after an empty one refused", "tool %s%s", {"", "-x"}, false, {}, ""},
        {"dash inside a value allowed", "tool %s", {"a-b"}, true, {"tool", "a-b"}, "tool a-b"},
        {"dash after template text allowed",
         "tool %s:%s",
         {"WN", "-ld"},
         true,
         {"tool", "WN:-ld"},
         "tool WN:-ld"},
        {"template's own options allowed",
         "tool -x -y %s",
         {"v"},
         true,
         {"tool", "-x", "-y", "v"},
         "tool -x -y v"},
    };
    // A valid template splits into one argument per word, with quotes removed and glued text
    // joined, while display keeps the template's quotes. Example: HD "%s"h with 00 gives the
    // argument 00h but the display HD "00"h. A value that would begin an argument with '-' is
    // refused, even after an empty value, as in %s%s with "" and -x.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolCommand cmd = makeCommand(c.tmpl, c.values);
        EXPECT_EQ(cmd.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(show(cmd.argv), show(c.argv));
            EXPECT_EQ(cmd.display, c.display);
            EXPECT_TRUE(cmd.error.empty());
        } else {
            EXPECT_FALSE(cmd.error.empty());
            // A refused command shows only its template, never the refused value.
            EXPECT_EQ(cmd.display, c.tmpl);
        }
    }
}

TEST(MakeCommand, SafeValueCheckCoversEveryControlCharacter) {
    // Every byte below 0x20 is refused, then DEL and the double quote. An empty value and every
    // other printable byte are accepted, the shell characters and backslash included, as are bytes
    // 0x80 and 0xFF.
    for (int c = 0; c < 0x20; ++c) {
        EXPECT_FALSE(isSafeCommandValue(std::string(1, char(c)))) << c;
    }
    EXPECT_FALSE(isSafeCommandValue("\x7f"));
    EXPECT_FALSE(isSafeCommandValue("\""));
    EXPECT_TRUE(isSafeCommandValue(""));
    EXPECT_TRUE(isSafeCommandValue(" !#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~\x80\xff"));
}

// ---- _System over real programs -----------------------------------------

class SystemTest : public ::testing::Test {
protected:
    // Puts the folder of helper programs first in PATH for the whole suite, so exitwith and
    // argecho in templates resolve to them.
    static void SetUpTestSuite() {
        s_path.emplace("PATH", testsupport::pathWithFirst(TEST_PROGRAMS_DIR));
    }
    // Drops the held ScopedEnv once all tests of the suite have run.
    static void TearDownTestSuite() { s_path.reset(); }

    static inline std::optional<testsupport::ScopedEnv> s_path;
};

struct SystemCase {
    const char* name;
    std::string tmpl;
    std::vector<std::string> values;
    int rc;
    std::string out;                  // the captured text, exactly
    std::vector<std::string> traces;  // lines expected in the trace
};

TEST_F(SystemTest, RunsProgramsWithoutShellAndCapturesOutputOnEveryPath) {
    // Only exit status 0 succeeds. Standard error counts as output, and status 1 with a success
    // message still fails. A program that cannot start gives rc 1, empty output and its errno in
    // the trace.
    const std::vector<SystemCase> cases = {
        {"standard error only and exit 0 succeeds",
         "exitwith 0 -stderr \"%s\"",
         {"warning: written to standard error only"},
         0,
         "warning: written to standard error only\n",
         {"Do command: exitwith 0 -stderr \"warning: written to standard error only\"..."}},
        {"exit 1 fails despite a success message",
         "exitwith 1 -lf \"%s\"",
         {"Command completed successfully."},
         1,
         "Command completed successfully.\n",
         {"Command failed return : Command completed successfully.\n...",
          "pclose system call failed(cmdret=1, errno=0)"}},
        {"any other exit status fails",
         "exitwith 3 partial",
         {},
         1,
         "partial\n",
         {"Command failed return : partial\n...", "pclose system call failed(cmdret=3, errno=0)"}},
        {"carriage return before line feed dropped",
         "exitwith 0 %s %s",
         {"one", "two"},
         0,
         "one\ntwo\n",
         {"Do command: exitwith 0 one two..."}},
        {"quoted value with a blank is one argument",
         "argecho -arrayname \"%s\" -linfo",
         {"array A 01"},
         0,
         "[-arrayname]\n[array A 01]\n[-linfo]\n",
         {"Do command: argecho -arrayname \"array A 01\" -linfo..."}},
        {"empty values are arguments too",
         "argecho \"%s\" %s end",
         {"", ""},
         0,
         "[]\n[]\n[end]\n",
         {}},
        {"glued quotes", "argecho HD \"%s\"h", {"00"}, 0, "[HD]\n[00h]\n", {}},
        {"missing program cannot be started",
         "veksra-no-such-program -x",
         {},
         1,
         "",
         {"Command failed return : ...", "popen system call failed(errno=2)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TraceFolder trace;
        // Preset so the test shows that out is replaced on every path, including a failed start
        // that leaves it empty.
        std::string out = "stale text";
        const int rc = SYSTEM(makeCommand(c.tmpl, c.values), out);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(out, c.out);
        for (const auto& t : c.traces) EXPECT_TRUE(trace.contains(t)) << t << "\n" << trace.text();
        // The trace names the caller's file, not the runner's.
        EXPECT_TRUE(trace.contains("utils_test.cpp(")) << trace.text();
    }
}

TEST_F(SystemTest, ShellCharactersReachTheToolUnchangedAndStartNothing) {
    TraceFolder trace;
    // Any of these values, if run by a shell, would create this file.
    const std::string marker = trace.path() + "/started-by-shell";
    const std::vector<std::string> values = {"x; touch " + marker, "y && touch " + marker,
                                             "$(touch " + marker + ")", "z | touch " + marker};
    std::string out;
    ASSERT_EQ(SYSTEM(makeCommand("argecho %s \"%s\" %s %s", values), out), 0);
    std::string expected;
    for (const auto& v : values) expected += "[" + v + "]\n";
    EXPECT_EQ(out, expected);
    // The file's absence shows that no shell ran.
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(SystemTest, RefusedValueRunsNothing) {
    testsupport::FakeRunner fake;  // nothing answered: any run fails the test
    // A double quote, a line feed, an embedded NUL and a control byte are each refused before the
    // runner is reached.
    const std::vector<std::string> refused = {"a\"b", "a\nb", std::string("a\0b", 3), "\x01"};
    for (const auto& v : refused) {
        TraceFolder trace;
        std::string out = "stale";
        // A refused command returns 1 and clears out. The trace shows the template with its
        // placeholder, not the value.
        EXPECT_EQ(SYSTEM(makeCommand("Vekview -d \"%s\"", {v}), out), 1);
        EXPECT_EQ(out, "");
        EXPECT_TRUE(
            trace.contains("Command refused, nothing run: Vekview -d \"%s\" (value 1 holds"))
            << trace.text();
        EXPECT_FALSE(trace.contains("Do command")) << trace.text();
    }
    // The fake saw no command at all.
    EXPECT_TRUE(fake.commands().empty());
}

TEST_F(SystemTest, RunnerSeamSeesArgumentVectorAndMapsItsResults) {
    struct Case {
        const char* name;
        ToolRunResult result;
        int rc;
        std::string trace;
    };
    // Status 0 with no read error gives rc 0. A nonzero status, a failed start or a read error
    // gives rc 1.
    const std::vector<Case> cases = {
        {"ran, status 0", {0, 0, 0, "a\r\nb\r\n"}, 0, "Do command: Vekrc_query -atg \"g 1\"..."},
        {"ran, status 2", {0, 2, 0, "bad\r\n"}, 1, "pclose system call failed(cmdret=2, errno=0)"},
        {"not started", {-1, 0, 13, ""}, 1, "popen system call failed(errno=13)"},
        {"status 0 but reading failed", {0, 0, 5, "half"}, 1, "errno = 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FakeRunner fake;
        fake.on({"Vekrc_query", "-atg", "g 1"}, c.result);
        TraceFolder trace;
        std::string out;
        EXPECT_EQ(SYSTEM(makeCommand("Vekrc_query -atg \"%s\"", {"g 1"}), out), c.rc);
        // The runner gets the quoted value as one argument, with the quotes removed.
        EXPECT_EQ(fake.commands(),
                  (std::vector<testsupport::Argv>{{"Vekrc_query", "-atg", "g 1"}}));
        // The expected out is the tool's output with the CR of each CR LF removed. Example: "a CR
        // LF b CR LF" becomes "a LF b LF".
        std::string expectedOut = c.result.output;
        // Erasing one byte at p removes the CR and keeps the LF.
        for (std::size_t p; (p = expectedOut.find("\r\n")) != std::string::npos;)
            expectedOut.erase(p, 1);
        EXPECT_EQ(out, expectedOut);
        EXPECT_TRUE(trace.contains(c.trace)) << trace.text();
    }
}

TEST_F(SystemTest, OutputOverTheBoundIsTheToolsFailure) {
    testsupport::FakeRunner fake;
    // Exit status 0, but the runner stopped reading at its bound.
    ToolRunResult cut{0, 0, 0, "partial"};
    cut.outputCut = true;
    fake.on({"Vekview", "-d"}, cut);
    TraceFolder trace;
    std::string out;
    // A cut output fails the run even with status 0, while the partial text is still handed back.
    EXPECT_EQ(SYSTEM(makeCommand("Vekview -d"), out), 1);
    EXPECT_EQ(out, "partial");
    EXPECT_TRUE(trace.contains("Command output exceeds 268435456 bytes, the tool was stopped"))
        << trace.text();
    EXPECT_TRUE(trace.contains("Command failed return : partial..."));
}

TEST(TraceText, ControlCharactersOfRequestValuesAreEscaped) {
    struct Case {
        std::string value;
        std::string traced;
    } cases[] = {
        {"failover", "failover"},
        {"a\r\nb", "a\\r\\nb"},
        {std::string("x\0y", 3), "x\\x00y"},
        {"\t\x1b\x7f", "\\x09\\x1B\\x7F"},
        {"C:\\dir \xe6\x97\xa5", "C:\\dir \xe6\x97\xa5"},
    };
    // CR and LF become a backslash with 'r' or 'n'. Other control bytes and DEL become a
    // backslash, 'x' and two uppercase hex digits. Backslashes and multibyte text pass unchanged.
    for (const Case& c : cases) EXPECT_EQ(traceText(c.value), c.traced) << c.traced;
}

// ---- Run error code -------------------------------------------------------

TEST(ErrorCode, FirstCodeWinsAndLaterOnesAreTraced) {
    TraceFolder trace;
    // The code is a process-wide global, cleared before and after, so other tests start from zero.
    g_errorCode = 0;
    EXPECT_EQ(isErrorCodeSet(), 0);
    setErrorCode(ERR_VEKRC);
    EXPECT_NE(isErrorCodeSet(), 0);
    setErrorCode(ERR_REQUEST);
    // A repeat of the same code is traced too.
    setErrorCode(ERR_VEKRC);
    // The first code set, ERR_VEKRC, stays. The two later calls only leave trace lines with their
    // values, 2005 and 2009.
    EXPECT_EQ(g_errorCode, 2009);
    EXPECT_TRUE(trace.contains("setErrorCode() : set error code repeat: 2005")) << trace.text();
    EXPECT_TRUE(trace.contains("setErrorCode() : set error code repeat: 2009")) << trace.text();
    g_errorCode = 0;
}

// ---- Text functions -------------------------------------------------------

TEST(TextFunctions, LogDirIsTheTraceFolder) {
    TraceFolder trace;
    // getLogDir reports the folder that TraceFolder sent the trace to.
    EXPECT_EQ(getLogDir(), trace.path());
}
