// A fresh folder per test, removed afterwards.
#pragma once

#include "platform/process.h"

#include <atomic>
#include <filesystem>
#include <string>

class PlatformTestDir {
public:
    // One counter for all instances, so folders made in one process differ by count and folders of
    // parallel test processes differ by pid; for example the third folder in process 4242 ends in
    // "-4242-3".
    PlatformTestDir() {
        static std::atomic<int> counter{0};
        m_path = (std::filesystem::temp_directory_path() /
                  ("veksra-platform-" + std::to_string(platform::processId()) + "-" +
                   std::to_string(++counter)))
                     .string();
        // Clears a leftover from an earlier run that had the same pid and count.
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~PlatformTestDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // Copies are deleted so that two objects never remove the same folder.
    PlatformTestDir(const PlatformTestDir&) = delete;
    PlatformTestDir& operator=(const PlatformTestDir&) = delete;

    const std::string& path() const { return m_path; }
    // Only joins the path; the file is neither checked nor created.
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The helper programs built for the tests.
inline std::string testProgram(const std::string& name) {
    // TEST_PROGRAMS_DIR is a macro naming the folder where the helper programs are built.
    return std::string(TEST_PROGRAMS_DIR) + "/" + name;
}
