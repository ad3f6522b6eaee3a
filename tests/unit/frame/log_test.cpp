// Trace logger: file choice and rotation, line layout, file numbers, levels,
// limits, and progress lines on standard output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/log.h"
#include "frame/stdafx.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "test_files.h"

namespace {

using testsupport::readText;
using testsupport::TempDir;
using testsupport::testProgram;

// Passed as the size limit in the file-choice, rotation and link tests. A file counts as full only
// when it is larger than this value, so a file of exactly kMax bytes (case FirstAtTheLimit) still
// takes new lines.
constexpr int kMax = 1024;  // the smallest file size the logger accepts

// Creates or truncates path and fills it with size bytes of 'x'. Filler and logged text are told
// apart by the first byte that is not 'x'. A size of 0 gives an empty file.
void writeFiller(const std::string& path, long long size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(static_cast<std::size_t>(size), 'x');
}

// Splits text on CR LF only, so a bare LF stays inside its line. A final CR LF yields no empty
// last element, and empty text yields no lines. Example: a LF b CR LF c CR LF gives two lines, "a
// LF b" and "c".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        // No CR LF is left, so the rest is a last line without an ending and a torn final line
        // still shows up.
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        // Skips both bytes of the CR LF.
        pos = end + 2;
    }
    return lines;
}

// Shape of a text: '#' one digit, '~' one or more digits, '?' any one
// character, '*' any run of characters; everything else stands for itself.
bool shapeMatch(const char* s, const char* p) {
    // Pattern and text advance one character together. Only '*' and '~' may take more or fewer
    // than one text character.
    for (; *p != '\0'; ++p, ++s) {
        if (*p == '*') {
            // Backtracks by trying the rest of the pattern at every text position up to the
            // terminating NUL, shortest run first, so '*' may also match nothing.
            for (const char* t = s;; ++t) {
                if (shapeMatch(t, p + 1)) return true;
                if (*t == '\0') return false;
            }
        }
        // Takes one digit, then every following digit greedily without backtracking, and leaves s
        // on the last digit for the loop's ++s. A '~' directly followed by a '#' or a digit in the
        // pattern can therefore never match.
        if (*p == '~') {
            if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
            while (std::isdigit(static_cast<unsigned char>(s[1]))) ++s;
            continue;
        }
        // The text ended before the pattern did. This check comes only after the '*' and '~'
        // branches, which handle the end of the text themselves.
        if (*s == '\0') return false;
        if (*p == '#' && !std::isdigit(static_cast<unsigned char>(*s))) return false;
        if (*p != '#' && *p != '?' && *p != *s) return false;
    }
    // Leftover text means no match, unless the pattern ended in '*', which returned earlier.
    // Example: pattern "~_#" matches "42_7" but fails here on "42_7x".
    return *s == '\0';
}
// Both strings are read up to their NUL terminator, so an embedded NUL ends the comparison early.
bool shapeMatch(const std::string& s, const std::string& p) {
    return shapeMatch(s.c_str(), p.c_str());
}

// "MM/DD hh:mm:ss.mmm :[pid_file_line] " of a trace line.
const std::string kLinePrefix = "##/## ##:##:##.### :[~_###_#####] ";

// Reads the process number right after ":["; atoi stops at the following '_'. Example: "...
// :[4321_108_00103] hi" gives 4321. Callers check the line against kLinePrefix first.
int pidOf(const std::string& line) { return std::atoi(line.c_str() + line.find(":[") + 2); }

}  // namespace

// ---- File choice ------------------------------------------------------------

struct FileChoiceCase {
    const char* name;
    long long size0, size1;    // -1: the file is missing
    long long mtime0, mtime1;  // seconds since the epoch
    // Index of the file that must receive the start line; the other file must keep its filler
    // size.
    int chosen;
    // True when the chosen file's filler must be gone, rather than followed by the new line.
    bool emptied;
};

