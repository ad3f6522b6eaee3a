// Hostile requests, response targets, trace folders and tools, run end to
// end: each case checks the exit code, the response or its absence, that
// nothing outside the response target and the trace folder changed, and a
// generous bound on time and memory where the fault was one of them.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"
#include "frame/xmlparser.h"
#include "model/state.h"

namespace fs = std::filesystem;

namespace {

using e2e::AdapterRun;
using e2e::AdapterTest;

// What a folder holds, entry by entry: kind, and content for regular files
// and link targets.
using Snapshot = std::map<std::string, std::string>;

// Walks root recursively and records every entry under its full path, so two snapshots compare
// equal only when the same entries exist with the same kinds, link targets and small-file
// contents. A skipped path matches exactly or as a folder prefix followed by "/", so skipping
// "x/trace" leaves "x/trace2" in. Errors go into ec and are ignored, so an unreadable entry never
// aborts the walk.
Snapshot snapshot(const std::string& root, const std::vector<std::string>& skipped) {
    Snapshot out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = it->path().string();
        bool skip = false;
        for (const std::string& s : skipped) {
            // The added "/" keeps a sibling whose name merely begins with a skipped name from
            // being skipped too.
            if (path == s || path.rfind(s + "/", 0) == 0) skip = true;
        }
        if (skip) {
            // Stops the iterator from descending into a skipped folder, so none of its entries are
            // visited one by one.
            if (it->is_directory(ec) && !it->is_symlink(ec)) it.disable_recursion_pending();
            continue;
        }
        // symlink_status reports a link as a link rather than as what it points at, so a link
        // replaced by a file, or the reverse, changes the snapshot.
        const fs::file_status st = it->symlink_status(ec);
        std::string value;
        switch (st.type()) {
            case fs::file_type::regular:
                // Large files by size only: their content is never written by a run.
                value = fs::file_size(path, ec) > (1u << 20)
                            ? "file of " + std::to_string(fs::file_size(path, ec)) + " bytes"
                            : "file:" + e2e::readText(path);
                // Files over 1 MiB are recorded by size only; a 64 MiB + 1 byte sparse file, for
                // example, becomes "file of 67108865 bytes".
                break;
            case fs::file_type::symlink:
                value = "link:" + fs::read_symlink(path, ec).string();
                break;
            case fs::file_type::directory: value = "dir"; break;
            case fs::file_type::fifo: value = "fifo"; break;
            case fs::file_type::character: value = "chardev"; break;
            default: value = "other"; break;
        }
        out[path] = value;
    }
    return out;
}

