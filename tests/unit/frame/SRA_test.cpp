// The request frame and the start-up gates in-process: version parsing
// through the runner seam, the order of the version checks, the
// certification hook's trust test, and the error table.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "fake_runner.h"
#include "frame/Commons.h"
#include "frame/SRA.h"
#include "frame/mirror.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "test_files.h"
#include "trace_folder.h"

namespace fs = std::filesystem;

namespace {

// One getVersion run: the tool's output and exit status, and whether the tool starts at all. It
// also holds the expected return (0 accepted, 1 refused) and the version text stored when the
// version is accepted.
struct VersionCase {
    const char* label;
    std::string output;
    int status;
    bool starts;
    int expected;
    const char* version;  // reported text when accepted
};

// Without PrintTo, gtest would show the parameter as raw bytes in test names and failure messages;
// this shows the label instead.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.label; }

class GetVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(GetVersionTest, ReadsAndJudgesTheVersion) {
    const VersionCase& c = GetParam();
    testsupport::FakeRunner tools;
    if (c.starts)
        tools.on({"Vekdrd", "-ver"}, c.status, c.output);
    else
        tools.notStarted({"Vekdrd", "-ver"}, ENOENT);
    // The output string starts as "stale" so the test can see it replaced: by the version text on
    // success, by an empty string on every refusal.
    std::string version = "stale";
    EXPECT_EQ(getVersion(makeCommand("Vekdrd -ver"), version), c.expected);
    EXPECT_EQ(version, c.expected == 0 ? c.version : "");
    // makeCommand's text must reach the runner as exactly one run of the two-word vector.
    EXPECT_EQ(tools.commands(), (std::vector<testsupport::Argv>{{"Vekdrd", "-ver"}}));
}

// The number is read after the word "Version", which is case-sensitive, on whichever line it
// appears, so a dotted number earlier in a banner is passed over. Only the rest of that line is
// kept, cut to 15 characters: "9.3.0 build 2020-03-26 rc" becomes "9.3.0 build 202". Three dotted
// numbers are needed, even for major 10. The version must be at least 9.3, and 9.10 counts as
// minor ten. A non-zero exit, a tool that does not start, or "x9.3.0" is refused.
INSTANTIATE_TEST_SUITE_P(
    Outputs, GetVersionTest,
    ::testing::Values(
        VersionCase{"ThreeNumbers", "Vekdrd Version 9.3.0\n", 0, true, 0, "9.3.0"},
        VersionCase{"MoreLinesStayOut", "Vekdrd Version 9.3.0\nCopyright 2020 Example.\n", 0, true,
                    0, "9.3.0"},
        VersionCase{"CrLfLineEnd", "Vekdrd Version 9.5.2\r\nBuild 17\r\n", 0, true, 0, "9.5.2"},
        VersionCase{"BannerDotIgnored", "Tool 1.2 ready.\nVekdrd Version 9.4.1\n", 0, true, 0,
                    "9.4.1"},
        VersionCase{"LongLineCutTo15", "Version 9.3.0 build 2020-03-26 rc\n", 0, true, 0,
                    "9.3.0 build 202"},
        VersionCase{"MajorTen", "Version 10.0.0", 0, true, 0, "10.0.0"},
        VersionCase{"MinorTen", "Version 9.10.1", 0, true, 0, "9.10.1"},
        VersionCase{"NineTwo", "Version 9.2.9", 0, true, 1, ""},
        VersionCase{"EightNine", "Version 8.9.9", 0, true, 1, ""},
        VersionCase{"TwoNumbersOnly", "Version 9.3\n", 0, true, 1, ""},
        VersionCase{"MajorTenTwoNumbers", "Version 10.1\n", 0, true, 1, ""},
        VersionCase{"NoDot", "Version 9\n", 0, true, 1, ""},
        VersionCase{"NoWord", "Vekdrd 9.3.0\n", 0, true, 1, ""},
        VersionCase{"WordCaseMatters", "version 9.3.0\n", 0, true, 1, ""},
        VersionCase{"NotANumberIsZero", "Version x9.3.0\n", 0, true, 1, ""},
        VersionCase{"Empty", "", 0, true, 1, ""},
        VersionCase{"ToolFailsWithGoodText", "Vekdrd Version 9.3.0\n", 1, true, 1, ""},
        VersionCase{"ToolMissing", "", 0, false, 1, ""}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.label; });

// The version checks write globals, so SetUp clears them and TearDown clears the error code,
// keeping one test's result out of the next.
class CheckVersionTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_errorCode = 0;
        g_svrVersion.clear();
        g_ccVersion.clear();
    }
    void TearDown() override { g_errorCode = 0; }
};