// Lets gtest show a case by its name instead of a byte dump of the struct.
void PrintTo(const FileChoiceCase& c, std::ostream* os) { *os << c.name; }

class LogFileChoice : public ::testing::TestWithParam<FileChoiceCase> {};

TEST_P(LogFileChoice, InitWritesIntoTheChosenFile) {
    const FileChoiceCase& c = GetParam();
    TempDir dir;
    // Packed into arrays so that file i can be built and checked in loops.
    const long long sizes[2] = {c.size0, c.size1};
    const long long mtimes[2] = {c.mtime0, c.mtime1};
    for (int i = 0; i < 2; ++i) {
        // A size of -1 marks a missing file, so nothing is created for it.
        if (sizes[i] < 0) continue;
        const std::string name = dir.file("Veksra" + std::to_string(i) + ".trc");
        writeFiller(name, sizes[i]);
        // The modification time is given in nanoseconds since the epoch. Only the order of the two
        // times matters, and only when both files are full.
        ASSERT_TRUE(platform::setModificationTime(name, mtimes[i] * 1000000000LL));
    }

    CLog log;
    // The start line is written during init, so closing at once leaves exactly what init chose and
    // wrote.
    ASSERT_EQ(log.log_init(4, kMax, 2, dir.path()), LOG_OK);
    log.log_close();

    for (int i = 0; i < 2; ++i) {
        const std::string text = readText(dir.file("Veksra" + std::to_string(i) + ".trc"));
        if (i != c.chosen) {
            // The file that was not chosen keeps its filler byte count, and a missing one must
            // read back as empty.
            EXPECT_EQ(static_cast<long long>(text.size()), sizes[i] < 0 ? 0 : sizes[i])
                << "file " << i << " must stay untouched";
            continue;
        }
        // The chosen file holds the start line with the version.
        ASSERT_NE(text.find("main start(Version: 8.1.1;"), std::string::npos) << "file " << i;
        // Position of the first logged byte: 0 when the filler was emptied, and the filler size
        // when the line was appended. Example: FirstFullSecondSmall appends to file 1 after its 10
        // bytes, so kept is 10.
        const std::size_t kept = text.find_first_not_of('x');
        if (c.emptied) {
            EXPECT_EQ(kept, 0u) << "the old content must be gone";
        } else {
            EXPECT_EQ(static_cast<long long>(kept), sizes[i] < 0 ? 0 : sizes[i])
                << "the line must be appended";
        }
    }
}

// File 0 takes the lines unless it is larger than kMax; then file 1, under the same test. When
// both are full, the file with the older modification time is emptied and reused, and file 0 wins
// a tie. Example: BothFullSecondOlder has times 300 and 200, so file 1 is emptied.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFileChoice,
    ::testing::Values(FileChoiceCase{"BothMissing", -1, -1, 0, 0, 0, false},
                      FileChoiceCase{"FirstAtTheLimit", kMax, -1, 100, 0, 0, false},
                      FileChoiceCase{"FirstEmpty", 0, 10, 100, 200, 0, false},
                      FileChoiceCase{"FirstFullSecondMissing", kMax + 1, -1, 100, 0, 1, false},
                      FileChoiceCase{"FirstFullSecondSmall", kMax + 1, 10, 100, 200, 1, false},
                      FileChoiceCase{"FirstFullSecondAtTheLimit", 5000, kMax, 100, 200, 1, false},
                      FileChoiceCase{"BothFullFirstOlder", 5000, 5000, 100, 200, 0, true},
                      FileChoiceCase{"BothFullSecondOlder", 5000, 5000, 300, 200, 1, true},
                      FileChoiceCase{"BothFullSameTime", 5000, 5000, 200, 200, 0, true}),
    [](const ::testing::TestParamInfo<FileChoiceCase>& info) { return info.param.name; });

