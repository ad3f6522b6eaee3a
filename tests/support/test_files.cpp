// File helpers shared by the test suites.
#include "test_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace testsupport {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives "", so readGolden below treats an empty golden file and a
    // missing one alike.
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The stream state is checked after the write, so both a failed open and a failed write are
    // reported; ADD_FAILURE marks the test failed but lets it go on.
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string goldenPath(const std::string& file) {
    return std::string(TEST_DATA_DIR) + "/tool-output/" + file;
}

std::string readGolden(const std::string& file) {
    const std::string text = readText(goldenPath(file));
    if (text.empty()) ADD_FAILURE() << "missing golden file " << goldenPath(file);
    return text;
}

std::string readTraceText(const std::string& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable folder from throwing: it yields no
    // entries, and the result is "".
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".trc") files.push_back(entry.path());
    }
    // directory_iterator gives no set order, so sorting by path makes the joined text the same on
    // every run.
    std::sort(files.begin(), files.end());
    std::string all;
    for (const fs::path& file : files) all += readText(file.string());
    return all;
}

std::string testProgram(const std::string& name) {
    return std::string(TEST_PROGRAMS_DIR) + "/" + name;
}

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the trailing XXXXXX inside the buffer, so after success pattern holds the
    // created folder's path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a test folder from " + pattern);
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    if (m_keep) return;
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    fs::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value)
    : m_name(name) {
    // m_old stays nullopt when the variable was unset, so the destructor unsets it again rather
    // than leaving it set to an empty value.
    if (const char* old = std::getenv(name.c_str())) m_old = old;
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (m_old)
        ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

std::string pathWithFirst(const std::string& folder) {
    const char* path = std::getenv("PATH");
    // With PATH unset the result is the folder followed by a bare colon, e.g. "/x" gives "/x:".
    return folder + ":" + (path ? path : "");
}

}  // namespace testsupport
