// Process runner: captured output, exit status, start failures, arguments
// passed verbatim, and no descriptor leaking into the child.
#include "platform/process.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using platform::ProcessResult;
using platform::runProcess;
using testsupport::TempDir;
using testsupport::testProgram;

// Helper whose first argument picks a behaviour: mixed output, a given exit code, a signal,
// reading stdin, echoing arguments, bulk output or listing descriptors.
const std::string kChild = testProgram("platform_child");

// One run of the helper: a label, the arguments after the program path, the expected status and
// the exact combined output.
struct StatusCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string output;
};

// gtest prints the parameter through this overload; printing only the label keeps failure messages
// short.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.what; }

class RunProcessStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(RunProcessStatus, CapturesOutputAndStatus) {
    const StatusCase& c = GetParam();
    std::vector<std::string> argv{kChild};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Stdout and stderr arrive in one output string, in the order they were written, as the
    // "mixed" case checks.
    const ProcessResult r = runProcess(argv);
    ASSERT_TRUE(r.started) << "err " << r.err;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.output);
    // err is 0 for any program that started, whatever its exit status.
    EXPECT_EQ(r.err, 0);
}

// A killed child's status is 128 plus the signal number, so SIGKILL and SIGTERM give different
// statuses. The child prints the number of bytes it read from stdin, and "0" shows it got nothing.
// Each echoed argument appears in brackets exactly as passed: spaces, shell metacharacters, quotes
// and the empty string all arrive unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunProcessStatus,
    ::testing::Values(
        StatusCase{"stdout and stderr in write order", {"mixed"}, 0, "out1\nerr1\nout2\nerr2\n"},
        StatusCase{"exit 0", {"exit", "0"}, 0, ""}, StatusCase{"exit 1", {"exit", "1"}, 1, ""},
        StatusCase{"exit 255", {"exit", "255"}, 255, ""},
        // A program that itself exits 127 was started; only a missing one is not.
        StatusCase{"exit 127 from a real program", {"exit", "127"}, 127, ""},
        StatusCase{"killed by SIGKILL", {"signal", std::to_string(SIGKILL)}, 128 + SIGKILL, ""},
        StatusCase{"killed by SIGTERM", {"signal", std::to_string(SIGTERM)}, 128 + SIGTERM, ""},
        StatusCase{"stdin is /dev/null", {"stdin"}, 0, "0\n"},
        StatusCase{"arguments verbatim",
                   {"args", "a b", "x;y", "p&q", "", "\"q\"", "$HOME", "*", "`id`", "|"},
                   0,
                   "[a b]\n[x;y]\n[p&q]\n[]\n[\"q\"]\n[$HOME]\n[*]\n[`id`]\n[|]\n"}),
    [](const ::testing::TestParamInfo<StatusCase>& info) {
        // gtest test names may hold only letters, digits and underscores, so every other character
        // becomes '_'; for example "exit 0" becomes "exit_0".
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
        return name;
    });

TEST(RunProcess, OutputLargerThanThePipeIsReadWhole) {
    // 1048576 bytes is 1 MiB, more than a pipe buffer usually holds, so the runner has to read
    // while the child is still writing and cannot wait for it to exit first.
    const ProcessResult r = runProcess({kChild, "bulk", "1048576"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.size(), 1048576u);
    // npos means every byte is 'x': nothing was lost, duplicated or mixed in.
    EXPECT_EQ(r.output.find_first_not_of('x'), std::string::npos);
}

struct StartFailure {
    const char* what;
    std::string program;
    int err;
};

TEST(RunProcess, ProgramThatCannotStartIsReportedAsNotStarted) {
    TempDir dir;
    const std::string plainFile = dir.file("not-executable");
    ASSERT_TRUE(platform::writeFileAtomic(plainFile, "#!/bin/sh\necho hi\n"));
    // A missing program, whether searched on PATH or given as an absolute path, and an empty name
    // report ENOENT; a file without execute permission and a folder report EACCES.
    const StartFailure cases[] = {
        {"missing on PATH", "veksra-no-such-program-4711", ENOENT},
        {"missing absolute path", dir.file("missing"), ENOENT},
        {"file without execute permission", plainFile, EACCES},
        {"folder", dir.path(), EACCES},
        {"empty name", "", ENOENT},
    };
    for (const StartFailure& c : cases) {
        SCOPED_TRACE(c.what);
        // The extra "x" argument keeps argv well formed, so each failure comes from the program
        // alone.
        const ProcessResult r = runProcess({c.program, "x"});
        EXPECT_FALSE(r.started);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.output, "");
    }
    // An empty argument list names no program, so nothing starts.
    EXPECT_FALSE(runProcess({}).started);
}

