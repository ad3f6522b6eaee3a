// Lines, labels and header columns of tool output.
#include "frame/ToolText.h"

#include <algorithm>
#include <cctype>

namespace cmdtext {

namespace {
// Space, tab, CR and LF; the default character set wherever a set is null or empty.
const char* const BLANKS = " \t\r\n";
}

// Empty output gives no lines, and a final "\n" adds no empty line. Example: "a\r\nb" gives "a"
// with ended true, then "b" with ended false.
std::vector<Line> splitLines(const std::string& output) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < output.size()) {
        const std::size_t lf = output.find('\n', pos);
        Line line;
        if (lf == std::string::npos) {
            line.text = output.substr(pos);
            line.ended = false;
            pos = output.size();
        } else {
            line.text = output.substr(pos, lf - pos);
            pos = lf + 1;
        }
        // Removes one trailing CR, so CRLF and LF line ends give the same text.
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

bool isBlank(const std::string& text) {
    return text.find_first_not_of(BLANKS) == std::string::npos;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string rtrimmed(const std::string& text) {
    const std::size_t last = text.find_last_not_of(BLANKS);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string ltrimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(BLANKS);
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string trimmedBoth(const std::string& text) { return ltrimmed(rtrimmed(text)); }

namespace {

const char* effectiveSet(const char* set) {
    return (set == nullptr || *set == '\0') ? BLANKS : set;
}

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// When every character is in the set, last is npos and the whole string is erased.
std::string& trimRight(std::string& text, const char* set) {
    const std::size_t last = text.find_last_not_of(effectiveSet(set));
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

std::string& trimLeft(std::string& text, const char* set) {
    const std::size_t first = text.find_first_not_of(effectiveSet(set));
    text.erase(0, first == std::string::npos ? text.size() : first);
    return text;
}

std::string& trim(std::string& text, const char* set) {
    trimRight(text, set);
    return trimLeft(text, set);
}

std::string trimmed(std::string text, const char* set) {
    trim(text, set);
    return text;
}

// The returned line keeps its line-end characters. Example: "a\r\n\r\nb" read from 0 gives "a\r\n"
// and returns 3. Read from 3 it gives "\r\n" and returns 5, because at most two line-end
// characters are taken.
std::size_t readLine(const std::string& text, std::size_t pos, std::string& line) {
    line.clear();
    if (pos >= text.size()) return text.size();
    std::size_t end = pos;
    while (end < text.size() && !isLineEnd(text[end])) ++end;
    // A line end of one or two CR/LF characters, in any order, is taken whole.
    for (int n = 0; n < 2 && end < text.size() && isLineEnd(text[end]); ++n) ++end;
    line.assign(text, pos, end - pos);
    return end;
}

// Runs of delimiters never produce empty tokens. Example: " a  b " gives {"a", "b"}, and an
// all-delimiter text gives none.
std::vector<std::string> splitWords(const std::string& text, const char* delimiters) {
    const char* set = effectiveSet(delimiters);
    std::vector<std::string> tokens;
    std::size_t pos = text.find_first_not_of(set);
    while (pos != std::string::npos) {
        const std::size_t end = text.find_first_of(set, pos);
        tokens.push_back(
            text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = text.find_first_not_of(set, end);
    }
    return tokens;
}

std::string toUpper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

namespace {

// The boundary check keeps "Name" from matching "NameX". A label that ends in ':' already carries
// its boundary, so any character may follow it.
bool labelMatches(const std::string& line, const std::string& label) {
    if (label.empty() || !startsWith(line, label)) return false;
    if (line.size() == label.size()) return true;
    const char next = line[label.size()];
    return next == ' ' || next == '\t' || next == ':' || next == '\r' || next == '\n' ||
           label.back() == ':';
}

}  // namespace

// Example: for "Status : Ready  " with label "Status", p skips the blank to ':' at 7. It then
// skips the ':' and one blank to 9, so value is "Ready" and column is 9.
bool labelValue(const std::string& line, const std::string& label, std::string& value,
                std::size_t* column) {
    if (!labelMatches(line, label)) return false;
    std::size_t p = label.size();
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    // The colon is skipped only when the label itself does not end in one, so a line never loses
    // two colons.
    if (p < line.size() && line[p] == ':' && label.back() != ':') {
        ++p;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    }
    value = rtrimmed(line.substr(std::min(p, line.size())));
    if (column != nullptr) *column = p;
    return true;
}

bool labelAlone(const std::string& line, const std::string& label) {
    return labelMatches(line, label) && isBlank(line.substr(label.size()));
}

// True only when every label was found; with no labels at all the result is true.
bool Columns::complete() const {
    return std::find(pos.begin(), pos.end(), std::string::npos) == pos.end();
}

// The end is the smallest found position after start, whatever order the labels were given in.
// Example: with positions {0, 10, 5}, cell 0 runs from 0 to 5.
std::string Columns::cell(const std::string& row, std::size_t i) const {
    if (i >= pos.size() || pos[i] == std::string::npos) return std::string();
    const std::size_t start = pos[i];
    std::size_t end = std::string::npos;
    for (std::size_t p : pos) {
        if (p != std::string::npos && p > start && (end == std::string::npos || p < end)) end = p;
    }
    // A row shorter than the column's start gives "".
    if (start >= row.size()) return std::string();
    return end == std::string::npos ? row.substr(start) : row.substr(start, end - start);
}

std::string cellBetween(const std::string& line, std::size_t start, std::size_t end) {
    if (start >= line.size() || end <= start) return std::string();
    return line.substr(start, std::min(end, line.size()) - start);
}

// header.find takes the first occurrence, so a label that also appears inside an earlier header
// word gets that earlier position.
Columns findColumns(const std::string& header, const std::vector<std::string>& labels) {
    Columns cols;
    cols.labels = labels;
    for (const std::string& label : labels) cols.pos.push_back(header.find(label));
    return cols;
}

}  // namespace cmdtext
