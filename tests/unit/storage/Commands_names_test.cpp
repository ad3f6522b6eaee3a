// Device keys "(LDN)LDName", the output-name formatters and the device
// identity built from a serial number and an LDN.
#include <gtest/gtest.h>

#include <string>

#include "storage/Commands.h"

namespace {

// A valid key splits at the first ( and the ) after it, and anything before ( is ignored. Blanks
// and later parentheses stay in the name. The LDN may be one to four characters (a and 00AB pass,
// 00g2 does not) and the name up to 24; quotes, =, brackets, tabs and DEL are refused. A refused
// key returns 1, empties ldn and puts the whole key in name.
TEST(DeviceKey, SplitsValidKeysAndRefusesTheRestWhole) {
    struct Case {
        std::string key;
        int rc;
        std::string ldn;
        std::string name;
    } cases[] = {
        {"(0012)vol01", 0, "0012", "vol01"},
        {"x(0012)vol01", 0, "0012", "vol01"},
        {"(a)v", 0, "a", "v"},
        {"(00AB)" + std::string(24, 'n'), 0, "00AB", std::string(24, 'n')},
        {"(0012)vol(1)", 0, "0012", "vol(1)"},
        {"(0012)vol 01", 0, "0012", "vol 01"},
        {"(0012)", 1, "", "(0012)"},
        {"()vol01", 1, "", "()vol01"},
        {"vol01", 1, "", "vol01"},
        {")0012(vol01", 1, "", ")0012(vol01"},
        {"", 1, "", ""},
        // Over-long parts are refused, never cut to a name of another volume.
        {"(00012)vol01", 1, "", "(00012)vol01"},
        {"(0012)" + std::string(25, 'n'), 1, "", "(0012)" + std::string(25, 'n')},
        {"(00g2)vol01", 1, "", "(00g2)vol01"},
        {"(0012)vol\"01", 1, "", "(0012)vol\"01"},
        {"(0012)vol=01", 1, "", "(0012)vol=01"},
        {"(0012)vol[01]", 1, "", "(0012)vol[01]"},
        {"(0012)vol\t01", 1, "", "(0012)vol\t01"},
        {"(0012)vol\x7f", 1, "", "(0012)vol\x7f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::string ldn = "old";
        std::string name = "old";
        EXPECT_EQ(getLDNLDName(c.key, ldn, name), c.rc);
        EXPECT_EQ(ldn, c.ldn);
        EXPECT_EQ(name, c.name);
    }
}

// All four formatters give (LDN)LDName when both parts are set, the one part that is set
// otherwise, and Error LD when both are empty. The two checked with a null record return an empty
// string.
TEST(OutputNames, RecordFormattersNameTheDeviceByWhatItHas) {
    struct Case {
        std::string ldn;
        std::string name;
        std::string id;
    } cases[] = {
        {"0012", "vol01", "(0012)vol01"},
        {"0012", std::string(24, 'n'), "(0012)" + std::string(24, 'n')},
        {"", "vol01", "vol01"},
        {"0012", "", "0012"},
        {"", "", "Error LD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        LDInfo ld;
        ld.LDN = c.ldn;
        ld.LDName = c.name;
        FailoverLdInfo fo;
        fo.LDN = c.ldn;
        fo.LDName = c.name;
        std::string a = "junk", b = "junk", d = "junk", e = "junk";
        EXPECT_EQ(getSyncOnceOutPutLDName(&ld, a), c.id);
        EXPECT_EQ(getreverseOutPutLDName(&ld, b), c.id);
        EXPECT_EQ(getFailOverOutPutLDName(&fo, d), c.id);
        EXPECT_EQ(getDPSwapFailOverOutPutLDName(&fo, e), c.id);
    }
    std::string dest = "junk";
    EXPECT_EQ(getSyncOnceOutPutLDName(nullptr, dest), "");
    dest = "junk";
    EXPECT_EQ(getFailOverOutPutLDName(nullptr, dest), "");
}

// Unlike the record formatters, two empty parts give an empty string rather than Error LD. With
// both pointers null, dest keeps its text. With only the name null, dest becomes the LDN alone.
TEST(OutputNames, FormOutPutLDName) {
    const std::string ldn = "0012", name = "vol01", empty;
    std::string dest;
    getFormOutPutLDName(&name, &ldn, dest);
    EXPECT_EQ(dest, "(0012)vol01");
    dest.clear();
    getFormOutPutLDName(&name, &empty, dest);
    EXPECT_EQ(dest, "vol01");
    dest.clear();
    getFormOutPutLDName(&empty, &ldn, dest);
    EXPECT_EQ(dest, "0012");
    dest.clear();
    getFormOutPutLDName(&empty, &empty, dest);
    EXPECT_EQ(dest, "");
    dest = "kept";
    getFormOutPutLDName(nullptr, nullptr, dest);
    EXPECT_EQ(dest, "kept");
    getFormOutPutLDName(nullptr, &ldn, dest);
    EXPECT_EQ(dest, "0012");
}

// The result is 16 two-character groups joined by colons, so 16 × 2 characters plus 15 colons make
// 47. It is both returned and stored in out. An empty serial number leaves out as it was and
// returns that.
TEST(DeviceIdentity, GetWWN) {
    std::string out;
    EXPECT_EQ(getWWN("1111111234567890", "00ab", out),
              "30:30:30:30:32:33:34:35:37:38:39:30:30:30:41:42");
    EXPECT_EQ(out.size(), 47u);
    // A short serial number gives zero codes where it has no characters.
    EXPECT_EQ(getWWN("12345678", "1", out), "30:30:30:30:38:00:00:00:00:00:00:00:31:00:00:00");
    out = "unchanged";
    EXPECT_EQ(getWWN("", "0001", out), "unchanged");
}

}  // namespace