// The server tool is queried first and the replication tool second. Each accepted text goes into
// its own global, and the second is taken from output that has more than one line.
TEST_F(CheckVersionTest, BothRecentKeepsBothTexts) {
    testsupport::FakeRunner tools;
    tools.on({"Vekdrd", "-ver"}, 0, "Vekdrd Version 9.3.0\n");
    tools.on({"Vekrc_arrayinfo", "-ver"}, 0, "Vekrc_arrayinfo Version 10.2.1\nmore\n");
    EXPECT_EQ(checkVersion(), 0);
    EXPECT_EQ(g_svrVersion, "9.3.0");
    EXPECT_EQ(g_ccVersion, "10.2.1");
    EXPECT_EQ(g_errorCode, 0);
    EXPECT_EQ(tools.commands(),
              (std::vector<testsupport::Argv>{{"Vekdrd", "-ver"}, {"Vekrc_arrayinfo", "-ver"}}));
}

// A refused server version stops the check there. The second tool never runs, g_errorCode gets
// ERR_SVR_VERSION, and g_svrVersion stays empty.
TEST_F(CheckVersionTest, OldServerToolRecords2003AndSkipsTheSecondTool) {
    testsupport::FakeRunner tools;
    tools.on({"Vekdrd", "-ver"}, 0, "Vekdrd Version 9.2.0\n");
    tools.on({"Vekrc_arrayinfo", "-ver"}, 0, "Vekrc_arrayinfo Version 9.3.0\n");
    EXPECT_EQ(checkVersion(), 1);
    EXPECT_EQ(g_errorCode, ERR_SVR_VERSION);
    EXPECT_EQ(tools.commands().size(), 1u);
    EXPECT_EQ(g_svrVersion, "");
}

// A two-number version from the second tool is refused with ERR_RC_VERSION. The server version
// already read is kept, and g_ccVersion stays empty.
TEST_F(CheckVersionTest, OldReplicationToolRecords2004) {
    testsupport::FakeRunner tools;
    tools.on({"Vekdrd", "-ver"}, 0, "Vekdrd Version 9.3.0\n");
    tools.on({"Vekrc_arrayinfo", "-ver"}, 0, "Vekrc_arrayinfo Version 9.3\n");
    EXPECT_EQ(checkVersion(), 1);
    EXPECT_EQ(g_errorCode, ERR_RC_VERSION);
    EXPECT_EQ(g_svrVersion, "9.3.0");
    EXPECT_EQ(g_ccVersion, "");
}

// ---- Certification hook ----------------------------------------------------

class CertHookTest : public ::testing::Test {
protected:
    // Each test starts with the hook folder at 0755, which counts as protected; the mode tests
    // then change it.
    void SetUp() override {
        fs::create_directory(m_folder);
        fs::permissions(m_folder, fs::perms(0755));
    }
    // A copy of a helper program that prints its second argument and exits
    // with the status given as its first.
    void installHook(fs::perms mode) {
        fs::copy_file(testsupport::testProgram("exitwith"), m_hook,
                      fs::copy_options::overwrite_existing);
        fs::permissions(m_hook, mode);
    }
    // Members are built in the order they are declared, and each path is built from the one before
    // it, so these four must stay in this order.
    testsupport::TempDir m_dir{"veksra-hook"};
    const std::string m_root = m_dir.path();
    const std::string m_folder = m_root + "/CertSRA";
    const std::string m_hook = m_folder + "/hook";
};

struct HookModeCase {
    const char* label;
    unsigned fileMode;
    unsigned folderMode;
    CertHookState expected;
};

