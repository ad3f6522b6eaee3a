// The export tool's record of the adapter's export lock: with the setting
// naming the lock file, each export journals whether the process that started
// it holds that file's lock exclusively; without it nothing is added.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "model/sysdep.h"
#include "model/sysdep_lockholder.h"
#include "platform/lock.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

const char* const kLockName = "Export";  // the lock file Export.lock

class ExportLockRecord : public SimTest {
protected:
    // The lock file sits in the test's folder, which is also the export target.
    std::string lockFile() const { return dir() + "/" + kLockName + ".lock"; }

    // The export lines of the journal, each as "adapter=<pid> lock=<...>".
    std::vector<std::string> exportLines() const {
        std::vector<std::string> lines;
        for (const auto& fields : journal()) {
            // Lines of other kinds, and empty ones, are skipped.
            if (fields.empty() || fields[0] != "export") continue;
            std::string line;
            // Fields 0 and 1 are dropped; the rest are joined with single spaces.
            for (std::size_t i = 2; i < fields.size(); ++i) line += (i > 2 ? " " : "") + fields[i];
            lines.push_back(line);
        }
        return lines;
    }
    ToolRun exportOnce() const {
        return runTool({"Vekpairinfo", "-arrayname", "Array01", "-out", dir()});
    }
};

TEST_F(ExportLockRecord, TellsWhetherTheCallerHoldsTheLock) {
    // The setting names the lock file relative to the folder; it is "Export.lock" for the whole
    // test.
    const testsupport::ScopedEnv setting(veksim::EXPORT_LOCK_ENV, std::string(kLockName) + ".lock");
    // The tool is a child of the test process, so the test's own pid is the expected caller.
    const std::string self = "adapter=" + std::to_string(::getpid());
    struct Case {
        const char* what;
        bool exclusive;  // the test process takes the lock exclusively
        bool shared;     // or shared
        const char* lock;
    } cases[] = {
        {"held exclusively by the caller", true, false, "lock=held"},
        {"held shared by the caller", false, true, "lock=free"},
        {"not held", false, false, "lock=free"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useScenario("basic");
        // Removed before each case so that exportLines sees only this case's export.
        std::filesystem::remove(journalPath());
        platform::FileLock exclusive;
        if (c.exclusive) {
            ASSERT_TRUE(exclusive.lock(lockFile()));
        }
        std::unique_ptr<veksim::sys::FileLock> shared;
        if (c.shared) {
            // Only an exclusive hold counts: the case with a shared lock held by the caller
            // expects lock=free.
            shared = std::make_unique<veksim::sys::FileLock>(lockFile(), false);
            ASSERT_TRUE(shared->locked()) << shared->error();
        }
        // With no lock taken, the file is still made so that the export finds it present but
        // unheld.
        if (!c.exclusive && !c.shared) writeFile(lockFile(), "");
        const ToolRun r = exportOnce();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Exactly one export line per export.
        EXPECT_EQ(exportLines(), std::vector<std::string>{self + " " + c.lock});
    }
}

TEST_F(ExportLockRecord, ALockHeldByAnotherProcessIsNotTheCallers) {
    const testsupport::ScopedEnv setting(veksim::EXPORT_LOCK_ENV, std::string(kLockName) + ".lock");
    useScenario("basic");
    const std::string log = dir() + "/holder.log";
    const std::string go = dir() + "/go";
    // The holder runs as a separate process, keeps the lock until the go file appears, and writes
    // "acquired 1" to its log once it has the lock.
    std::thread holder([&] {
        (void)testsupport::spawn({testsupport::testProgram("platform_lock_holder"), dir(),
                                  kLockName, "1", log, go, "release"},
                                 dir(), testsupport::currentEnvironment(), 120);
    });
    // Polled with a limit: the holder has the lock once it says so.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 10 ms for at most 60 s.
    while (readFile(log).find("acquired 1") == std::string::npos &&
           std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool acquired = readFile(log).find("acquired 1") != std::string::npos;
    ToolRun r;
    if (acquired) r = exportOnce();
    // Written whether or not the lock was taken, so the holder always ends and the join below
    // returns.
    writeFile(go, "");
    holder.join();
    // The assertions come after join(): an ASSERT before it would return with the thread still
    // joinable, and std::thread's destructor would call std::terminate.
    ASSERT_TRUE(acquired) << "the holder never took the lock";
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Held exclusively by another process, the lock is still reported free for the caller.
    EXPECT_EQ(exportLines(),
              std::vector<std::string>{"adapter=" + std::to_string(::getpid()) + " lock=free"});
}

TEST_F(ExportLockRecord, NothingIsAddedWithoutTheSetting) {
    // std::nullopt leaves the setting unset for the test.
    const testsupport::ScopedEnv setting(veksim::EXPORT_LOCK_ENV, std::nullopt);
    useScenario("basic");
    platform::FileLock lock;
    // The lock is held exclusively, yet without the setting nothing about it may be recorded.
    ASSERT_TRUE(lock.lock(lockFile()));
    const ToolRun r = exportOnce();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> kinds;
    for (const auto& fields : journal()) kinds.push_back(fields.empty() ? "" : fields[0]);
    // The journal must hold only the one "run" entry and no export line.
    EXPECT_EQ(kinds, std::vector<std::string>{"run"});
}

}  // namespace
}  // namespace simtest
