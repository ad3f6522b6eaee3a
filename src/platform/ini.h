// Initialisation files (work files such as atg.ini). Section and key names
// are compared case-insensitively; an absent key reads as "". Every write
// reads the file, changes it in memory and replaces it whole (written beside
// it, then renamed), under an exclusive lock on "<file>.lock", so concurrent
// processes never tear the file or lose each other's writes.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// In-memory form of one file; keeps section and key order and the spelling
// of names as first written. Lines that are neither a section header nor a
// key=value line (comments, stray text) are kept as they stand. Where a name
// appears twice, the first occurrence is the one read and changed (repeat()
// names the first such repeat). A UTF-8 byte order mark at the start is skipped.
class IniFile {
public:
    static IniFile parse(const std::string& text);

    // Our writers end every line and write only sections, key=value lines
    // and comments; text that is otherwise (a stray line, a control
    // character, a last line without its line end: a file cut short) is
    // damaged. damage() says where ("line 3: ..."); "" when the text is whole.
    bool damaged() const { return !m_damage.empty(); }
    const std::string& damage() const { return m_damage; }
    // A second section of one name, or a key twice in one section ("line 7: a
    // second key MV in [A c2]"); "" when every name is read where it stands.
    bool repeats() const { return !m_repeat.empty(); }
    const std::string& repeat() const { return m_repeat; }
    std::string serialize() const;

    std::string get(const std::string& section, const std::string& key) const;
    bool has(const std::string& section, const std::string& key) const;
    bool hasSection(const std::string& section) const;
    // false (and nothing changes) for an invalid name or value; a refused
    // change inside iniUpdate abandons the whole batch.
    [[nodiscard]] bool set(const std::string& section, const std::string& key,
                           const std::string& value);
    // Remove every occurrence, so a later read gives "".
    void removeKey(const std::string& section, const std::string& key);
    void removeSection(const std::string& section);
    std::vector<std::string> sectionNames() const;
    std::vector<std::pair<std::string, std::string>> sectionKeys(const std::string& section) const;
    bool refusedChange() const { return m_refused; }

private:
    struct Line {
        bool isKey = false;  // false: kept verbatim
        std::string key;     // or the verbatim text
        std::string value;
    };
    struct Section {
        bool header = true;  // false: the lines before the first header
        std::string name;
        std::vector<Line> lines;
    };
    Section* find(const std::string& name);
    const Section* find(const std::string& name) const;
    std::vector<Section> m_sections;
    bool m_refused = false;
    std::string m_damage;
    std::string m_repeat;
};

// How a strict read takes a repeated name: the first occurrence read (the
// private-profile rule), or the file refused as damaged, for a record file
// whose repeats would leave unknown which record holds.
enum class IniRepeats { FirstWins, Damage };

// Names that would not read back identically are refused: empty, holding
// '[', ']', '=' or a control character, starting with ';' (a comment line),
// or with a leading or trailing blank. Values may not hold CR, LF or NUL;
// blanks around a value are dropped when it is read.
bool isValidIniName(const std::string& name);
bool isValidIniValue(const std::string& value);

// Work files are read at most this large.
inline constexpr std::size_t MAX_INI_FILE = 64u * 1024u * 1024u;

std::string iniRead(const std::string& path, const std::string& section, const std::string& key);
// Lenient read: empty when missing or refused (see iniLoadChecked); damaged
// text is read as far as it goes.
IniFile iniLoad(const std::string& path);
// Strict read of a work file. A missing file reads as empty (true). false,
// with the reason in `problem`, when the path is not a regular file of its
// own (a link, FIFO, device or folder: never followed, never waited on), is
// larger than MAX_INI_FILE, cannot be read, or holds damaged text (with
// IniRepeats::Damage, also a repeated name).
[[nodiscard]] bool iniLoadChecked(const std::string& path, IniFile& ini, std::string& problem,
                                  IniRepeats repeats = IniRepeats::FirstWins);
// Why a rewrite refused a work file, so that its caller can say so without
// reading the file again: both empty when the batch failed otherwise (the
// change refused, the lock not taken, the write failed).
struct IniRefusal {
    std::string fileProblem;  // iniLoadChecked's reason: the file is kept as it is
    std::string lockProblem;  // the lock file beside it is not a regular file
};

[[nodiscard]] bool iniWrite(const std::string& path, const std::string& section,
                            const std::string& key, const std::string& value,
                            IniRefusal* refusal = nullptr);
[[nodiscard]] bool iniDeleteKey(const std::string& path, const std::string& section,
                                const std::string& key);
[[nodiscard]] bool iniDeleteSection(const std::string& path, const std::string& section,
                                    IniRefusal* refusal = nullptr);
// One read-modify-write batch under the lock: the change lands whole or not
// at all. The function returns false to abandon the batch. A file that
// iniLoadChecked refuses (read with `repeats`) is never rewritten (the batch
// fails, and refusal, when given, says why): a rewrite would make a record cut
// short look whole, or write through a link.
[[nodiscard]] bool iniUpdate(const std::string& path, IniRefusal* refusal,
                             const std::function<bool(IniFile&)>& change,
                             IniRepeats repeats = IniRepeats::FirstWins);
[[nodiscard]] bool iniUpdate(const std::string& path, const std::function<bool(IniFile&)>& change);

}  // namespace platform