void PrintTo(const HookModeCase& c, std::ostream* os) { *os << c.label; }

// This fixture pairs CertHookTest's folder set-up with a parameter that sets the file and folder
// modes.
class CertHookModeTest : public CertHookTest, public ::testing::WithParamInterface<HookModeCase> {};

// Only a hook file and a folder that are each writable by their owner alone are trusted. Group or
// others write on either one gives Untrusted, and so does the sticky 01777 folder. reason is
// filled exactly when the result is Untrusted.
TEST_P(CertHookModeTest, TrustsOnlyAProtectedFileInAProtectedFolder) {
    const HookModeCase& c = GetParam();
    installHook(fs::perms(c.fileMode));
    fs::permissions(m_folder, fs::perms(c.folderMode));
    std::string reason;
    EXPECT_EQ(checkCertHook(m_hook, reason), c.expected);
    EXPECT_EQ(reason.empty(), c.expected != CertHookState::Untrusted);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CertHookModeTest,
    ::testing::Values(HookModeCase{"Owner755", 0755, 0755, CertHookState::Trusted},
                      HookModeCase{"OwnerOnly700", 0700, 0700, CertHookState::Trusted},
                      HookModeCase{"GroupWritable", 0775, 0755, CertHookState::Untrusted},
                      HookModeCase{"OthersWritable", 0757, 0755, CertHookState::Untrusted},
                      HookModeCase{"FolderGroupWritable", 0755, 0775, CertHookState::Untrusted},
                      HookModeCase{"FolderOthersWritable", 0755, 0757, CertHookState::Untrusted},
                      HookModeCase{"FolderSticky1777", 0755, 01777, CertHookState::Untrusted}),
    [](const ::testing::TestParamInfo<HookModeCase>& info) { return info.param.label; });

// A missing hook, or a missing folder, gives Absent. tryCertHook then returns false and leaves
// exitCode at -5, so the run goes on without the hook.
TEST_F(CertHookTest, AbsentFileOrFolderLetsTheRunGoOn) {
    std::string reason;
    EXPECT_EQ(checkCertHook(m_hook, reason), CertHookState::Absent);
    EXPECT_EQ(checkCertHook(m_root + "/missing/hook", reason), CertHookState::Absent);
    int exitCode = -5;
    EXPECT_FALSE(tryCertHook(m_hook, "req.xml", "trace", exitCode));
    EXPECT_EQ(exitCode, -5);
}

// Something at the hook path that is not a program file, here a folder, counts as Untrusted rather
// than Absent.
TEST_F(CertHookTest, FolderInPlaceOfTheProgramIsUntrusted) {
    fs::create_directory(m_hook);
    std::string reason;
    EXPECT_EQ(checkCertHook(m_hook, reason), CertHookState::Untrusted);
}

