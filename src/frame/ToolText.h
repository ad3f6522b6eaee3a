// Tool output as text: lines, labels ("Label : value") and header columns.
// The one vocabulary in which every parser of the array tools' output reads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

// Trimming in place or on a copy: the characters of set (nullptr or "" for
// blanks, tabs, CR and LF) are removed at the end, the start or both.
std::string& trimRight(std::string& text, const char* set = nullptr);
std::string& trimLeft(std::string& text, const char* set = nullptr);
std::string& trim(std::string& text, const char* set = nullptr);
std::string trimmed(std::string text, const char* set = nullptr);
// Copies one line, with its one or two CR/LF line-end characters, into line
// and returns the position after it (== text.size() at the end). A lone CR
// ends a line too, and "\n\n" counts as one line end.
std::size_t readLine(const std::string& text, std::size_t pos, std::string& line);
// Tokens separated by runs of the characters of delimiters (nullptr or ""
// for blanks, tabs, CR and LF); no empty tokens.
std::vector<std::string> splitWords(const std::string& text, const char* delimiters = nullptr);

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
// The text of line from start up to end, never past the line's end ("" when
// start is past it or end is not after start).
std::string cellBetween(const std::string& line, std::size_t start, std::size_t end);

}  // namespace cmdtext
