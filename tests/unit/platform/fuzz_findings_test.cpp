// Inputs that the fuzz programs of fuzz/ found to break a reader, each kept
// here with the reader's sound answer.
#include <gtest/gtest.h>

#include <string>

#include "frame/Commons.h"
#include "platform/ini.h"

namespace {

using platform::IniFile;

// A work file is rewritten whole by every writer, with LF line ends: what a
// reader gets from a line must be what it gets after another process
// rewrote the file.
TEST(FuzzFindingsIni, CarriageReturnBeforeTrailingBlanksEndsTheLine) {
    struct Case {
        const char* what;
        std::string text;
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"value with CR then blank", "[ATGList]\ncount=1\r \n", "ATGList", "count", "1"},
        {"value with CR, blank, CR", "[A]\nk=v \r\t\r\n", "A", "k", "v"},
        {"stray line of CR and blank", "\r \n[A]\nk=v\n", "A", "k", "v"},
        {"CR inside a value is kept", "[A]\nk=a\rb\n", "A", "k", "a\rb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const IniFile read = IniFile::parse(c.text);
        EXPECT_EQ(read.get(c.section, c.key), c.value);
        const std::string written = read.serialize();
        const IniFile reread = IniFile::parse(written);
        EXPECT_EQ(reread.get(c.section, c.key), c.value);
        EXPECT_EQ(reread.serialize(), written);
    }
}

// Blanks before a byte order mark are dropped from the line, so a rewrite
// would put the mark first, where a reader skips it and the key's name
// changes: a mark anywhere but at the file's start is damage.
TEST(FuzzFindingsIni, ByteOrderMarkAfterBlanksIsDamage) {
    const std::string found(
        "\t\t\t\t\t\xEF\xBB\xBF\t\t\t\t\t\t\t\t`a=\xFF\x99"
        "1H\x10\nP",
        26);
    for (const std::string& text : {found, std::string("\t\xEF\xBB\xBF"
                                                       "a=1\n")}) {
        const IniFile read = IniFile::parse(text);
        EXPECT_EQ(read.damage().rfind("line 1: a byte order mark", 0), 0u) << read.damage();
    }
    EXPECT_FALSE(IniFile::parse("\xEF\xBB\xBF[A]\na=1\n").damaged());
}

// An accepted version always has a text to report (queryCapabilities and
// discoverArrays publish it): the number may stand on the line after the word.
TEST(FuzzFindingsVersion, NumberOnTheNextLineIsTheReportedText) {
    struct Case {
        const char* output;
        int rc;
        const char* version;
    };
    const Case cases[] = {
        {"VekdrVersion \r\n9.3.0\n", 0, "9.3.0"},
        {"Version\n\t 10.1.2 build 7\nsecond line\n", 0, "10.1.2 build 7"},
        {"Version 9.3.0\r\nnext 1.2.3\n", 0, "9.3.0"},
        {"Version \n9.2.9\n", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::string version = "stale";
        EXPECT_EQ(parseVersionOutput(c.output, version), c.rc);
        EXPECT_EQ(version, c.version);
    }
}

}  // namespace
