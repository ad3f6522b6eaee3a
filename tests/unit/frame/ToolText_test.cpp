// Trimming, line reading and word splitting of the tool-output text module,
// on literal text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/ToolText.h"

using namespace cmdtext;

namespace {

// Each item is wrapped in angle brackets, so empty items and line ends stay visible in a failure
// message, and a missing or extra item changes the text.
std::string show(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& a : v) s += "<" + a + ">";
    return s;
}

}  // namespace

TEST(ToolText, TrimRemovesSetCharactersAtBothEnds) {
    // A null set means the default set. Each case gives the result expected from trim, trimLeft
    // and trimRight.
    struct Case {
        std::string in;
        const char* set;
        std::string both, left, right;
    };
    // The default set holds space, tab, CR and LF, as the first cases show. An empty set acts like
    // null, and a set without the edge characters leaves the text as it is.
    const std::vector<Case> cases = {
        {"  inner  text \r\n", nullptr, "inner  text", "inner  text \r\n", "  inner  text"},
        {"\t\t\t", nullptr, "", "", ""},
        {"", nullptr, "", "", ""},
        {"plain", nullptr, "plain", "plain", "plain"},
        {" \t x \n", "", "x", "x \n", " \t x"},  // an empty set is the default set
        {"--a-b--", "-", "a-b", "a-b--", "--a-b"},
        {"  keep  ", "-", "  keep  ", "  keep  ", "  keep  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.in + "]");
        std::string t = c.in, l = c.in, r = c.in;
        // trim changes its argument in place and returns the result. trimmed works from the const
        // input and must give the same text.
        EXPECT_EQ(trim(t, c.set), c.both);
        EXPECT_EQ(t, c.both);  // in place
        EXPECT_EQ(trimLeft(l, c.set), c.left);
        EXPECT_EQ(trimRight(r, c.set), c.right);
        EXPECT_EQ(trimmed(c.in, c.set), c.both);
    }
}

// readLine keeps the line end with the line and takes at most two line-end characters, of either
// kind in either order. "a\n\n\nb\n" gives "a\n\n", then "\n" alone as its own line.
TEST(ToolText, ReadLineTakesOneOrTwoLineEndCharactersWhole) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"CR LF", "first\r\nsecond", {"first\r\n", "second"}},
        {"two LF pass the empty line", "first\n\nsecond", {"first\n\n", "second"}},
        {"three LF leave one empty line", "a\n\n\nb\n", {"a\n\n", "\n", "b\n"}},
        {"LF CR in that order", "a\n\rb", {"a\n\r", "b"}},
        {"CR LF CR LF takes two only", "a\r\n\r\nb", {"a\r\n", "\r\n", "b"}},
        {"no line end at the end", "only", {"only"}},
        {"empty text", "", {}},
        {"table rows",
         "Title\nLDN  Name\n0001 vol1\n\nrest\n",
         {"Title\n", "LDN  Name\n", "0001 vol1\n\n", "rest\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        std::string line;
        std::size_t pos = 0;
        // readLine returns the position just after the line it read. ASSERT_GT stops the case if
        // that position fails to move forward, so the loop cannot run forever.
        while (pos < c.text.size()) {
            const std::size_t next = readLine(c.text, pos, line);
            ASSERT_GT(next, pos);
            lines.push_back(line);
            pos = next;
        }
        EXPECT_EQ(show(lines), show(c.lines));
        EXPECT_EQ(pos, c.text.size());
        // At the end of the text, readLine returns the same position and clears the line, so
        // "stale" must become empty.
        line = "stale";
        EXPECT_EQ(readLine(c.text, c.text.size(), line), c.text.size());
        EXPECT_EQ(line, "");
    }
}

// Runs of delimiters, and delimiters at either end, give no empty tokens: "/Response//Error/@code"
// gives three words. A null set splits on whitespace, CR and LF included, and an empty set still
// splits on a space.
TEST(ToolText, SplitWordsSkipsRunsOfDelimiters) {
    struct Case {
        std::string text;
        const char* set;
        std::vector<std::string> tokens;
    };
    const std::vector<Case> cases = {
        {"/Response//Error/@code", "/", {"Response", "Error", "@code"}},
        {"/Response/DiscoverArrays/Array[2]/@id",
         "/",
         {"Response", "DiscoverArrays", "Array[2]", "@id"}},
        {"  a  b\t c \r\n", nullptr, {"a", "b", "c"}},
        {"a b", "", {"a", "b"}},
        {"", "/", {}},
        {"///", "/", {}},
        {"single", "/", {"single"}},
        {"a,b;c", ",;", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(show(splitWords(c.text, c.set)), show(c.tokens));
    }
}