TEST(RunProcess, FindsTheProgramOnPathSkippingNonExecutableEntries) {
    TempDir dir;
    // An earlier PATH folder holds a non-executable file of the same name.
    ASSERT_TRUE(platform::writeFileAtomic(dir.file("platform_child"), "not a program\n"));
    // The search must pass over the non-executable file in the first folder and the missing second
    // folder before it reaches the real helper.
    testsupport::ScopedEnv path("PATH",
                                dir.path() + ":/veksra-missing-folder:" + TEST_PROGRAMS_DIR);
    // A bare name with no slash makes the runner search PATH.
    const ProcessResult r = runProcess({"platform_child", "args", "found"});
    ASSERT_TRUE(r.started) << "err " << r.err;
    EXPECT_EQ(r.output, "[found]\n");
}

TEST(RunProcess, ChildInheritsNoLockOrFileDescriptor) {
    TempDir dir;
    platform::FileLock lock;
    // Both the held lock and the open trace file are descriptors the child must not inherit.
    ASSERT_TRUE(lock.lock(dir.file("held.lock")));
    const int traceFd = platform::openAppend(dir.file("trace.trc"), false);
    ASSERT_GE(traceFd, 0);

    const ProcessResult r = runProcess({kChild, "fds"});
    // Close before the assertions, so an early ASSERT return does not leak the descriptor.
    EXPECT_TRUE(platform::closeFd(traceFd));
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.status, 0) << r.output;
    // The lock file and the trace file both live in the test folder, so any mention of its path in
    // the child's listing means a descriptor leaked.
    EXPECT_EQ(r.output.find(dir.path()), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("pipe:"), std::string::npos) << r.output;
}

// A program that has exited is not waited on through a descendant that
// still holds its output; what it wrote is kept.
TEST(RunProcess, EndsWithTheProgramNotWithALeftoverChild) {
    TempDir dir;
    // In "fork" mode the helper leaves a descendant that still holds its output and writes that
    // descendant's pid to the file.
    testsupport::ScopedEnv mode("LEFTOVER_MODE", std::string("fork"));
    testsupport::ScopedEnv pidFile("LEFTOVER_PID_FILE", dir.file("leftover.pid"));
    const ProcessResult r = runProcess({testProgram("leftover_child")});
    const std::string pidText = testsupport::readText(dir.file("leftover.pid"));
    ASSERT_FALSE(pidText.empty());
    const pid_t leftover = static_cast<pid_t>(std::stol(pidText));
    // Checked before the kill, so the result records whether the descendant was alive when the
    // runner returned.
    const bool stillThere = ::kill(leftover, 0) == 0;
    ::kill(leftover, SIGKILL);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "tool done\n");
    // If the runner had waited for the output pipe to close, it could only have returned after the
    // descendant exited.
    EXPECT_TRUE(stillThere) << "the runner returned because the program ended, not its child";
}

// Output beyond the bound is not kept: the program is stopped and the
// result says so.
TEST(RunProcess, OutputBeyondTheBoundStopsTheProgram) {
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t bound;
        bool cut;
        std::size_t kept;
    } cases[] = {
        {"at the bound", "4096", 4096, false, 4096},
        {"one byte over", "4097", 4096, true, 4096},
        {"far over", "100000000", 65536, true, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second argument is the output bound in bytes: exactly 4096 bytes fits a 4096 bound,
        // and one more byte cuts the output and stops the program.
        const ProcessResult r = runProcess({kChild, "bulk", c.bytes}, c.bound);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.outputCut, c.cut);
        EXPECT_EQ(r.output.size(), c.kept);
        // The status is checked only for uncut runs, because a program stopped by the runner has
        // no normal exit status to compare.
        if (!c.cut) {
            EXPECT_EQ(r.status, 0);
        }
    }
}

// processId() must equal getpid() for the calling process.
TEST(ProcessId, IsThisProcess) { EXPECT_EQ(platform::processId(), static_cast<int>(::getpid())); }

}  // namespace