TEST(LogRotation, ChangesFilesWhenThisProcessPassedTheLimit) {
    TempDir dir;
    const std::string file0 = dir.file("Veksra0.trc");
    const std::string file1 = dir.file("Veksra1.trc");
    CLog log;
    ASSERT_EQ(log.log_init(4, kMax, 2, dir.path()), LOG_OK);
    // Long messages make the limit pass within a few lines.
    const std::string text(80, 'a');

    int lines = 0;
    // Writes until file 0 is above the limit, and the line that crosses it still lands in file 0.
    // The counter stops the loop if file 0 never grows past the limit.
    while (platform::fileSize(file0) <= kMax) {
        log.log(4, "SRA.cpp", 1, "f", "%s", text.c_str());
        ASSERT_LT(++lines, 100);
    }
    const long long full0 = platform::fileSize(file0);
    // Passing the limit does not create file 1 by itself; the change of files happens on the next
    // line.
    EXPECT_FALSE(platform::exists(file1));
    log.log(4, "SRA.cpp", 1, "f", "next");
    EXPECT_EQ(platform::fileSize(file0), full0)
        << "a file grows past the limit by one line at most";
    // The line after the crossing went to file 1.
    EXPECT_NE(readText(file1).find("next\r\n"), std::string::npos);

    // Both full: the one modified longer ago is emptied and used.
    while (platform::fileSize(file1) <= kMax) log.log(4, "SRA.cpp", 1, "f", "%s", text.c_str());
    // The times are set after both files are full, so file 0 is the older one. Without this step,
    // the files' real write times would decide which file is emptied.
    ASSERT_TRUE(platform::setModificationTime(file0, 1000LL * 1000000000LL));
    ASSERT_TRUE(platform::setModificationTime(file1, 2000LL * 1000000000LL));
    log.log(4, "SRA.cpp", 1, "f", "again");
    const std::vector<std::string> after = linesOf(readText(file0));
    // Exactly one line remains, because file 0 was emptied and no start line is written again on a
    // change of files.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].find("again"), std::string::npos);
}

// ---- Line layout ------------------------------------------------------------

TEST(LogLine, PrefixMessageAndCrLf) {
    TempDir dir;
    CLog log;
    // A 4194304-byte limit keeps every line of this test in file 0.
    ASSERT_EQ(log.log_init(4, 4194304, 2, dir.path()), LOG_OK);
    // The file number comes from the base name SRA.cpp (108 in the table below), and the line
    // number is written as five digits, 00103.
    EXPECT_EQ(log.log(4, "/src/dir/SRA.cpp", 103, "ns::Cls::func", "hello %s %d", "x", 5), LOG_OK);
    // A name missing from the table gets file number 300.
    EXPECT_EQ(log.log(4, "/src/Mystery.cpp", 7, "f", "unknown file"), LOG_OK);
    EXPECT_EQ(log.log(4, "/src/SRA.cpp", 8, "f", "one\ntwo"), LOG_OK);
    EXPECT_EQ(log.log(4, "/src/SRA.cpp", 9, "f", "100%% sure"), LOG_OK);
    log.log_close();

    const std::string text = readText(dir.file("Veksra0.trc"));
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::vector<std::string> lines = linesOf(text);
    // The start line plus the four logged lines.
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& line : lines) {
        ASSERT_TRUE(shapeMatch(line, kLinePrefix + "*")) << line;
        // Every line carries this test process's own id.
        EXPECT_EQ(pidOf(line), platform::processId());
    }
    // The start line carries log's own file number, 105.
    EXPECT_NE(lines[0].find("_105_"), std::string::npos) << "the start line comes from log.cpp";
    // The build stamp after the version is matched by shape only.
    EXPECT_TRUE(shapeMatch(lines[0], kLinePrefix + "=================== main start(Version: 8.1.1; "
                                                   "??? ?# ####, ##:##:##) ======================"))
        << lines[0];
    EXPECT_EQ(lines[1].substr(lines[1].find("_108_00103] ")), "_108_00103] hello x 5");
    EXPECT_NE(lines[2].find("_300_00007] unknown file"), std::string::npos);
    // An embedded line feed stays bare inside the line; only the end is CR LF.
    EXPECT_NE(lines[3].find("_108_00008] one\ntwo"), std::string::npos);
    EXPECT_EQ(lines[3].find('\r'), std::string::npos);
    // A "%%" in the format is written as a single percent sign, since the message goes through
    // printf-style formatting.
    EXPECT_NE(lines[4].find("] 100% sure"), std::string::npos);
}

