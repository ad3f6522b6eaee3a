// File helpers shared by the test suites: whole-file reads and writes, the
// golden tool outputs, trace text, temporary folders and environment
// variables changed for the length of a test.
#pragma once

#include <optional>
#include <string>

namespace testsupport {

// Reads a whole file; "" when missing.
std::string readText(const std::string& path);
// Writes a whole file; a test failure when it cannot be written.
void writeText(const std::string& path, const std::string& text);

// tests/data/tool-output/<file>, the golden outputs shared by the simulator's
// tests and the adapter's parser tests.
std::string goldenPath(const std::string& file);
// The golden file's text; a test failure when it is missing or empty.
std::string readGolden(const std::string& file);

// All "*.trc" files of a trace folder, in name order, as one text.
std::string readTraceText(const std::string& folder);

// A helper program built for the tests (build*/tests/bin/<name>).
std::string testProgram(const std::string& name);

// A fresh folder below the temporary folder ($TMPDIR, else /tmp), removed
// with all its content on destruction unless keep() was called. Throws
// std::runtime_error when the folder cannot be made.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "veksra-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    void keep() { m_keep = true; }

private:
    std::string m_path;
    bool m_keep = false;
};

// Sets (or with nullopt removes) an environment variable of this process and
// puts back its earlier value, or its absence, on destruction.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// This process's PATH with the folder put in front.
std::string pathWithFirst(const std::string& folder);

}  // namespace testsupport
