// Cross-process locks: a second process waits until the holder releases, and
// the lock comes free when its holder is killed.
#include "platform/lock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::TempDir;
using testsupport::testProgram;

// Every NamedLock and every holder process in these tests uses this one name, so they all contend
// for the same lock file, the name plus ".lock" in the test folder, as the first test checks.
const char* const kName = "MutexGetPairInfo";

// Reads the shared holder log as lines split on newline; a last line without a trailing newline
// still comes back as a line, because getline yields the remaining text.
std::vector<std::string> readLines(const std::string& path) {
    std::string text;
    // A missing file reads as empty.
    (void)platform::readFile(path, text);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Exact whole-line match only, so "acquired 1" does not match "acquired 12".
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Polls with short waits up to a generous cap; true when the condition held.
template <typename Condition>
bool eventually(Condition condition) {
    // 6000 tries with 5 ms sleeps cap the wait at about 30 seconds; a condition that holds returns
    // at its first true check, so the cap is only spent when a test is failing.
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check after the final sleep, so a condition that turned true during that sleep is
    // not reported as a timeout.
    return condition();
}

// A lock holder program run on a thread of its own.
class Holder {
public:
    // Runs the helper with the lock folder, the shared name, this holder's id, the shared log, its
    // own go file and the end mode ("release" or "kill" here); the go file is per id while the
    // stop file is shared by every holder in the folder.
    Holder(const TempDir& dir, const std::string& id, const std::string& end)
        : m_go(dir.file("go-" + id)), m_stop(dir.file("stop")) {
        // The thread captures dir by reference, so the TempDir must outlive the Holder; each test
        // declares its holders after the folder, and locals are destroyed in reverse order.
        m_thread = std::thread([this, &dir, id, end] {
            // m_result is written only on this thread and read only after join() in finish(), so
            // no further locking is needed.
            m_result = platform::runProcess({testProgram("platform_lock_holder"), dir.path(), kName,
                                             id, dir.file("log"), m_go, end});
        });
    }
    // After a failed assertion every holder is told to end, so none waits on
    // a lock that another one still holds.
    ~Holder() {
        // After finish() the thread is no longer joinable, so a holder that ended normally writes
        // no stop file here.
        if (m_thread.joinable()) {
            EXPECT_TRUE(platform::writeFileAtomic(m_stop, ""));
            m_thread.join();
        }
    }
    // Creates this holder's go file; the tests show that in "release" mode the helper then lets go
    // and exits 0, while in "kill" mode it dies by SIGKILL still holding the lock.
    void release() { EXPECT_TRUE(platform::writeFileAtomic(m_go, "")); }
    // Call at most once: joining an already joined std::thread throws std::system_error.
    platform::ProcessResult finish() {
        m_thread.join();
        return m_result;
    }

private:
    std::string m_go;
    std::string m_stop;
    platform::ProcessResult m_result;
    std::thread m_thread;
};

TEST(NamedLock, UsesTheLockFileInTheFolder) {
    TempDir dir;
    platform::NamedLock lock(dir.path(), kName);
    EXPECT_EQ(lock.path(), dir.path() + "/MutexGetPairInfo.lock");
    EXPECT_FALSE(lock.held());
    ASSERT_TRUE(lock.acquire());
    EXPECT_TRUE(lock.held());
    EXPECT_TRUE(platform::exists(lock.path()));

    platform::FileLock other;
    // The probe is a second FileLock in this same process, so failing here shows the lock is
    // exclusive between lock objects and not only between processes.
    EXPECT_FALSE(other.tryLock(lock.path())) << "exclusive even within one process";
    lock.release();
    EXPECT_FALSE(lock.held());
    // The probe keeps the lock from here until its destructor runs at the end of the test.
    EXPECT_TRUE(other.tryLock(lock.path()));
}

TEST(NamedLock, FolderThatCannotHoldTheLockFileFails) {
    TempDir dir;
    // The folder does not exist, so the lock file cannot be created there; acquire must report
    // failure and leave the lock not held.
    platform::NamedLock lock(dir.file("missing"), kName);
    EXPECT_FALSE(lock.acquire());
    EXPECT_FALSE(lock.held());
}

TEST(NamedLock, SecondProcessWaitsUntilTheHolderReleases) {
    TempDir dir;
    const std::string log = dir.file("log");
    const std::string lockPath = dir.file(std::string(kName) + ".lock");

    Holder first(dir, "1", "release");
    // Waiting until the first holder has the lock before starting the second fixes the order the
    // log is expected to show.
    ASSERT_TRUE(eventually([&] { return contains(readLines(log), "acquired 1"); }));
    platform::FileLock probe;
    // The probe confirms from this process that another process really holds the file.
    EXPECT_FALSE(probe.tryLock(lockPath));

    Holder second(dir, "2", "release");
    second.release();  // the second may end as soon as it has the lock
    ASSERT_TRUE(eventually([&] { return contains(readLines(log), "waiting 2"); }));
    // "waiting 2" only shows the second holder has started trying; the 50 ms pause gives it time
    // to take the lock if it wrongly could.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(contains(readLines(log), "acquired 2")) << "got the lock while it was held";

    first.release();
    EXPECT_EQ(first.finish().status, 0);
    const platform::ProcessResult r2 = second.finish();
    EXPECT_EQ(r2.status, 0) << r2.output;
    // "acquired 2" must come after "released 1", which proves the second holder blocked until the
    // first let go.
    EXPECT_EQ(readLines(log), (std::vector<std::string>{"waiting 1", "acquired 1", "waiting 2",
                                                        "released 1", "acquired 2", "released 2"}));
    // With both holders finished, nothing holds the file any more.
    EXPECT_TRUE(probe.tryLock(lockPath));
}

TEST(NamedLock, KilledHolderReleasesTheLock) {
    TempDir dir;
    const std::string log = dir.file("log");

    Holder doomed(dir, "1", "kill");
    ASSERT_TRUE(eventually([&] { return contains(readLines(log), "acquired 1"); }));
    Holder waiter(dir, "2", "release");
    waiter.release();
    ASSERT_TRUE(eventually([&] { return contains(readLines(log), "waiting 2"); }));
    // No pause here, so this only checks that the waiter has not got the lock yet at this instant.
    EXPECT_FALSE(contains(readLines(log), "acquired 2"));

    doomed.release();
    // A death by signal is reported as 128 plus the signal number, the same encoding the process
    // tests check.
    EXPECT_EQ(doomed.finish().status, 128 + SIGKILL);
    EXPECT_EQ(waiter.finish().status, 0);
    const std::vector<std::string> lines = readLines(log);
    // The killed holder never logged a release, so the waiter acquiring the lock shows the lock
    // came free when its holder died.
    EXPECT_FALSE(contains(lines, "released 1"));
    EXPECT_TRUE(contains(lines, "acquired 2"));
    platform::FileLock probe;
    EXPECT_TRUE(probe.tryLock(dir.file(std::string(kName) + ".lock")));
}

TEST(FileLock, RelockingAndDestructionRelease) {
    TempDir dir;
    const std::string a = dir.file("a.lock");
    const std::string b = dir.file("b.lock");
    platform::FileLock probe;
    {
        platform::FileLock lock;
        ASSERT_TRUE(lock.lock(a));
        ASSERT_TRUE(lock.lock(b)) << "taking another lock lets go of the first";
        // The probe can take a, so relocking the same FileLock on b let go of a.
        EXPECT_TRUE(probe.tryLock(a));
        // Unlock a so that the probe is free to try b.
        probe.unlock();
        EXPECT_FALSE(probe.tryLock(b));
    }
    // The inner lock's destructor has run at the end of the block, so b is free now.
    EXPECT_TRUE(probe.tryLock(b)) << "released by the destructor";
}

}  // namespace
