// Initialisation files with the private-profile rules: names compared without
// regard to ASCII letter case, first match wins, values trimmed of blanks.
#include "platform/ini.h"

#include "platform/fs.h"
#include "platform/lock.h"

#include <unordered_set>

namespace platform {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimBlanks(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Only A to Z are folded. Bytes above 127 must match exactly, so names outside ASCII compare with
// regard to case.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(std::string name) {
    for (char& c : name) c = lowerAscii(c);
    return name;
}

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

}  // namespace

bool isValidIniName(const std::string& name) {
    if (name.empty()) return false;
    // Each rule keeps a written name reading back as the same name. A leading or trailing blank
    // would be trimmed, a leading ';' would make a comment, and '[', ']', '=' or a control
    // character would change how the line is split.
    if (isBlank(name.front()) || isBlank(name.back()) || name.front() == ';') return false;
    for (char ch : name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || c == '[' || c == ']' || c == '=') return false;
    }
    return true;
}

bool isValidIniValue(const std::string& value) {
    // The explicit length of 3 puts the NUL byte into the search set. CR or LF would end the line
    // early.
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// ---- IniFile ------------------------------------------------------------------

IniFile IniFile::parse(const std::string& text) {
    IniFile ini;
    // Only the first damage and the first repeat are kept, each with the number of its line.
    const auto damage = [&ini](std::size_t lineNo, const char* what) {
        if (ini.m_damage.empty()) ini.m_damage = "line " + std::to_string(lineNo) + ": " + what;
    };
    const auto repeat = [&ini](std::size_t lineNo, const std::string& what) {
        if (ini.m_repeat.empty()) ini.m_repeat = "line " + std::to_string(lineNo) + ": " + what;
    };
    // Folded names seen so far: of sections, and of the current section's keys.
    std::unordered_set<std::string> sectionsSeen;
    std::unordered_set<std::string> keysSeen;
    static const char BOM[] = "\xEF\xBB\xBF";
    // Only a byte order mark at the very start is skipped; one found on a later line is damage.
    std::size_t pos = text.compare(0, 3, BOM) == 0 ? 3 : 0;
    std::size_t lineNo = 0;
    while (pos < text.size()) {
        ++lineNo;
        // A last line with no LF is reported as damage but still parsed, with the end of the text
        // as its end.
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) {
            damage(lineNo, "no line end (the file is cut short)");
            eol = text.size();
        }
        std::string raw = text.substr(pos, eol - pos);
        pos = eol + 1;
        // Carriage returns and blanks at the end are the line's end: a rewrite
        // ends lines with LF alone, and what is read must not change with it.
        while (!raw.empty() && (raw.back() == '\r' || isBlank(raw.back()))) raw.pop_back();
        const std::string line = trimBlanks(raw);
        if (line.empty()) continue;
        // Only the file's first bytes may be a byte order mark: one further on
        // (two files joined) would move to the front, and be skipped, in a rewrite.
        if (line.compare(0, 3, BOM) == 0) damage(lineNo, "a byte order mark inside the file");
        for (char ch : line) {
            const unsigned char c = static_cast<unsigned char>(ch);
            if ((c < 0x20 && c != '\t') || c == 0x7f) {
                damage(lineNo, "a control character");
                break;
            }
        }

        // The name is the trimmed text between '[' and the first ']', and anything after ']' is
        // ignored: "[ Main ] x" gives "Main". A '[' line with no ']' is handled as a key or other
        // line.
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close != std::string::npos) {
                Section s;
                s.name = trimBlanks(line.substr(1, close - 1));
                if (!sectionsSeen.insert(folded(s.name)).second)
                    repeat(lineNo, "a second section [" + s.name + "]");
                // Keys are compared only within one header. A key in a repeated section is not
                // checked against the first section of that name.
                keysSeen.clear();
                ini.m_sections.push_back(std::move(s));
                continue;
            }
        }
        // Lines before any header go into a section without a header. find never matches that
        // section, so get cannot reach these keys. serialize writes them back first, without a
        // header.
        if (ini.m_sections.empty()) {
            Section lead;
            lead.header = false;
            ini.m_sections.push_back(std::move(lead));
        }
        Line entry;
        const std::size_t eq = line.find('=');
        // A key needs an '=' after the first character and no leading ';': "a=b" is a key, ";a=b"
        // is a comment, and "=x" is damage.
        if (line.front() != ';' && eq != std::string::npos && eq > 0) {
            entry.isKey = true;
            entry.key = trimBlanks(line.substr(0, eq));
            entry.value = trimBlanks(line.substr(eq + 1));
            const Section& current = ini.m_sections.back();
            if (current.header && !keysSeen.insert(folded(entry.key)).second)
                repeat(lineNo, "a second key " + entry.key + " in [" + current.name + "]");
        } else {
            // Comments and damaged lines are kept word for word in key with isKey false, so
            // serialize writes them back unchanged.
            if (line.front() != ';') damage(lineNo, "neither a section, a key=value nor a comment");
            entry.key = line;
        }
        ini.m_sections.back().lines.push_back(std::move(entry));
    }
    return ini;
}