TEST(LogLine, NothingBeforeInitAndNothingAfterClose) {
    TempDir dir;
    CLog log;
    // Logging before init returns LOG_OK but writes nothing, as the later read of the file shows.
    EXPECT_EQ(log.log(1, "SRA.cpp", 1, "f", "before"), LOG_OK);
    EXPECT_EQ(log.log_close(), LOG_E_NOT_OPEN);
    // No folder is known until init succeeds.
    EXPECT_EQ(log.get_log_path(), "");

    ASSERT_EQ(log.log_init(4, 4194304, 2, dir.path()), LOG_OK);
    EXPECT_EQ(log.log_close(), LOG_OK);
    EXPECT_EQ(log.log_close(), LOG_E_NOT_OPEN) << "the descriptor is forgotten";
    // Logging after close is also accepted silently.
    EXPECT_EQ(log.log(4, "SRA.cpp", 1, "f", "after close"), LOG_OK);
    const std::string text = readText(dir.file("Veksra0.trc"));
    EXPECT_EQ(text.find("before"), std::string::npos);
    EXPECT_EQ(text.find("after close"), std::string::npos);
    // Only the start line from init is in the file.
    EXPECT_EQ(linesOf(text).size(), 1u);
}

TEST(LogLine, LevelThreshold) {
    struct Case {
        int threshold;
        int level;
        bool written;
    };
    // A level is written when it is at or below the threshold, except that threshold 0 still lets
    // level 1 through. Example: threshold 4 writes levels 1 and 4 but not 5; threshold 0 writes 1
    // but not 2.
    const Case cases[] = {
        {4, 1, true}, {4, 4, true}, {4, 5, false}, {0, 1, true}, {0, 2, false}, {5, 5, true},
    };
    for (const Case& c : cases) {
        // A fresh folder and logger for each case, so one case's line cannot satisfy another.
        TempDir dir;
        CLog log;
        ASSERT_EQ(log.log_init(c.threshold, 4194304, 2, dir.path()), LOG_OK);
        log.log(c.level, "SRA.cpp", 1, "f", "probe line");
        log.log_close();
        EXPECT_EQ(readText(dir.file("Veksra0.trc")).find("probe line") != std::string::npos,
                  c.written)
            << "threshold " << c.threshold << " level " << c.level;
    }
}

TEST(LogLine, NamesTooLongForALineAreDropped) {
    struct Case {
        std::size_t fileNameLength;
        const char* function;
        int rc;
    };
    // The limit: file name + function name (after its last colon) + 100 < 1024.
    const Case cases[] = {
        {899, "abcdefghijklmnopqrstuvwx", LOG_OK},
        {900, "abcdefghijklmnopqrstuvwx", LOG_E_NAMES},
        {900, "Long::Scope::abcdefghijklmnopqrstuvw", LOG_OK},
    };
    for (const Case& c : cases) {
        TempDir dir;
        CLog log;
        ASSERT_EQ(log.log_init(4, 4194304, 2, dir.path()), LOG_OK);
        // Only the base name counts. 899 'n' bytes plus the 24-character function plus 100 is
        // 1023, which is accepted; 900 gives 1024, which is refused with LOG_E_NAMES. With
        // Long::Scope:: only the 23 characters after the last colon count, so 900 + 23 + 100 =
        // 1023 passes.
        const std::string file = "/some/folder/" + std::string(c.fileNameLength, 'n');
        EXPECT_EQ(log.log(4, file.c_str(), 1, c.function, "named line"), c.rc) << c.fileNameLength;
        log.log_close();
        // A refused line leaves nothing in the file.
        EXPECT_EQ(readText(dir.file("Veksra0.trc")).find("named line") != std::string::npos,
                  c.rc == LOG_OK);
    }
}