// Uses lstat, so a link that points at a FIFO does not count; the tests use it to show a FIFO was
// neither removed nor replaced by a regular file.
bool isFifo(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Uses lstat like isFifo, so a device node swapped for a link to a device is reported as not a
// device.
bool isCharDevice(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Largest resident size, in KiB, of any finished child of this process.
long childMaxRssKb() {
    // getrusage with RUSAGE_CHILDREN covers every child this process has waited for, so the value
    // never drops between tests; a later case passes its bound only if no earlier reaped run went
    // over it either.
    struct rusage ru {};
    ::getrusage(RUSAGE_CHILDREN, &ru);
    return ru.ru_maxrss;
}

// Splits a trace into lines on LF and drops one trailing CR, so "a\r\nb\n" gives {"a", "b"}. A
// final newline adds no empty line, because pos then equals the size; empty lines in the middle
// are kept.
std::vector<std::string> traceLines(const std::string& trace) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < trace.size()) {
        std::size_t end = trace.find('\n', pos);
        if (end == std::string::npos) end = trace.size();
        std::string line = trace.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

// The message of a trace line (after "] ").
std::string messageOf(const std::string& line) {
    // Takes the first "] " in the line, so a message that itself holds "] " is still returned
    // whole.
    const std::size_t mark = line.find("] ");
    return mark == std::string::npos ? line : line.substr(mark + 2);
}

// Builds an ordinary request that names a command and the path the response must go to.
std::string requestFor(const std::string& name, const std::string& outputFile) {
    return testsupport::requestXml(name, outputFile, "", SRA_RESPONSE_NAMESPACE);
}

// Polls done every 50 ms until the deadline and then checks once more, so a condition that turns
// true just at the end still counts.
bool waitFor(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// Signal 0 only probes; EPERM means the process exists under another user, so only ESRCH counts as
// gone. A zombie not yet reaped still counts as present.
bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

pid_t readPid(const std::string& path) {
    const std::string text = e2e::readText(path);
    // An empty file gives -1, which callers check before using it with kill; text that is not a
    // number makes std::stol throw.
    return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
}

// A pid that no process holds: a child that has ended and been reaped.
pid_t deadPid() {
    // The child exits at once and is reaped by waitpid, so its pid is free when returned.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// One hostile request: its key in requestText, and what the run must show.
struct HostileCase {
    // Human description, also used as the gtest parameter name and by PrintTo.
    const char* what;
    // Selects the request text built by requestText.
    const char* key;
    // Exit code the adapter must return.
    int exitCode;
    // Whether the run must leave a response file.
    bool responseExpected;
    const char* traceText;  // a trace text the run must hold ("": none)
    int maxSeconds;         // bound on the run's time where the fault was one (0: none)
    long maxRssMb;          // bound on its memory (0: none)
};

// gtest calls this to print a parameter, so failure messages show the description instead of raw
// bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.what; }

class Hostile : public AdapterTest, public ::testing::WithParamInterface<HostileCase> {};

// Defines one entity of 50 KiB and references it 20000 times, so full expansion would yield 51200
// × 20000 = 1,024,000,000 bytes. The output path is left as "OUT" and filled in by withOutput.
std::string entityBomb() {
    const std::string value(50 * 1024, 'A');
    std::string refs;
    for (int i = 0; i < 20000; ++i) refs += "&big;";
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE Command [<!ENTITY big \"" + value +
           "\">]>\n<Command xmlns=\"" + SRA_RESPONSE_NAMESPACE +
           "\"><Name>queryInfo</Name><OutputFile>" + "OUT" + "</OutputFile><X>" + refs +
           "</X></Command>";
}

// Replaces only the three letters "OUT" found in front of "</OutputFile>", leaving the closing tag
// in place; without that marker the text is returned unchanged.
std::string withOutput(std::string text, const std::string& output) {
    const std::size_t at = text.find("OUT</OutputFile>");
    if (at != std::string::npos) text.replace(at, 3, output);
    return text;
}

// Puts the given doctype, which may be empty, and body around a queryInfo command with the given
// output path.
std::string doctypeRequest(const std::string& doctype, const std::string& body,
                           const std::string& output) {
    return "<?xml version=\"1.0\"?>\n" + doctype + "\n<Command xmlns=\"" +
           std::string(SRA_RESPONSE_NAMESPACE) + "\"><Name>queryInfo</Name><OutputFile>" + output +
           "</OutputFile>" + body + "</Command>";
}

// The trace text shared by every entity and doctype case, since the adapter must refuse the
// declaration itself before any entity is expanded.
const char* const kRefusedDoctype = "a document type declaration is refused";

// Cases with a memory or time fault carry bounds of 60 s and 1024 MiB; the others check only the
// outcome and the trace.
const HostileCase kCases[] = {
    {"an internal entity referenced many times is refused", "BOMB", 1, false, kRefusedDoctype, 60,
     1024},
    {"an external entity naming a local file is refused", "XXE", 1, false, kRefusedDoctype, 0, 0},
    {"nested entities are refused", "LAUGHS", 1, false, kRefusedDoctype, 60, 1024},
    {"an external document type is refused", "EXTDTD", 1, false, kRefusedDoctype, 0, 0},
    {"an element with 200000 attributes is refused at once", "ATTRS", 1, false,
     "an element holds more than", 60, 1024},
    {"deeply nested elements are refused", "DEEP", 1, false, "Error: load xml failed", 60, 1024},
    {"a NUL byte in the request is refused", "NUL", 1, false, "Error: load xml failed", 0, 0},
    {"a request in UTF-16 is answered", "UTF16", 0, true, "main(queryInfo) normal end", 0, 0},
};

// The request texts of the table, by key; the response path filled in.
std::string requestText(const std::string& key, const std::string& out) {
    // Each key maps to one hostile request; an unknown key gives an empty request.
    if (key == "BOMB") return withOutput(entityBomb(), out);
    if (key == "XXE")
        return doctypeRequest("<!DOCTYPE Command [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>",
                              "<X>&x;</X>", out);
    // Each of l1 to l12 holds ten references to the one below, so &l12; would expand to 10^12
    // copies of "lol", about 3 × 10^12 bytes.
    if (key == "LAUGHS") {
        std::string dtd = "<!DOCTYPE Command [<!ENTITY l0 \"lol\">";
        for (int i = 1; i <= 12; ++i) {
            std::string refs;
            for (int k = 0; k < 10; ++k) refs += "&l" + std::to_string(i - 1) + ";";
            dtd += "<!ENTITY l" + std::to_string(i) + " \"" + refs + "\">";
        }
        dtd += "]>";
        return doctypeRequest(dtd, "<X>&l12;</X>", out);
    }
    // The doctype points at a port on the local host, so refusal must come from the declaration
    // and not from a failed fetch.
    if (key == "EXTDTD")
        return doctypeRequest("<!DOCTYPE Command SYSTEM \"http://127.0.0.1:9/x.dtd\">", "", out);
    if (key == "ATTRS") {
        std::string attrs;
        // 200000 attributes named a0 to a199999 on one element, a few MiB of text with no doctype.
        for (int i = 0; i < 200000; ++i) attrs += " a" + std::to_string(i) + "=\"1\"";
        return doctypeRequest("", "<X" + attrs + "/>", out);
    }
    if (key == "DEEP") {
        std::string open, close;
        // 100000 levels of <d>, 700000 bytes in all, so nothing but the depth is out of the
        // ordinary.
        for (int i = 0; i < 100000; ++i) {
            open += "<d>";
            close += "</d>";
        }
        return doctypeRequest("", open + close, out);
    }
    // The length 11 takes the literal's terminating NUL as well, so the body carries two NUL
    // bytes, one between "a" and "b" and one after "</X>".
    if (key == "NUL") return doctypeRequest("", std::string("<X>a\0b</X>", 11), out);
    if (key == "UTF16") {
        const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><Command xmlns=\"" +
                                 std::string(SRA_RESPONSE_NAMESPACE) +
                                 "\"><Name>queryInfo</Name><OutputFile>" + out +
                                 "</OutputFile></Command>";
        // A little-endian byte order mark, then each byte followed by a zero byte; that makes
        // valid UTF-16LE only because every character here is ASCII.
        std::string utf16 = "\xFF\xFE";
        for (char c : utf8) {
            utf16 += c;
            utf16 += '\0';
        }
        return utf16;
    }
    return "";
}

TEST_P(Hostile, RequestIsAnsweredOrRefusedSafely) {
    const HostileCase& c = GetParam();
    // The request is written before the first snapshot, so its file is part of both snapshots and
    // must not change.
    writeRequest(requestText(c.key, responsePath()));
    // The trace folder, response and journal may change in any run, so they are left out of the
    // comparison.
    const Snapshot before = snapshot(dir(), {traceDir(), responsePath(), journalPath()});

    // Timing wraps only the run, leaving snapshot and request building outside the bound.
    const auto start = std::chrono::steady_clock::now();
    const AdapterRun r = run();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Only the first 4000 bytes of the trace are printed, as a hostile run may leave a large one.
    EXPECT_EQ(r.exitCode, c.exitCode) << r.trace.substr(0, 4000);
    EXPECT_EQ(r.responseWritten, c.responseExpected);
    // An empty traceText means the case checks no trace line.
    if (*c.traceText != '\0') {
        EXPECT_TRUE(r.traceHas(c.traceText)) << r.trace.substr(0, 4000);
    }
    // Every other path in the folder, down to file contents, must be as it was before the run.
    EXPECT_EQ(snapshot(dir(), {traceDir(), responsePath(), journalPath()}), before);
    if (c.maxSeconds > 0) {
        EXPECT_LT(seconds, c.maxSeconds);
    }
    if (c.maxRssMb > 0) {
        EXPECT_LT(childMaxRssKb(), c.maxRssMb * 1024);
    }
    // Nothing of the request's text is expanded into the trace.
    EXPECT_LT(r.trace.size(), 4u * 1024 * 1024);
}

// Test names may hold only letters, digits and underscores, so every other character of the
// description becomes '_', e.g. "a NUL byte..." becomes "a_NUL_byte...". The cast to unsigned char
// keeps std::isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Requests, Hostile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// ---- Request files that are not ordinary files -----------------------------------

class HardeningTest : public AdapterTest {
protected:
    // Snapshot of the test folder without the three paths any run may write, plus more, such as an
    // output target that is itself being written.
    Snapshot outside(const std::vector<std::string>& more = {}) const {
        std::vector<std::string> skipped{traceDir(), responsePath(), journalPath()};
        skipped.insert(skipped.end(), more.begin(), more.end());
        return snapshot(dir(), skipped);
    }
};

// Each case hands the adapter a request path it must not read: a device that never ends, a FIFO on
// which a read would wait for a writer, a sparse file over the 64 MiB limit and a folder.
TEST_F(HardeningTest, RequestThatIsNotABoundedRegularFileIsRefusedAtOnce) {
    const std::string fifo = inDir("request.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = inDir("huge.xml");
    {
        std::ofstream f(sparse);
        f << "<Command>";
    }
    // resize_file grows the file without writing data, so the test needs no 64 MiB of content; the
    // size is one byte over 67108864.
    fs::resize_file(sparse, 64u * 1024 * 1024 + 1);
    struct Case {
        const char* what;
        std::string path;
        const char* trace;
    } cases[] = {
        {"/dev/zero", "/dev/zero", "is not a regular file"},
        {"a FIFO without a writer", fifo, "is not a regular file"},
        {"a file one byte over 64 MiB", sparse, "is larger than 67108864 bytes"},
        {"a folder", dir(), "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Snapshot before = outside();
        // The request path is passed directly as the first argument, with the trace folder as the
        // second.
        const AdapterRun r = runWithArgs({c.path, traceDir()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(r.responseWritten);
        EXPECT_TRUE(r.traceHas(c.trace)) << r.trace;
        // Besides the specific reason, the run must report that opening the request failed.
        EXPECT_TRUE(r.traceHas("Error: freopen failed"));
        EXPECT_EQ(outside(), before);
    }
    // The FIFO must still be a FIFO, so the adapter neither removed nor replaced it.
    EXPECT_TRUE(isFifo(fifo));
}

// ---- Response targets ----------------------------------------------------------------

TEST_F(HardeningTest, DeviceOrFifoAsOutputFileIsWrittenInPlaceNeverReplaced) {
    const std::string nullDev = inDir("null.dev");
    const std::string fullDev = inDir("full.dev");
    // mknod for device nodes usually needs privilege; when either call fails, devices is false and
    // the two device cases are skipped rather than failed.
    const bool devices = ::mknod(nullDev.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                         ::mknod(fullDev.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    const std::string fifo = inDir("answer.fifo");
    // A FIFO needs no privilege, so its case always runs.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* what;
        std::string target;
        int exitCode;
        bool needsDevices;
    } cases[] = {
        {"a null device takes the answer", nullDev, 0, true},
        {"a full device fails the save", fullDev, 1, true},
        {"a FIFO without a reader fails at once", fifo, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Skipping keeps the FIFO case running even where the device cases cannot.
        if (c.needsDevices && !devices) continue;  // no device nodes on this file system
        writeRequest(requestFor("queryInfo", c.target));
        // The target is left out because writing to it is what the case checks; its kind is
        // checked separately below.
        const Snapshot before = outside({c.target});
        const AdapterRun r = run();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.trace;
        EXPECT_EQ(outside({c.target}), before);
        // Each target must keep its kind: a save must not remove the node and put a regular file
        // in its place.
        EXPECT_TRUE(c.target == fifo ? isFifo(c.target) : isCharDevice(c.target));
        // A failed save must be reported, and the command must end with its error-end line.
        if (c.exitCode != 0) {
            EXPECT_TRUE(r.traceHas("Error: Output File(" + c.target + ") save failed"));
            EXPECT_TRUE(r.traceHas("main(queryInfo) error end"));
        }
    }

    // A FIFO with a reader gets the whole answer and stays a FIFO.
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // The reader is opened non-blocking before the run, so opening it does not wait for a writer
    // and the adapter finds a reader when it opens the FIFO.
    ASSERT_GE(readEnd, 0);
    writeRequest(requestFor("queryInfo", fifo));
    const AdapterRun r = run();
    std::string received;
    char buffer[4096];
    // Reading starts only after the run has returned, so the whole response must fit in the pipe's
    // buffer meanwhile; the loop ends on end-of-file or when the pipe is empty.
    for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    ::close(readEnd);
    EXPECT_EQ(r.exitCode, 0) << r.trace;
    EXPECT_NE(received.find("<AdapterInfo>"), std::string::npos) << received;
    EXPECT_TRUE(isFifo(fifo));
}

// A link at OutputFile is replaced by the response, as a regular file is;
// whatever it points at stays as it was, and no missing target is made.
TEST_F(HardeningTest, LinkAsOutputFileIsReplacedNeverWrittenThrough) {
    // The victim's content must survive a response aimed at a link that points at it.
    const std::string victim = inDir("victim.txt");
    e2e::writeText(victim, "not the adapter's");
    const std::string missing = inDir("missing-target.xml");
    const struct Case {
        const char* what;
        std::string target;
    } cases[] = {{"a link to another file", victim}, {"a dangling link", missing}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string link = inDir("answer-link.xml");
        // The link is removed first so create_symlink does not fail in the second case.
        fs::remove(link);
        fs::create_symlink(c.target, link);
        writeRequest(requestFor("queryInfo", link));
        const Snapshot before = outside({link});
        const AdapterRun r = run();
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        // The link itself was replaced by a regular file holding the response.
        EXPECT_FALSE(fs::is_symlink(link));
        EXPECT_NE(e2e::readText(link).find("<AdapterInfo>"), std::string::npos);
        EXPECT_EQ(outside({link}), before);
        EXPECT_EQ(e2e::readText(victim), "not the adapter's");
        // A dangling link must not lead to its target being created.
        EXPECT_FALSE(fs::exists(missing));
    }
}

// An OutputFile that is one of the adapter's own files, named in any way, is
// refused before anything is removed: no file changes, no response is
// written, and the next run works as before.
TEST_F(HardeningTest, OwnFileAsOutputFileIsRefusedBeforeAnythingIsRemoved) {
    // A seeded atg.ini gives the run one of its own files with known content to compare against.
    e2e::writeText(traceDir() + "/atg.ini", "[ATGList]\ncount=0\n");
    // The folder link "here", the file link and the second hard link give other names for the same
    // files, so a check on the name alone would miss them.
    fs::create_directory_symlink(dir(), inDir("here"));
    fs::create_symlink(inDir("oem.xml"), inDir("oem-link.xml"));
    fs::create_hard_link(inDir("oem.xml"), inDir("oem-second-name.xml"));
    const std::string traceFile = traceDir() + "/Veksra0.trc";
    {
        writeRequest(requestFor("queryInfo", responsePath()));
        // The first run creates the trace file, so later cases can name it and compare it.
        ASSERT_EQ(run().exitCode, 0);  // the trace file exists
    }
    // The cases name files of the adapter by a relative path, an absolute path, a path through
    // "..", a folder link, a file link, a hard link, the request, the trace files and files in the
    // trace folder, whether they exist yet or not.
    const std::string cases[] = {
        "oem.xml",
        inDir("oem.xml"),
        "trace/../oem.xml",
        inDir("here/oem.xml"),
        inDir("oem-link.xml"),
        inDir("oem-second-name.xml"),
        requestPath(),
        traceFile,
        inDir("here/trace/Veksra1.trc"),
        traceDir() + "/atg.ini",
        traceDir() + "/tmp.ini",  // not made yet
        traceDir() + "/PairInfo_Array02.csv",
    };
    for (const std::string& target : cases) {
        SCOPED_TRACE(target);
        writeRequest(requestFor("queryInfo", target));
        // The whole trace folder is left out, as each run appends to the trace; the files in it
        // are checked one by one below.
        const Snapshot before = outside({traceDir()});
        const std::string traceBefore = e2e::readText(traceFile);
        const AdapterRun r = run();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(outside({traceDir()}), before);
        EXPECT_EQ(e2e::readText(traceDir() + "/atg.ini"), "[ATGList]\ncount=0\n");
        EXPECT_FALSE(fs::exists(traceDir() + "/tmp.ini"));
        EXPECT_FALSE(fs::exists(traceDir() + "/PairInfo_Array02.csv"));
        // The trace may grow, but its old content must still be its start, so it was appended to
        // and not truncated or replaced.
        EXPECT_EQ(e2e::readText(traceFile).rfind(traceBefore, 0), 0u) << "the trace was replaced";
        EXPECT_TRUE(r.traceHas("is the adapter's own file")) << r.trace;
        // No earlier response was removed, because the refusal came first.
        EXPECT_FALSE(r.traceHas("stale response file"));
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // A final ordinary run must succeed, so the refused runs left nothing that breaks the next
    // run.
    writeRequest(requestFor("queryInfo", responsePath()));
    const AdapterRun after = run();
    EXPECT_EQ(after.exitCode, 0) << after.trace;
    EXPECT_TRUE(after.responseWritten);
}

// Names of the trace folder that the adapter never writes are the caller's
// to choose, also those that begin like the trace files.
TEST_F(HardeningTest, ResponseInTheTraceFolderUnderAForeignNameIsWritten) {
    // Both names sit in the trace folder; the second starts like a trace file but has a number the
    // adapter does not use for its trace in the shown tests.
    for (const char* name : {"VeksraResponse.xml", "Veksra2.trc"}) {
        SCOPED_TRACE(name);
        const std::string target = traceDir() + "/" + name;
        writeRequest(requestFor("queryInfo", target));
        const AdapterRun r = run();
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        EXPECT_NE(e2e::readText(target).find("<AdapterInfo>"), std::string::npos) << r.trace;
        EXPECT_FALSE(r.traceHas("is the adapter's own file"));
    }
}

// A folder link that another user planted in a sticky, world-writable folder
// is never followed to the response, whether OutputFile is absolute or
// relative to the current folder: nothing behind it is removed or written.
TEST_F(HardeningTest, ForeignLinkInASharedFolderOnTheWayIsRefused_NeedsRoot) {
    // shared is sticky and world-writable, while rootOnly is open only to its owner and holds a
    // file the run must not touch.
    const std::string shared = inDir("shared");
    const std::string rootOnly = inDir("rootonly");
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(01777));
    fs::create_directory(rootOnly);
    fs::permissions(rootOnly, fs::perms(0700));
    e2e::writeText(rootOnly + "/resp.xml", "not the adapter's");
    const std::string link = shared + "/srm";
    fs::create_symlink(rootOnly, link);
    // Handing the link to another user needs root; without it the test is skipped, not failed.
    if (::lchown(link.c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "the link cannot be given to another user (needs root outside a user "
                        "namespace): "
                     << std::strerror(errno);
    }
    // The target is named once through the absolute path of the link and once relative to the
    // run's folder.
    for (const std::string& target : {link + "/resp.xml", std::string("shared/srm/resp.xml")}) {
        SCOPED_TRACE(target);
        writeRequest(requestFor("queryInfo", target));
        const AdapterRun r = run();
        EXPECT_EQ(r.exitCode, 1) << r.trace;
        EXPECT_EQ(e2e::readText(rootOnly + "/resp.xml"), "not the adapter's");
        // rootOnly must still hold just resp.xml, so no temporary file was left behind the link
        // either.
        EXPECT_EQ(std::distance(fs::directory_iterator(rootOnly), fs::directory_iterator()), 1);
        // The trace must name the link as the request wrote it: absolute for the absolute target,
        // "shared/srm" for the relative one.
        EXPECT_TRUE(r.traceHas("the link " + (target[0] == '/' ? link : "shared/srm"))) << r.trace;
        EXPECT_FALSE(r.traceHas("stale response file"));
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // The adapter's own user's link is followed.
    ASSERT_EQ(::lchown(link.c_str(), ::geteuid(), ::getegid()), 0);
    writeRequest(requestFor("queryInfo", "shared/srm/resp.xml"));
    const AdapterRun r = run();
    EXPECT_EQ(r.exitCode, 0) << r.trace;
    EXPECT_NE(e2e::readText(rootOnly + "/resp.xml").find("<AdapterInfo>"), std::string::npos);
}

TEST_F(HardeningTest, FailedSaveEndsTheRunWithExitOne) {
    // 300 characters exceed the usual 255-byte limit on one name.
    const std::string longName(300, 'r');
    struct Case {
        const char* what;
        std::string target;
    } cases[] = {
        {"missing folder", inDir("no-such-folder/response.xml")},
        {"name over the file system's limit", inDir(longName)},
        {"target is a folder", traceDir()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeRequest(requestFor("queryInfo", c.target));
        // A failed save must leave every file outside the trace folder, the response and the
        // journal as it was.
        const Snapshot before = outside();
        const AdapterRun r = run();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.traceHas("Error: Output File(" + c.target + ") save failed")) << r.trace;
        const std::vector<std::string> lines = traceLines(r.trace);
        ASSERT_FALSE(lines.empty());
        // The error-end line must be the last thing traced, so nothing runs after the failed save.
        EXPECT_EQ(messageOf(lines.back()),
                  "=================== main(queryInfo) error end ===================");
        EXPECT_EQ(outside(), before);
    }
}

TEST_F(HardeningTest, LongValidResponseNameIsSavedAndDebrisOfDeadWritersGoes) {
    // 243 + 4 = 247 characters, under the usual 255-byte limit, so the save itself must work.
    const std::string name = std::string(243, 'n') + ".xml";
    const std::string target = inDir(name);
    // Leftover temporary files that follow the adapter's naming: one from a pid no process holds,
    // one from this test's own pid, and one under a name the adapter does not use.
    const std::string dead = inDir("Veksra.tmp." + std::to_string(deadPid()) + ".7");
    const std::string alive = inDir("Veksra.tmp." + std::to_string(::getpid()) + ".7");
    const std::string foreign = inDir("report.tmp.1.1");
    for (const std::string& f : {dead, alive, foreign}) e2e::writeText(f, "partial");

    writeRequest(requestFor("queryInfo", target));
    const AdapterRun r = run();
    EXPECT_EQ(r.exitCode, 0) << r.trace;
    EXPECT_NE(e2e::readText(target).find("<AdapterInfo>"), std::string::npos);
    EXPECT_FALSE(fs::exists(dead));
    // A file whose pid still runs may belong to a writer at work, so it stays.
    EXPECT_TRUE(fs::exists(alive));
    EXPECT_TRUE(fs::exists(foreign));
    // Apart from the living writer's file, no "Veksra.tmp." file may remain, the run's own
    // included.
    for (const auto& entry : fs::directory_iterator(dir())) {
        const std::string n = entry.path().filename().string();
        EXPECT_TRUE(n.rfind("Veksra.tmp.", 0) != 0 || entry.path() == alive) << n;
    }
}

// ---- The command name in the trace -----------------------------------------------------

TEST_F(HardeningTest, CommandNameCannotForgeTraceLines) {
    // A character reference keeps the CR: XML turns a raw CR LF into LF.
    const std::string forged =
        "x&#13;\n12/15 10:00:00.000 :[0001_108_00001] =================== main(failover) normal "
        "end ===================&#13;\ny";
    // The command name is placed as a marker and then replaced, since a real name would not reach
    // the trace this way.
    std::string request = requestFor("NAME", responsePath());
    // "<Name>" is 6 characters, so the 4 characters replaced are "NAME".
    request.replace(request.find("<Name>NAME</Name>") + 6, 4, forged);
    writeRequest(request);
    const AdapterRun r = run();
    EXPECT_EQ(r.exitCode, 1);
    // The forged name is no known command, so the run must fail with error code 2000.
    EXPECT_EQ(r.errorCode(), 2000);
    // No trace line may start with the forged time stamp or with "y", and none may carry the
    // forged normal-end message, so the name stayed on one line.
    for (const std::string& line : traceLines(r.trace)) {
        EXPECT_NE(line.rfind("12/15 10:00:00.000", 0), 0u) << line;
        EXPECT_NE(line.rfind("y", 0), 0u) << line;
        EXPECT_NE(messageOf(line),
                  "=================== main(failover) normal end ===================");
    }
    // The CR and LF must appear as the escape text "\r\n" within one line of the trace.
    EXPECT_TRUE(r.traceHas("Error: unknown command found: x\\r\\n12/15 10:00:00.000")) << r.trace;
}

// ---- Trace folder ---------------------------------------------------------------------------

TEST_F(HardeningTest, OverlongTraceFolderIsRefusedBeforeAnyFolderIsMade) {
    // Each added segment is 26 characters, so the path grows until it holds at least 1100.
    std::string deep = inDir("t");
    while (deep.size() < 1100) deep += "/level-of-the-trace-folder";
    const Snapshot before = outside();
    const AdapterRun r = runWithArgs({requestPath(), deep});
    EXPECT_EQ(r.exitCode, 1);
    // The failure is reported on the adapter's output, since no trace could be opened.
    EXPECT_NE(r.out.find("Veksra log init failed, ret = 20481"), std::string::npos) << r.out;
    // No level of the path may have been created before the length was refused.
    EXPECT_FALSE(fs::exists(inDir("t")));
    EXPECT_EQ(outside(), before);
}

TEST_F(HardeningTest, TraceNeverWritesOrTruncatesThroughALink) {
    // A 5 MiB victim is larger than a full trace file, so truncating it or appending to it would
    // change its size.
    const std::string victim = inDir("victim.txt");
    const std::string content(5 * 1024 * 1024, 'v');
    e2e::writeText(victim, content);
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"link as the first trace file",
         [&] { fs::create_symlink(victim, traceDir() + "/Veksra0.trc"); }},
        // Both files full: the older one, a link here, would be emptied.
        {"link as the older of two full files",
         [&] {
             fs::create_symlink(victim, traceDir() + "/Veksra0.trc");
             // 4194305 bytes is one over the 4194304-byte bound that the concurrency test uses, so
             // this file counts as full.
             e2e::writeText(traceDir() + "/Veksra1.trc", std::string(4194305, 't'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty trace folder, so the first case's files do not carry
        // over.
        fs::remove_all(traceDir());
        fs::create_directory(traceDir());
        c.plant();
        writeRequest(requestFor("queryInfo", responsePath()));
        const AdapterRun r = runWithArgs({requestPath(), traceDir()});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(r.responseWritten);
        EXPECT_EQ(fs::file_size(victim), content.size());
        EXPECT_EQ(e2e::readText(victim), content);
        // The link must stay a link, neither removed nor replaced by a file.
        EXPECT_TRUE(fs::is_symlink(traceDir() + "/Veksra0.trc"));
        // In both cases the trace of the run must land in Veksra1.trc.
        const std::string written = e2e::readText(traceDir() + "/Veksra1.trc");
        EXPECT_NE(written.find("main(queryInfo) normal end"), std::string::npos);
    }
}

TEST_F(HardeningTest, ConcurrentWritersKeepTheTraceWithinItsBound) {
    // The bound on a trace file, in bytes.
    const std::size_t limit = 4194304;
    // Both files just under the limit, so every run crosses it.
    e2e::writeText(traceDir() + "/Veksra0.trc", std::string(limit - 2000, 'a') + "\r\n");
    // The two files sit 2000 and 1000 bytes under the bound, counting the CR LF, so the trace of
    // each run pushes one of them over.
    e2e::writeText(traceDir() + "/Veksra1.trc", std::string(limit - 1000, 'b') + "\r\n");
    writeRequest(requestFor("queryInfo", responsePath()));
    // 16 threads with 3 runs each give 48 runs, up to 16 at a time.
    const int writers = 16;
    const int rounds = 3;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            const std::string out = inDir("response" + std::to_string(w) + ".xml");
            for (int k = 0; k < rounds; ++k) {
                const testsupport::SpawnResult child = testsupport::spawn(
                    adapterCommand({requestPath(), traceDir()}), dir(), environment(), 300);
                // failures is atomic because all threads count into it.
                if (child.exitCode != 0) ++failures;
            }
            (void)out;
        });
    }
    // All runs must have ended before the sizes are measured.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);

    std::size_t longest = 0;
    for (const char* name : {"Veksra0.trc", "Veksra1.trc"}) {
        for (const std::string& line : traceLines(e2e::readText(traceDir() + "/" + name))) {
            // The filler lines start with 'a' or 'b' and are skipped; 2 is added back for the CR
            // LF that traceLines removed.
            if (line.find('a') != 0 && line.find('b') != 0)
                longest = std::max(longest, line.size() + 2);
        }
    }
    ASSERT_GT(longest, 0u);
    for (const char* name : {"Veksra0.trc", "Veksra1.trc"}) {
        SCOPED_TRACE(name);
        // Each writer crossing the bound at once may add at most one line past it, so a file may
        // reach the bound plus 16 of the longest lines.
        EXPECT_LE(fs::file_size(traceDir() + "/" + name), limit + writers * longest);
    }
}

// ---- Tools that leave children or outlive the adapter ---------------------------------------

class ToolEndTest : public HardeningTest {
protected:
    // A folder in front of the simulator on PATH whose tool of that name is
    // the leftover-child stand-in.
    testsupport::Environment wrapped(const std::string& tool, const std::string& mode) {
        // Links the test program under the tool's name in a folder placed first on PATH, so the
        // adapter runs that program in place of the tool. The program learns its behaviour from
        // LEFTOVER_MODE and records a pid in LEFTOVER_PID_FILE.
        const std::string wrap = inDir("wrap");
        fs::create_directories(wrap);
        fs::create_symlink(testsupport::testProgram("leftover_child"), wrap + "/" + tool);
        testsupport::Environment env = environment();
        env["PATH"] = wrap + ":" + env["PATH"];
        env["LEFTOVER_MODE"] = mode;
        env["LEFTOVER_PID_FILE"] = pidFile();
        return env;
    }
    std::string pidFile() const { return inDir("leftover.pid"); }
    // A pid from the file is killed so no leftover outlives the test; the check for a positive pid
    // matters, since kill(-1) would signal every process the test may reach.
    void TearDown() override {
        const pid_t pid = readPid(pidFile());
        if (pid > 0) ::kill(pid, SIGKILL);
        HardeningTest::TearDown();
    }
};

TEST_F(ToolEndTest, ToolThatLeavesAChildHoldingItsOutputDoesNotHangTheRun) {
    const testsupport::Environment env = wrapped("Vekdrd", "fork");
    writeRequest(requestFor("queryInfo", responsePath()));
    const auto start = std::chrono::steady_clock::now();
    const testsupport::SpawnResult child =
        testsupport::spawn(adapterCommand({requestPath(), traceDir()}), dir(), env, 240);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(child.timedOut);
    EXPECT_EQ(child.exitCode, 0) << e2e::readText(traceDir() + "/Veksra0.trc");
    // The child sleeps 300 s; the run ends long before.
    EXPECT_LT(seconds, 150);
    EXPECT_NE(e2e::readText(responsePath()).find("<AdapterInfo>"), std::string::npos);
    const pid_t leftover = readPid(pidFile());
    ASSERT_GT(leftover, 0);
    // The leftover still lives, so the run ended without waiting for it; TearDown kills it.
    EXPECT_FALSE(processGone(leftover));  // never waited for, never killed by the adapter
}

TEST_F(ToolEndTest, KilledAdapterEndsItsToolAndLeavesNoStaleResponse) {
    const testsupport::Environment env = wrapped("Vekdrd", "hang");
    // Both an older response and the named output hold an earlier answer before the run.
    e2e::writeText(responsePath(), "<Response>an earlier run's answer</Response>");
    const std::string out = inDir("stale.xml");
    e2e::writeText(out, "<Response>an earlier run's answer</Response>");
    writeRequest(requestFor("queryInfo", out));

    testsupport::SpawnResult child;
    // The adapter runs in its own thread, as spawn returns only when it ends and this thread must
    // kill it meanwhile.
    std::thread adapter([&] {
        child = testsupport::spawn(adapterCommand({requestPath(), traceDir()}), dir(), env, 280);
    });
    // The tool writes its pid file on start, which shows the adapter has begun the command.
    const bool started = waitFor([&] { return readPid(pidFile()) > 0; }, 120);
    const pid_t tool = readPid(pidFile());
    pid_t parent = -1;
    if (started) {
        // The tool's parent is the adapter.
        std::ifstream stat("/proc/" + std::to_string(tool) + "/stat");
        std::string pidText, comm, state;
        // The first four fields of /proc/<pid>/stat are pid, command, state and parent pid.
        stat >> pidText >> comm >> state >> parent;
    }
    // Only a parent above 1 is killed, which rules out -1 from a failed read and init.
    if (parent > 1) ::kill(parent, SIGKILL);
    adapter.join();
    ASSERT_TRUE(started);
    // A process killed by a signal is reported as 128 plus its number, here 137 for SIGKILL.
    EXPECT_EQ(child.exitCode, 128 + SIGKILL);
    // The stale answer went before the command ran.
    EXPECT_FALSE(fs::exists(out));
    // The tool got the adapter's death signal.
    EXPECT_TRUE(waitFor([&] { return processGone(tool); }, 60));
}

// ---- Names that look like options -----------------------------------------------------------

TEST_F(HardeningTest, ArrayNameStartingWithADashNeverReachesATool) {
    // Adds an array whose name "-c" would read as an option if passed to a tool.
    editState([](veksim::State& s) {
        veksim::Array a;
        a.name = "-c";
        a.saa = e2e::SAA1;
        a.serial = "0000000001";
        a.product = "E100";
        a.wwn = "2000000000000001";
        a.vendor = "VEKSTOR";
        s.arrays.push_back(a);
    });
    const AdapterRun r = runCommand("discoverArrays");
    EXPECT_EQ(r.exitCode, 1) << r.trace;
    // The run fails with error code 2008, after the array listing was run.
    EXPECT_EQ(r.errorCode(), 2008);
    const std::vector<std::string> runs = r.toolRuns();
    EXPECT_NE(std::find(runs.begin(), runs.end(), "Vekview -d"), runs.end());
    // No tool run may carry "-c" as a field, so the name stopped before any tool received it.
    for (const std::string& run : runs) EXPECT_FALSE(e2e::namesField(run, "-c")) << run;
    EXPECT_TRUE(r.traceHas("starts with '-' and would read as an option")) << r.trace;
}

}  // namespace
