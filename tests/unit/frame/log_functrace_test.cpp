// The function trace scope object: every road out of a function writes the
// start line and exactly one end line, with the text its result calls for.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/log.h"
#include "trace_folder.h"

namespace {

// The search restarts one character past each match, so overlapping matches are counted too.
int count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
        ++n;
    return n;
}

int viaOk() {
    FuncTrace t("road");
    return t.ok();
}
int viaFail() {
    FuncTrace t("road");
    return t.fail();
}
// result(n) counts as a normal end only for 0; 2 writes the error end.
int viaResultZero() {
    FuncTrace t("road");
    return t.result(0);
}
int viaResultTwo() {
    FuncTrace t("road");
    return t.result(2);
}
// normal(n) returns n but writes the normal end even for 2.
int viaNormalTwo() {
    FuncTrace t("road");
    return t.normal(2);
}
// endOk and endError write the end line without touching the return value, which stays 7.
int viaEndOk() {
    FuncTrace t("road");
    t.endOk();
    return 7;
}
int viaEndError() {
    FuncTrace t("road");
    t.endError();
    return 7;
}
int viaNothing() {
    FuncTrace t("road");
    return 5;  // leaves without an end: the destructor writes the error end
}
// The exception leaves through the destructor, and that writes the error end.
int viaException() {
    FuncTrace t("road");
    throw std::runtime_error("thrown");
}

// On every road the trace must hold one start line and exactly one line ending in " end\r\n", and
// that line must be the expected kind. So no road writes a second end.
TEST(FuncTrace, EveryRoadWritesOneEndLine) {
    struct Case {
        const char* what;
        std::function<int()> run;
        int result;
        const char* end;
    };
    const std::vector<Case> cases = {
        {"ok", viaOk, 0, "road() normal end"},
        {"fail", viaFail, 1, "road() error end"},
        {"result 0", viaResultZero, 0, "road() normal end"},
        {"result 2", viaResultTwo, 2, "road() error end"},
        {"normal 2", viaNormalTwo, 2, "road() normal end"},
        {"endOk", viaEndOk, 7, "road() normal end"},
        {"endError", viaEndError, 7, "road() error end"},
        {"no end", viaNothing, 5, "road() error end"},
        {"exception",
         [] {
             // The exception is caught here so that the case can compare a plain -1 result.
             try {
                 return viaException();
             } catch (const std::runtime_error&) {
                 return -1;
             }
         },
         -1, "road() error end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new TraceFolder for each case means the counts cover only that case's lines.
        testsupport::TraceFolder trace;
        EXPECT_EQ(c.run(), c.result);
        const std::string text = trace.text();
        EXPECT_EQ(count(text, "road() start"), 1) << text;
        EXPECT_EQ(count(text, " end\r\n"), 1) << text;
        EXPECT_EQ(count(text, c.end), 1) << text;
    }
}

// A function whose lines read otherwise: its own start and end words on
// every road, the destructor's end included; an own end line is not doubled.
const FuncTraceTexts kOtherWords{"start, nMode is 3", "end, Normal", "end, Error"};

int wordsOk() {
    FuncTrace t("road", kOtherWords);
    return t.ok();
}
int wordsFail() {
    FuncTrace t("road", kOtherWords);
    return t.fail();
}
int wordsNothing() {
    FuncTrace t("road", kOtherWords);
    return 5;
}
// ownEnd tells the scope the end line is already written and returns its argument. Only the
// SRA_TRACE line counts as the end, and the destructor adds none.
int wordsOwnEnd() {
    FuncTrace t("road", kOtherWords);
    SRA_TRACE("road() end, Error, not found");
    return t.ownEnd(1);
}

// With custom texts, the default "start" line never appears, and the destructor's end on the
// no-end road uses the custom error text.
TEST(FuncTrace, OtherWordsOnEveryRoad) {
    struct Case {
        const char* what;
        int (*run)();
        int result;
        const char* end;
    };
    const Case cases[] = {
        {"ok", wordsOk, 0, "road() end, Normal\r\n"},
        {"fail", wordsFail, 1, "road() end, Error\r\n"},
        {"no end", wordsNothing, 5, "road() end, Error\r\n"},
        {"own end", wordsOwnEnd, 1, "road() end, Error, not found\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TraceFolder trace;
        EXPECT_EQ(c.run(), c.result);
        const std::string text = trace.text();
        EXPECT_EQ(count(text, "road() start, nMode is 3\r\n"), 1) << text;
        // "road() end" is counted as a prefix, so a second end line of any wording would be
        // caught.
        EXPECT_EQ(count(text, "road() end"), 1) << text;
        EXPECT_EQ(count(text, c.end), 1) << text;
        EXPECT_EQ(count(text, "road() start\r\n"), 0) << text;
    }
}

}  // namespace