// ---- Init ---------------------------------------------------------------------

TEST(LogInit, FolderIsUsedVerbatimNeverAsAFormat) {
    TempDir dir;
    // Every printf conversion in this folder name must reach the file system as plain characters.
    const std::string folder = dir.file("a%s%n%d%x");
    CLog log;
    ASSERT_EQ(log.log_init(4, 4194304, 2, folder), LOG_OK);
    log.log_close();
    EXPECT_EQ(log.get_log_path(), folder);
    // file_name builds the path of file 1 from the folder and the fixed name.
    EXPECT_EQ(log.file_name(1), folder + "/Veksra1.trc");
    EXPECT_NE(readText(folder + "/Veksra0.trc").find("main start"), std::string::npos);
}

TEST(LogInit, PatternLengthLimit) {
    TempDir dir;
    // The pattern is the folder plus "/Veksra%d.trc" (13 characters); 1024 is the most.
    auto folderOfLength = [&](std::size_t length) {
        // Builds a path of exactly length characters under the temporary folder out of
        // 200-character components, so no single name gets too long. The last component takes the
        // rest. Example: with 50 characters left after the last full component, it appends a slash
        // and 49 'e's.
        std::string path = dir.path();
        while (path.size() + 201 < length) path += "/" + std::string(200, 'd');
        path += "/" + std::string(length - path.size() - 1, 'e');
        return path;
    };
    // The folder plus the 13-character file pattern comes to exactly LOG_MAX_PATH, the longest
    // length accepted.
    const std::string longest = folderOfLength(LOG_MAX_PATH - 13);
    // Only the parent folders are made; init itself must create the last one.
    std::filesystem::create_directories(platform::dirName(longest));
    CLog ok;
    EXPECT_EQ(ok.log_init(4, 4194304, 2, longest), LOG_OK);
    ok.log_close();
    EXPECT_EQ(ok.get_log_path(), longest);

    CLog tooLong;
    // One character more is refused with LOG_E_PATH, and no path is kept.
    EXPECT_EQ(tooLong.log_init(4, 4194304, 2, folderOfLength(LOG_MAX_PATH - 12)), LOG_E_PATH);
    EXPECT_EQ(tooLong.get_log_path(), "");
}

TEST(LogInit, FolderThatCannotBeCreated) {
    TempDir dir;
    // A regular file stands where a folder is needed, so the trace folder cannot be created.
    writeFiller(dir.file("plainfile"), 3);
    CLog log;
    EXPECT_EQ(log.log_init(4, 4194304, 2, dir.file("plainfile/trace")), LOG_E_OPEN);
    EXPECT_EQ(log.log(4, "SRA.cpp", 1, "f", "x"), LOG_OK)
        << "a failed init leaves the logger closed";
    EXPECT_EQ(log.log_close(), LOG_E_NOT_OPEN);
}

TEST(LogInit, MissingFolderIsCreated) {
    TempDir dir;
    CLog log;
    ASSERT_EQ(log.log_init(4, 4194304, 2, dir.file("new")), LOG_OK);
    log.log_close();
    // Init creates the missing folder and file 0 inside it.
    EXPECT_TRUE(platform::isDirectory(dir.file("new")));
    EXPECT_TRUE(platform::exists(dir.file("new/Veksra0.trc")));
}

// ---- Tables -------------------------------------------------------------------

