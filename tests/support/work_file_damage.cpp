/*
 * Builds the damage tables shared by reader tests: each WorkFileDamage plants one kind of damage
 * at a path, built from the whole text the file should hold, and states whether the strict reader
 * refuses it. withWorkFileDamages turns every entry except the emptied one into a WorkFileCase,
 * appended after the reader's own rows, whose loads flag is the negation of refused. Damages that
 * plant a link write the whole text at linkTarget(path), and expectWholeKept later checks that
 * this text survived. Both tables are function-local statics, built on first call.
 */
#include "work_file_damage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/fs.h"
#include "platform/ini.h"
#include "test_files.h"

namespace testsupport {

namespace fs = std::filesystem;

std::string linkTarget(const std::string& path) { return path + ".elsewhere"; }

const std::vector<WorkFileDamage>& workFileDamages() {
    static const std::vector<WorkFileDamage> all = {
        {"cut short inside its last record",
         [](const std::string& p, const std::string& w) {
             // Drops the last five bytes of the whole text, e.g. 20 bytes leave 15, so the final
             // record ends partway.
             writeText(p, w.substr(0, w.size() - 5));
         },
         true},
        {"random bytes",
         [](const std::string& p, const std::string&) {
             // The explicit length of 16 keeps bytes past the embedded zero bytes, which a plain
             // C-string conversion would stop at.
             writeText(p, std::string("\x7f"
                                      "ELF\x02\x01\x01\x00\x00\x9c\xe1[\x13\xff\n\x05",
                                      16));
         },
         true},
        {"emptied", [](const std::string& p, const std::string&) { writeText(p, ""); }, false,
         true},
        {"byte order mark in front",
         [](const std::string& p, const std::string& w) { writeText(p, "\xEF\xBB\xBF" + w); },
         false},
        {"link to a whole file",
         [](const std::string& p, const std::string& w) {
             writeText(linkTarget(p), w);
             // The link goes at p and points to a file holding the whole text; p must not exist
             // yet, or create_symlink throws.
             fs::create_symlink(linkTarget(p), p);
         },
         true},
        {"FIFO",
         [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         true},
        {"folder", [](const std::string& p, const std::string&) { fs::create_directory(p); }, true},
        {"sparse file over the bound",
         [](const std::string& p, const std::string& w) {
             writeText(p, w);
             // The whole text is written first, then resize_file grows the file to one byte past
             // platform::MAX_INI_FILE, so it is over the bound without that much data being
             // written.
             fs::resize_file(p, platform::MAX_INI_FILE + 1);
         },
         true},
    };
    return all;
}

const std::vector<WorkFileDamage>& lockFileDamages() {
    static const std::vector<WorkFileDamage> all = {
        {"lock file a link",
         [](const std::string& p, const std::string& w) {
             writeText(p, w);
             writeText(linkTarget(p), "kept");
             // Lock damages leave the work file whole and plant the damage at p + ".lock"; here
             // the link target holds "kept", not the whole text.
             fs::create_symlink(linkTarget(p), p + ".lock");
         },
         true},
        {"lock file a FIFO",
         [](const std::string& p, const std::string& w) {
             writeText(p, w);
             // An ASSERT inside this void lambda returns only from the lambda, so a failed mkfifo
             // fails the test without ending the caller.
             ASSERT_EQ(::mkfifo((p + ".lock").c_str(), 0600), 0);
         },
         true},
    };
    return all;
}

std::function<void()> plantText(const std::string& path, const std::string& text) {
    // path and text are captured by value, so the row can be planted after the caller's strings
    // are gone.
    return [path, text] { ASSERT_TRUE(platform::writeFileAtomic(path, text)); };
}

std::vector<WorkFileCase> withWorkFileDamages(std::vector<WorkFileCase> specific,
                                              const std::string& path, const std::string& whole) {
    for (const WorkFileDamage& d : workFileDamages())
        if (!d.emptied)
            specific.push_back({d.what, [d, path, whole] { d.plant(path, whole); }, !d.refused});
    return specific;
}

void expectWholeKept(const std::string& path, const std::string& target, const std::string& whole) {
    std::string kept;
    EXPECT_TRUE(platform::readFile(target, kept));
    EXPECT_EQ(kept, whole);
    // Only link damages create linkTarget(path), so the second check runs only for them.
    if (platform::exists(linkTarget(path))) {
        EXPECT_TRUE(platform::readFile(linkTarget(path), kept));
        EXPECT_EQ(kept, whole);
    }
}

}  // namespace testsupport
