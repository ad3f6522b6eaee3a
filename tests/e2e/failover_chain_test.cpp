// The split failover on the cycle's arrays when the chain store cannot take
// a pattern-2 chain that a later reverse will need.
#include <filesystem>

#include "requests.h"
#include "reverse_fixture.h"

namespace {

using namespace revtest;
namespace rq = requests;
namespace fs = std::filesystem;

// A failover device whose pattern-2 chain cannot be written to pattern.ini
// (a folder in its place) is answered 2009: a later reverse could not find
// the chain. The other devices are answered as before.
TEST_F(ReverseCycleTest, FailoverWhoseChainCannotBeRecordedIsAnsweredAsFailed) {
    fs::create_directory(traceDir() + "/pattern.ini");
    const AdapterRun r = onRecovery("failover", rq::failover(SAA2, kTargets));
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    const std::string base = "/Response/FailoverResults/TargetDevices/TargetDevice[";
    for (std::size_t i = 0; i < kTargets.size(); ++i) {
        const std::string device = base + std::to_string(i) + "]";
        EXPECT_EQ(r.value(device + "/@key"), kTargets[i]);
        if (kTargets[i] == "(0205)c3") {
            EXPECT_EQ(r.value(device + "/Error/@code"), "2009");
            EXPECT_FALSE(r.value(device + "/@state").has_value());
            EXPECT_FALSE(r.value(device + "/@id").has_value());
        } else {
            EXPECT_EQ(r.value(device + "/@state"), "read-write") << kTargets[i];
            EXPECT_FALSE(r.value(device + "/Error/@code").has_value()) << kTargets[i];
        }
    }
    EXPECT_TRUE(r.traceHas("Error: saveLDinfo() failed. LDNAME is c3"));
    EXPECT_TRUE(r.traceHas("Error: the chain of LD(c3) is not recorded, so it is answered 2009"));
    EXPECT_TRUE(fs::is_directory(traceDir() + "/pattern.ini"));
}

}  // namespace