// A link in the protected folder to a program elsewhere is not trusted, even
// when the program and its own folder look protected: the test must be about
// the program file itself.
TEST_F(CertHookTest, SymbolicLinkToTheProgramIsUntrusted) {
    // The same program is Trusted at its real path. That shows the Untrusted result at the link
    // comes from the link itself.
    installHook(fs::perms(0755));
    const std::string elsewhere = m_root + "/elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms(0755));
    fs::rename(m_hook, elsewhere + "/hook");
    fs::create_symlink(elsewhere + "/hook", m_hook);
    std::string reason;
    EXPECT_EQ(checkCertHook(elsewhere + "/hook", reason), CertHookState::Trusted) << reason;
    EXPECT_EQ(checkCertHook(m_hook, reason), CertHookState::Untrusted);
    EXPECT_FALSE(reason.empty());

    // tryCertHook still ends the run for the link: exit code 1, nothing on stdout, and one error
    // line on stderr.
    int exitCode = -1;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(tryCertHook(m_hook, "7", "t", exitCode));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(exitCode, 1) << "the linked program must not run";
    EXPECT_EQ(out, "");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Skipped for an ordinary user; the name's end says so in ctest's list of tests not run.
TEST_F(CertHookTest, FileOfAnotherUserIsUntrusted_NeedsRoot) {
    // chown needs root, so an ordinary user skips this test rather than failing it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: it gives the hook and its folder to another user (chown)";
    installHook(fs::perms(0755));
    // A hook owned by user and group 65534 is untrusted. The file then goes back to root and the
    // folder is handed over instead, so the second check shows that the folder's owner counts too.
    ASSERT_EQ(::chown(m_hook.c_str(), 65534, 65534), 0);
    std::string reason;
    EXPECT_EQ(checkCertHook(m_hook, reason), CertHookState::Untrusted);
    ASSERT_EQ(::chown(m_hook.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(m_folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(checkCertHook(m_hook, reason), CertHookState::Untrusted);
}

TEST_F(CertHookTest, TrustedHookDecidesTheRunWithItsExitCodeAndOutput) {
    // The helper exits with its first argument and prints its second. An exit code of 7 and the
    // trace path followed by CR LF show that both arguments reached it and that its status became
    // the run's exit code.
    installHook(fs::perms(0755));
    int exitCode = -1;
    ::testing::internal::CaptureStdout();
    const bool ended = tryCertHook(m_hook, "7", "/some/trace", exitCode);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ended);
    EXPECT_EQ(exitCode, 7);
    EXPECT_EQ(out, "/some/trace\r\n");
}

TEST_F(CertHookTest, TrustedHookThatExitsZeroEndsTheRunWithZero) {
    // A hook that exits with 0 still ends the run: tryCertHook returns true and passes the 0 on.
    installHook(fs::perms(0755));
    int exitCode = -1;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(tryCertHook(m_hook, "0", "t", exitCode));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(exitCode, 0);
}

TEST_F(CertHookTest, UntrustedOrUnstartableHookEndsWithOneAndOneErrorLine) {
    // With mode 0777 the hook is untrusted, and with 0644 it cannot be started. Both end with exit
    // 1 and a single stderr line that names the hook path; the helper's exit 7 never comes
    // through.
    for (const unsigned mode : {0777u, 0644u}) {  // writable by others; not executable
        SCOPED_TRACE(mode);
        installHook(fs::perms(mode));
        int exitCode = -1;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(tryCertHook(m_hook, "7", "t", exitCode));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(exitCode, 1);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(m_hook), std::string::npos) << err;
    }
}

// ---- The adapter's own files -------------------------------------------------

// A name in the trace folder is the adapter's own only when the adapter
// writes it there; a file not made yet counts as well.
TEST(OwnFileAtOutputTest, NamesExactlyTheTraceFolderFilesTheAdapterWrites) {
    // ownFileAtOutput returns the target path for a name the adapter writes in the trace folder,
    // and an empty string otherwise. Names must match exactly: trace files 0 and 1 count but 2
    // does not, lock files count only for the adapter's own names, and an added ".xml" makes any
    // name foreign.
    testsupport::TempDir dir{"veksra-own"};
    const std::string traceDir = dir.path();
    const std::string request = dir.file("request.xml");
    const struct Case {
        const char* name;
        bool own;
    } cases[] = {
        {"Veksra0.trc", true},          {"Veksra1.trc", true},
        {"Veksra.tmp.4242.7", true},    {"atg.ini", true},
        {"pattern.ini", true},          {"tmp.ini", true},
        {"syncmode.ini", true},         {"prereverse.ini", true},
        {"atg.ini.lock", true},         {"pattern.ini.lock", true},
        {"tmp.ini.lock", true},         {"syncmode.ini.lock", true},
        {"prereverse.ini.lock", true},  {"MutexGetPairInfo.lock", true},
        {"PairInfo_Array02.csv", true}, {"VeksraResponse.xml", false},
        {"Veksra2.trc", false},         {"Veksra.xml", false},
        {"Veksra0.trc.xml", false},     {"atg.ini.xml", false},
        {"response.lock", false},       {"PairInfo_Array02.xml", false},
        {"response.xml", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = traceDir + "/" + c.name;
        EXPECT_EQ(ownFileAtOutput(target, request, traceDir), c.own ? target : "");
    }
}

// ---- Error table -------------------------------------------------------------

TEST(ErrorTableTest, BothLanguagesHoldTheSameCodesInTheSameOrder) {
    // Both tables must have ERROR_TABLE_ROWS rows with the same codes in the same order and no
    // code twice. The two languages must differ in both description and fix hint, and the first
    // and last codes fix both ends of the table.
    const auto& en = englishErrorTable();
    const auto& ja = japaneseErrorTable();
    ASSERT_EQ(en.size(), static_cast<std::size_t>(ERROR_TABLE_ROWS));
    ASSERT_EQ(ja.size(), en.size());
    std::set<int> seen;
    for (std::size_t i = 0; i < en.size(); ++i) {
        EXPECT_EQ(en[i].code, ja[i].code) << "row " << i;
        EXPECT_TRUE(seen.insert(en[i].code).second) << "code repeated: " << en[i].code;
        EXPECT_STRNE(en[i].description, ja[i].description) << en[i].code;
        EXPECT_STRNE(en[i].fixHint, ja[i].fixHint) << en[i].code;
    }
    EXPECT_EQ(en.front().code, ERR_NO_ACCESSIBLE_ARRAY);
    EXPECT_EQ(en.back().code, ERR_LOCALE);
}

// Across the whole table, exactly one code counts as a warning and two as swap-only. ERR_LOCALE
// and ERR_INTERNAL are checked by name as not being warnings.
TEST(ErrorTableTest, WarningAndSwapRowsAreRecognised) {
    int warnings = 0;
    int swapRows = 0;
    for (const ErrorDefinition& row : englishErrorTable()) {
        warnings += isWarningCode(row.code) ? 1 : 0;
        swapRows += isSwapOnlyCode(row.code) ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(swapRows, 2);
    EXPECT_FALSE(isWarningCode(ERR_LOCALE));
    EXPECT_FALSE(isWarningCode(ERR_INTERNAL));
}

// ---- Exceptions that escape the run ------------------------------------------

// An exception that leaves the run (here thrown by the replication library at
// start-up) ends it with exit 1 and code 2007, traced, instead of an abort.
TEST(SraMainExceptions, EndTheRunWithExitOneAnd2007) {
    // Each case replaces the library's set_options with a lambda that throws, one a
    // std::runtime_error and one an int. This reaches both kinds of catch and checks the trace
    // message each one writes.
    struct Case {
        const char* what;
        Vekrc_set_options_fn setOptions;
        const char* trace;
    };
    const Case cases[] = {
        {"standard exception",
         [](mirror::RcOptionsInfo*) -> int { throw std::runtime_error("library state lost"); },
         "Error: the run was ended by an exception: library state lost"},
        {"anything else thrown", [](mirror::RcOptionsInfo*) -> int { throw 42; },
         "Error: the run was ended by an exception: not a standard exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TraceFolder trace;
        const std::string request = trace.file("request.xml");
        // A minimal queryInfo request is enough to bring the run as far as the library call.
        testsupport::writeText(request, "<Command><Name>queryInfo</Name></Command>");
        // The configuration is read from the working folder.
        testsupport::writeText(trace.file("oem.xml"),
                               testsupport::readText(std::string(SOURCE_DIR) + "/config/oem.xml"));
        // sraMain reads oem.xml from the working folder, so the folder is switched to the trace
        // folder and put back right after sraMain returns.
        const fs::path before = fs::current_path();
        fs::current_path(trace.path());
        MirrorApi api;
        api.set_options = c.setOptions;
        setMirrorApi(api);
        g_errorCode = 0;
        std::string arg0 = "Veksra", arg1 = request, arg2 = trace.path();
        // argv is laid out like main's: program name, request file, trace folder, then a null end.
        // The named strings own the characters, and data() gives the writable char pointers that
        // argv needs.
        char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
        const int exitCode = sraMain(3, argv);
        fs::current_path(before);
        EXPECT_EQ(exitCode, 1);
        EXPECT_EQ(g_errorCode, ERR_SYSTEM);
        EXPECT_TRUE(trace.contains(c.trace)) << trace.text();
        // The default MirrorApi and a zero error code are put back after each case, so the
        // throwing library does not reach the next case or later tests.
        setMirrorApi(MirrorApi{});
        g_errorCode = 0;
    }
}

}  // namespace