TEST(LogTables, FileNumbers) {
    struct Case {
        const char* name;
        int number;
    };
    const Case cases[] = {
        {"Commands", 101},
        {"DiscoverArrays", 102},
        {"DiscoverDevices", 103},
        {"FailOver", 104},
        {"log", 105},
        {"restoreReplication", 106},
        {"reverseReplication", 107},
        {"SRA", 108},
        {"stdafx", 109},
        {"SyncOnce", 110},
        {"utils", 111},
        {"xmlparser", 112},
        {"Commons", 113},
        {"prepareFailover", 114},
        {"DPSwapFailover", 115},
        {"SRA.cpp", 108},
        {"/work/src/log.cpp", 105},
        {"Commands_pairs.cpp", 101},
        {"utils_xml", 111},
        {"DiscoverDevices_tree", 103},
        {"SRA_errors.cpp", 108},
        {"commands.cpp", 300},
        {"SRA2.cpp", 300},
        {"Mystery.cpp", 300},
        {"Commands_", 300},
        {"_pairs.cpp", 300},
        {"Nope_utils.cpp", 300},
        {"", 0},
    };
    // A name gets a table number when its base name, without the extension, equals a table name
    // exactly (case included), or is a table name followed by '_' and at least one more character.
    // Anything else gets 300, and an empty name gets 0. Example: Commands_pairs.cpp gives 101,
    // while commands.cpp, SRA2.cpp and Commands_ give 300.
    for (const Case& c : cases) {
        EXPECT_EQ(CLog::get_file_id(c.name), c.number) << c.name;
    }
}

TEST(LogTables, LevelNames) {
    struct Case {
        int level;
        const char* name;
    };
    const Case cases[] = {{1, "trivia"}, {2, "verbose"}, {3, "info"}, {4, "warning"},
                          {5, "error"},  {0, "-"},       {6, "-"},    {-1, "-"}};
    // Levels 1 to 5 have names; zero, negative and larger levels all give "-".
    for (const Case& c : cases) {
        EXPECT_STREQ(CLog::get_level_name(c.level), c.name) << c.level;
    }
}

// ---- Standard output and processes -------------------------------------------

TEST(LogConsole, ProgressLinesAreTextWithTheLevelName) {
    TempDir dir;
    // The helper runs in its own process, so its standard output can be captured whole.
    const platform::ProcessResult r =
        platform::runProcess({testProgram("logprobe"), "console", dir.path()});
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.status, 0) << r.output;

    std::vector<std::string> lines;
    std::istringstream in(r.output);
    // std::getline splits on LF, so each progress line must be a plain text line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << r.output;
    // Conversion characters in a message appear as written, not expanded. Level 5 shows as error,
    // and an unknown level shows as "-".
    const char* const expected[] = {"[verbose] rate 50% done: a%sb%n%d", "[error] level five",
                                    "[-] level unknown", "[verbose] rc 20487"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Calendar time as the C library writes it, then ":" and the level name.
        EXPECT_TRUE(shapeMatch(lines[i], std::string("??? ??? ?# ##:##:## ####:") + expected[i]))
            << lines[i];
    }
    const std::string trace = readText(dir.file("Veksra0.trc"));
    EXPECT_NE(trace.find("main start"), std::string::npos);
    EXPECT_EQ(trace.find("rate 50%"), std::string::npos) << "progress lines never go to the trace";
}

