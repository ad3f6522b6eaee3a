// Lock holder for the cross-process lock tests:
//   platform_lock_holder <folder> <name> <id> <log> <go-file> release|kill
// Takes the named lock <folder>/<name>.lock, appends "acquired <id>" to the
// log, waits until <go-file> exists, then appends "released <id>" and
// releases the lock, or dies by SIGKILL while holding it. Before it waits for
// the lock it appends "waiting <id>". A file "stop" in <folder> ends the wait
// as well (clean-up after a failed test).
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/lock.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace {

bool appendLine(const std::string& log, const std::string& line) {
    const int fd = platform::openAppend(log, false);
    if (fd < 0) return false;
    const std::string text = line + "\n";
    const bool ok = platform::writeAll(fd, text.data(), text.size());
    return platform::closeFd(fd) && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fputs("usage: platform_lock_holder folder name id log go-file release|kill\n", stderr);
        return 2;
    }
    const std::string folder = argv[1], name = argv[2], id = argv[3], log = argv[4], go = argv[5],
                      end = argv[6];
    platform::NamedLock lock(folder, name);
    appendLine(log, "waiting " + id);
    if (!lock.acquire()) {
        std::fprintf(stderr, "cannot open %s\n", lock.path().c_str());
        return 3;
    }
    appendLine(log, "acquired " + id);
    // Bounded so that a broken test cannot leave the holder running forever.
    const std::string stop = platform::joinPath(folder, "stop");
    for (int i = 0; i < 60000 && !platform::exists(go) && !platform::exists(stop); ++i)
        platform::sleepMs(2);
    if (end == "kill") std::raise(SIGKILL);
    appendLine(log, "released " + id);
    lock.release();
    return 0;
}