// Lines come out ending in LF alone, with edge blanks already trimmed by parse. Parsing the output
// again therefore gives the same sections and keys.
std::string IniFile::serialize() const {
    std::string out;
    for (const Section& s : m_sections) {
        if (s.header) out += "[" + s.name + "]\n";
        for (const Line& l : s.lines) {
            out += l.key;
            if (l.isKey) out += "=" + l.value;
            out += "\n";
        }
    }
    return out;
}

// The first section with a header and a matching name wins. Later sections of the same name stay
// unseen by get, set and has.
IniFile::Section* IniFile::find(const std::string& name) {
    for (Section& s : m_sections)
        if (s.header && sameName(s.name, name)) return &s;
    return nullptr;
}

const IniFile::Section* IniFile::find(const std::string& name) const {
    for (const Section& s : m_sections)
        if (s.header && sameName(s.name, name)) return &s;
    return nullptr;
}

// An empty result means either no such key or an empty value; has tells the two apart.
std::string IniFile::get(const std::string& section, const std::string& key) const {
    const Section* s = find(section);
    if (!s) return std::string();
    for (const Line& l : s->lines)
        if (l.isKey && sameName(l.key, key)) return l.value;
    return std::string();
}

bool IniFile::has(const std::string& section, const std::string& key) const {
    const Section* s = find(section);
    if (!s) return false;
    for (const Line& l : s->lines)
        if (l.isKey && sameName(l.key, key)) return true;
    return false;
}

bool IniFile::hasSection(const std::string& section) const { return find(section) != nullptr; }

bool IniFile::set(const std::string& section, const std::string& key, const std::string& value) {
    if (!isValidIniName(section) || !isValidIniName(key) || !isValidIniValue(value)) {
        // The refusal sticks to this IniFile. iniUpdate reads it through refusedChange and then
        // writes nothing, even when the callback returned true.
        m_refused = true;
        return false;
    }
    Section* s = find(section);
    if (!s) {
        Section fresh;
        fresh.name = section;
        m_sections.push_back(std::move(fresh));
        // The pointer to back() is taken right after push_back, so no growth of the vector can
        // have moved it.
        s = &m_sections.back();
    }
    for (Line& l : s->lines) {
        if (l.isKey && sameName(l.key, key)) {
            l.value = value;
            return true;
        }
    }
    // A new key goes after the section's last key, ahead of trailing comments.
    std::size_t at = s->lines.size();
    while (at > 0 && !s->lines[at - 1].isKey) --at;
    if (at == 0) at = s->lines.size();
    Line entry;
    entry.isKey = true;
    entry.key = key;
    entry.value = value;
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    return true;
}

// Every matching key in every matching section is removed. A second copy therefore cannot become
// the first match afterwards.
void IniFile::removeKey(const std::string& section, const std::string& key) {
    for (Section& s : m_sections) {
        if (!s.header || !sameName(s.name, section)) continue;
        std::vector<Line> kept;
        for (Line& l : s.lines)
            if (!(l.isKey && sameName(l.key, key))) kept.push_back(std::move(l));
        s.lines = std::move(kept);
    }
}

void IniFile::removeSection(const std::string& section) {
    std::vector<Section> kept;
    for (Section& s : m_sections)
        if (!(s.header && sameName(s.name, section))) kept.push_back(std::move(s));
    m_sections = std::move(kept);
}

// Names are compared without regard to case, and each comparison runs over the names kept so far.
// Each name appears once, in the spelling first seen.
std::vector<std::string> IniFile::sectionNames() const {
    std::vector<std::string> names;
    for (const Section& s : m_sections) {
        if (!s.header) continue;
        bool seen = false;
        for (const std::string& n : names) seen = seen || sameName(n, s.name);
        if (!seen) names.push_back(s.name);
    }
    return names;
}

std::vector<std::pair<std::string, std::string>> IniFile::sectionKeys(
    const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> keys;
    const Section* s = find(section);
    if (!s) return keys;
    // First spelling of each key wins; a set of folded names keeps this linear.
    std::unordered_set<std::string> seen;
    for (const Line& l : s->lines)
        if (l.isKey && seen.insert(folded(l.key)).second) keys.emplace_back(l.key, l.value);
    return keys;
}