TEST(LogConsole, EmptyFolderIsRefusedWithAMessage) {
    // The output of the "empty" mode must be exactly this message, with no line ending after it.
    const platform::ProcessResult r = platform::runProcess({testProgram("logprobe"), "empty"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.output, "m_logpath is failed: empty|rc=20481");
}

TEST(LogConcurrency, LinesOfTwoProcessesNeverInterleave) {
    TempDir dir;
    // Many lines per writer, so that the writes of the two processes overlap in time.
    constexpr int kLines = 3000;
    platform::ProcessResult results[2];
    std::thread writers[2];
    for (int i = 0; i < 2; ++i) {
        // Each thread only waits for its own helper process, so both processes run at once. The
        // lines are written by the processes, not by these threads.
        writers[i] = std::thread([&, i] {
            // No size argument is given, so every line is expected in file 0.
            results[i] = platform::runProcess({testProgram("logprobe"), "write", dir.path(),
                                               std::to_string(kLines), i == 0 ? "A" : "B"});
        });
    }
    for (std::thread& t : writers) t.join();
    for (const platform::ProcessResult& r : results) {
        ASSERT_EQ(r.status, 0) << r.output;
    }

    const std::string text = readText(dir.file("Veksra0.trc"));
    // The file must end with a complete line.
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::string startLine = kLinePrefix + "=================== main start*";
    // A probe line holds the writer letter, '-', a number, a space and 60 'p's. The two start
    // lines match startLine instead.
    const std::string probeLine = kLinePrefix + "?-~ " + std::string(60, 'p');
    int count[2] = {0, 0};
    for (const std::string& l : linesOf(text)) {
        // A line that matches neither shape holds a mix of two writers' bytes.
        ASSERT_TRUE(shapeMatch(l, startLine) || shapeMatch(l, probeLine)) << "torn line: " << l;
        if (l.find("] A-") != std::string::npos) ++count[0];
        if (l.find("] B-") != std::string::npos) ++count[1];
    }
    // Every line of each writer arrived exactly once.
    EXPECT_EQ(count[0], kLines);
    EXPECT_EQ(count[1], kLines);
}

namespace {

// ---- Bounds and hostile trace folders ----------------------------------------

// A line is cut at MAX_TRACE_LINE bytes with a marker naming the whole length;
// a CR inside a message is written as "\r", so only real line ends are CR LF.
TEST(LogLine, LongLinesAreCutAndCarriageReturnsEscaped) {
    TempDir dir;
    CLog log;
    ASSERT_EQ(log.log_init(4, 4194304, 2, dir.path()), LOG_OK);
    // Three times the bound, so this message must be cut.
    const std::string huge(3 * MAX_TRACE_LINE, 'h');
    std::string utf8;
    while (utf8.size() < 2 * MAX_TRACE_LINE) utf8 += "\xC3\xA9";  // é
    // The first message is cut to exactly MAX_TRACE_LINE bytes. The second is a run of two-byte
    // characters, so a cut on an odd byte would split one.
    log.log(4, "SRA.cpp", 1, "f", "%s", huge.c_str());
    log.log(4, "SRA.cpp", 2, "f", "%s", utf8.c_str());
    // The LF stays, and each CR becomes a backslash and 'r', so the text cannot start a separate
    // trace line.
    log.log(4, "SRA.cpp", 3, "f", "a\r\nforged line\rb");
    log.log(4, "SRA.cpp", 4, "f", "%s", std::string(MAX_TRACE_LINE - 100, 's').c_str());
    log.log_close();

    const std::vector<std::string> lines = linesOf(readText(dir.file("Veksra0.trc")));
    // The start line plus four lines. Without the escaping, the CR LF inside the third message
    // would have made six.
    ASSERT_EQ(lines.size(), 5u);
    // The marker names the length of the message, not the length of the line.
    const std::string marker =
        " [... trace line cut: message of " + std::to_string(huge.size()) + " bytes]";
    // The length is measured without the CR LF, which linesOf removes.
    EXPECT_EQ(lines[1].size(), MAX_TRACE_LINE);
    EXPECT_EQ(lines[1].substr(lines[1].size() - marker.size()), marker);
    EXPECT_LE(lines[2].size(), MAX_TRACE_LINE);
    const std::string kept = lines[2].substr(lines[2].find("] ") + 2);
    const std::string body = kept.substr(0, kept.find(" [... trace line cut"));
    // body begins on a character boundary, so an even length means the cut fell between
    // characters.
    EXPECT_EQ(body.size() % 2, 0u) << "never cut inside a character";
    EXPECT_EQ(body.substr(0, 4), "\xC3\xA9\xC3\xA9");
    EXPECT_NE(lines[3].find("] a\\r\nforged line\\rb"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4].find("trace line cut"), std::string::npos)
        << "a line within the bound is whole";
}

// Links and other kinds of file are never trace files: the choice passes
// over them and nothing is written or emptied through them.
TEST(LogInit, PassesOverLinksAndOtherKindsOfFile) {
    struct Case {
        const char* what;
        bool linkAt0;
        bool fifoAt0;
        long long size1;  // -1: missing
        int used;         // file that takes the lines, -1: none
    } cases[] = {
        {"link as file 0", true, false, -1, 1},
        {"link as file 0, file 1 full", true, false, 5000, 1},
        {"FIFO as file 0", false, true, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string victim = dir.file("victim");
        // A file outside the naming scheme for a link to point at. Its 6000 bytes of 'x' must come
        // through unchanged.
        writeFiller(victim, 6000);
        // File 0 as a link to victim. Following the link would append to victim, or empty it,
        // since it is larger than kMax.
        if (c.linkAt0) std::filesystem::create_symlink(victim, dir.file("Veksra0.trc"));
        if (c.fifoAt0) {
            // File 0 as a FIFO. Opening it for writing with no reader would block init, so passing
            // over it also keeps this test from hanging.
            ASSERT_EQ(::mkfifo(dir.file("Veksra0.trc").c_str(), 0600), 0);
        }
        // In the second case file 1 is full, yet it still takes the line, since file 0 is not a
        // candidate.
        if (c.size1 >= 0) writeFiller(dir.file("Veksra1.trc"), c.size1);
        CLog log;
        ASSERT_EQ(log.log_init(4, kMax, 2, dir.path()), LOG_OK);
        log.log(4, "SRA.cpp", 1, "f", "line");
        log.log_close();
        EXPECT_EQ(platform::fileSize(victim), 6000);
        EXPECT_EQ(readText(victim).find_first_not_of('x'), std::string::npos);
        // File 1 received the logged line in every case.
        EXPECT_NE(readText(dir.file("Veksra1.trc")).find("] line\r\n"), std::string::npos);
    }
}

// Many processes on one folder: the size check counts every writer's lines
// and the change of files is made under the folder's lock, so each file
// stays within the limit plus one line per writer.
TEST(LogConcurrency, ManyWritersKeepBothFilesWithinTheLimit) {
    TempDir dir;
    constexpr int kWriters = 8;
    constexpr int kMaxSize = 16384;
    std::vector<std::thread> writers;
    std::vector<platform::ProcessResult> results(kWriters);
    for (int i = 0; i < kWriters; ++i) {
        writers.emplace_back([&, i] {
            // Each helper gets its own letter, counting from 'A', and the 16384-byte limit as its
            // last argument.
            results[static_cast<std::size_t>(i)] = platform::runProcess(
                {testProgram("logprobe"), "write", dir.path(), "3000",
                 std::string(1, static_cast<char>('A' + i)), std::to_string(kMaxSize)});
        });
    }
    for (std::thread& t : writers) t.join();
    for (const platform::ProcessResult& r : results) {
        ASSERT_EQ(r.status, 0) << r.output;
    }
    std::size_t longest = 0;
    for (const char* name : {"Veksra0.trc", "Veksra1.trc"}) {
        for (const std::string& l : linesOf(readText(dir.file(name)))) {
            // The longest line is counted with its CR LF, as the file sizes are.
            longest = std::max(longest, l.size() + 2);
        }
    }
    for (const char* name : {"Veksra0.trc", "Veksra1.trc"}) {
        SCOPED_TRACE(name);
        // Example: with a longest line of 120 bytes, the bound is 16384 + 8 * 120 = 17344.
        EXPECT_LE(platform::fileSize(dir.file(name)),
                  static_cast<long long>(kMaxSize + kWriters * longest));
    }
}

}  // namespace
