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

// In-memory form of one file; keeps section and key order.
class IniFile {
public:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;
    };

    static IniFile parse(const std::string& text);
    std::string serialize() const;

    std::string get(const std::string& section, const std::string& key) const;
    bool has(const std::string& section, const std::string& key) const;
    bool hasSection(const std::string& section) const;
    void set(const std::string& section, const std::string& key, const std::string& value);
    void removeKey(const std::string& section, const std::string& key);
    void removeSection(const std::string& section);
    std::vector<std::string> sectionNames() const;
    std::vector<std::pair<std::string, std::string>> sectionKeys(const std::string& section) const;

private:
    Section* find(const std::string& name);
    const Section* find(const std::string& name) const;
    std::vector<Section> m_sections;
};

// Names that would break the format ('[', ']', '=', line breaks, control
// characters, empty) are refused; values may not hold line breaks.
bool isValidIniName(const std::string& name);
bool isValidIniValue(const std::string& value);

std::string iniRead(const std::string& path, const std::string& section, const std::string& key);
IniFile iniLoad(const std::string& path);  // empty when missing
bool iniWrite(const std::string& path, const std::string& section, const std::string& key,
              const std::string& value);
bool iniDeleteKey(const std::string& path, const std::string& section, const std::string& key);
bool iniDeleteSection(const std::string& path, const std::string& section);
// One read-modify-write batch under the lock: the change lands whole or not
// at all. The function returns false to abandon the batch.
bool iniUpdate(const std::string& path, const std::function<bool(IniFile&)>& change);

}  // namespace platform