// ---- Files --------------------------------------------------------------------

namespace {

// Reads the file; a missing file is empty. false when it is not a regular
// file of its own, too large or unreadable.
bool loadFile(const std::string& path, IniFile& ini, std::string& problem) {
    std::string text;
    // Links::Refuse means a link at the path is reported as "not a regular file" rather than read
    // through.
    switch (readRegularFile(path, text, MAX_INI_FILE, Links::Refuse)) {
        case ReadRefusal::None: break;
        case ReadRefusal::Missing: text.clear(); break;
        case ReadRefusal::NotRegular: problem = "not a regular file"; return false;
        case ReadRefusal::TooLarge: problem = "larger than the work-file bound"; return false;
        case ReadRefusal::OpenFailed:
        case ReadRefusal::ReadFailed: problem = "cannot be read"; return false;
    }
    ini = IniFile::parse(text);
    return true;
}

}  // namespace

IniFile iniLoad(const std::string& path) {
    IniFile ini;
    std::string problem;
    // Any load problem gives an empty IniFile. Damage and repeats are not checked here.
    if (!loadFile(path, ini, problem)) return IniFile();
    return ini;
}

bool iniLoadChecked(const std::string& path, IniFile& ini, std::string& problem,
                    IniRepeats repeats) {
    problem.clear();
    ini = IniFile();
    if (!loadFile(path, ini, problem)) return false;
    // Damage always refuses the file; repeats refuse it only when IniRepeats::Damage is asked for.
    if (ini.damaged()) {
        problem = "damaged, " + ini.damage();
        return false;
    }
    if (repeats == IniRepeats::Damage && ini.repeats()) {
        problem = "damaged, " + ini.repeat();
        return false;
    }
    return true;
}

std::string iniRead(const std::string& path, const std::string& section, const std::string& key) {
    return iniLoad(path).get(section, key);
}

bool iniUpdate(const std::string& path, const std::function<bool(IniFile&)>& change) {
    return iniUpdate(path, nullptr, change);
}

bool iniUpdate(const std::string& path, IniRefusal* refusal,
               const std::function<bool(IniFile&)>& change, IniRepeats repeats) {
    if (refusal != nullptr) *refusal = IniRefusal{};
    FileLock lock;
    // The lock on path + ".lock" is taken before the file is read.
    if (!lock.lock(path + ".lock")) {
        const EntryInfo lockEntry = entryInfo(path + ".lock");
        // A lock problem is only reported when the lock path exists and is not a regular file.
        // Other lock failures leave refusal empty.
        if (refusal != nullptr && lockEntry.exists && !lockEntry.regular)
            refusal->lockProblem = "its lock file is not a regular file";
        return false;
    }
    IniFile ini;
    std::string problem;
    if (!iniLoadChecked(path, ini, problem, repeats)) {
        if (refusal != nullptr) refusal->fileProblem = problem;
        return false;
    }
    const std::string before = ini.serialize();
    // A false return from change, or a refused set, writes nothing and gives false.
    if (!change(ini) || ini.refusedChange()) return false;
    const std::string after = ini.serialize();
    // Comparing the serialized text finds real changes. Setting a value to what it already is
    // leaves a missing file missing.
    if (after == before) return true;  // nothing to write, no file created
    return writeRegularFileAtomic(path, after);
}

bool iniWrite(const std::string& path, const std::string& section, const std::string& key,
              const std::string& value, IniRefusal* refusal) {
    if (refusal != nullptr) *refusal = IniRefusal{};
    // Input is checked before iniUpdate, so invalid input never touches the lock or the file.
    if (!isValidIniName(section) || !isValidIniName(key) || !isValidIniValue(value)) return false;
    return iniUpdate(path, refusal, [&](IniFile& ini) { return ini.set(section, key, value); });
}

bool iniDeleteKey(const std::string& path, const std::string& section, const std::string& key) {
    if (!isValidIniName(section) || !isValidIniName(key)) return false;
    // This form passes no IniRefusal, so the reason for a refusal is not reported.
    return iniUpdate(path, [&](IniFile& ini) {
        ini.removeKey(section, key);
        return true;
    });
}

bool iniDeleteSection(const std::string& path, const std::string& section, IniRefusal* refusal) {
    if (refusal != nullptr) *refusal = IniRefusal{};
    if (!isValidIniName(section)) return false;
    return iniUpdate(path, refusal, [&](IniFile& ini) {
        ini.removeSection(section);
        return true;
    });
}

}  // namespace platform
