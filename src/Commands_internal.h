// Helpers shared by the storage access library's source files: the line and
// column model of tool output, and the pair query / volume sense through the
// replication library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mirror.h"

namespace cmdtext {

// One line of tool output, without its line end; ended is false for a last
// line that had no line feed.
struct Line {
    std::string text;
    bool ended = true;
};
std::vector<Line> splitLines(const std::string& output);

// Blank: empty or only blanks, tabs and carriage returns.
bool isBlank(const std::string& text);
bool startsWith(const std::string& text, const std::string& prefix);
std::string rtrimmed(const std::string& text);
std::string ltrimmed(const std::string& text);
std::string trimmedBoth(const std::string& text);
std::string toUpper(std::string text);

// When line begins with label (followed by the line's end, a blank, a tab or
// ':'), value = the rest with one optional ':' dropped, trimmed; true.
// column (optional) = where the value starts in the line.
bool labelValue(const std::string& line, const std::string& label, std::string& value,
                std::size_t* column = nullptr);
// True when line begins with label as labelValue understands it, and nothing
// follows the label.
bool labelAlone(const std::string& line, const std::string& label);

// Header column positions of a table: one position per label, npos when the
// header lacks it.
struct Columns {
    std::vector<std::string> labels;
    std::vector<std::size_t> pos;
    bool complete() const;
    // The cell of label i: from its position to the next label's position
    // (by position) or the line's end; never past the end of a short line.
    std::string cell(const std::string& row, std::size_t i) const;
};
Columns findColumns(const std::string& header, const std::vector<std::string>& labels);

}  // namespace cmdtext

namespace cmdlib {

// One named RV entry of a pair answer.
struct RVEntryView {
    int index = 0;
    uint8_t activity = 0;
    uint8_t syncState = 0;
    uint8_t copyControl = 0;
    std::string rvName;
    uint32_t separateDiff = 0;
    uint8_t diffUnit = 0;
    uint8_t rvAccess = 0;
    uint8_t time[7] = {0, 0, 0, 0, 0, 0, 0};
};

// A pair query by MV name or by RV name.
struct PairAnswer {
    int callResult = -1;  // the library's result, 0 success
    uint8_t devRc = 0;    // device return code after the call
    std::string mvName;   // the answer's MV partner name
    std::vector<RVEntryView> entries;  // the entries whose RV name is set, in order
    const RVEntryView* find(const std::string& rvName) const;
};
enum class QueryBy { MV, RV };
// Runs the query; returns callResult. A name that does not fit the block or
// a missing library gives a failure with devRc 0.
int queryPair(const std::string& ldName, QueryBy by, PairAnswer& answer);

// An AT-group sense (Vekrc_atgsense): the group's copy mode and state.
struct AtgSenseAnswer {
    int callResult = -1;   // the library's result, 0 success
    uint8_t rc = 0;        // the block's return code after the call
    int32_t subcode = 0;   // the block's subcode (16: no such group)
    uint8_t copyMode = 0;  // 4 sync, 5 semi-sync, 3 background, 7 journal
    uint8_t state = 0;     // 34 replicated; 16, 17, 20 separated
};
// Senses the group; returns callResult. A name that does not fit the block or
// a missing library gives a failure with rc 0. (Commands_atgsense.cpp)
int senseAtg(const std::string& atgName, AtgSenseAnswer& answer);

// A volume sense.
struct SenseAnswer {
    int callResult = -1;
    uint8_t volRc = 0;
    std::string saa;  // 56 upper-case hexadecimal digits
    uint32_t ldn = 0;
};
int senseVolume(const std::string& ldName, SenseAnswer& answer);

// SeparateDiff of an entry: x1024 for unit byte 1.
uint64_t separateDiffOf(const RVEntryView& entry, bool& unitOk);

}  // namespace cmdlib
