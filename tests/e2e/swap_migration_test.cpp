// A planned migration by swap, end to end over both sites: a test failover
// on the recovery site records the AT groups in atg.ini, prepareFailover
// releases the source pairs on the protected site, and the swap failover on
// the recovery site re-creates the groups with their journals and exchanges
// the roles; a second failover finds everything done.
#include <string>
#include <vector>

#include "swap_fixture.h"

namespace {

using namespace swaptest;

const std::string SITES = std::string(ARRAYS) + R"(link a=Array01 b=Array02
ld array=Array01 ldn=0100 name=g1a os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0101 name=g1b os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0103 name=j1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0104 name=p1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0110 name=pjv01 os=LX capacity="1.0 GB" pd=SSD attr=JV
ld array=Array02 ldn=0200 name=g1a_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0201 name=g1b_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0203 name=j1_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0204 name=p1_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0210 name=pjv11 os=LX capacity="1.0 GB" pd=SSD attr=JV
pair mv=g1a rv=g1a_r activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:00 atg=PG1
pair mv=g1b rv=g1b_r activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:01 atg=PG1
pair mv=j1 rv=j1_r activity=replicate sync=sync cc=jnl rvacc=ro diff=0 pit=2024-06-01T08:00:04 atg=PJ1
pair mv=p1 rv=p1_r activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:05
atg name=PG1 array=Array01 link=Array02 mode=sync state=replicated
atg name=PJ1 array=Array01 link=Array02 mode=jnl state=replicated jbv_mv=pjv01 jbuf_mv=2048 jbv_rv=pjv11 jbuf_rv=1024
)";

const std::vector<std::string> TARGETS = {"(0200)g1a_r", "(0201)g1b_r", "(0203)j1_r", "(0204)p1_r"};
const std::vector<std::string> SOURCES = {"(0100)g1a", "(0101)g1b", "(0103)j1", "(0104)p1"};

std::string testRequest(const char* params) {
    return requests::params(params, SAA2, "", requests::targets(TARGETS));
}

std::string prepareRequest() { return requests::prepareFailover(SAA1, SOURCES); }

class SwapMigration : public SwapTest {};

TEST_F(SwapMigration, TestFailoverThenPrepareThenSwapThenRerun) {
    writeState(SITES);
    setConfig(REVERSION5, "on");

    // Recovery site: a test failover records the groups.
    site = "recovery";
    AdapterRun r = runCommand("testFailoverStart", testRequest("TestFailoverStartParameters"));
    ASSERT_EQ(r.exitCode, 0) << r.trace;
    r = runCommand("testFailoverStop", testRequest("TestFailoverStopParameters"));
    ASSERT_EQ(r.exitCode, 0) << r.trace;
    const std::string atg = r.workFiles.count("atg.ini") ? r.workFiles.at("atg.ini") : "";
    ASSERT_NE(atg.find("g1a g1a_r"), std::string::npos) << atg;
    ASSERT_NE(atg.find("j1 j1_r"), std::string::npos) << atg;

    // Protected site: the source pairs leave their groups.
    site = "primary";
    r = runCommand("prepareFailover", prepareRequest());
    ASSERT_EQ(r.exitCode, 0) << r.trace;
    EXPECT_FALSE(stateHasGroup(r, "PG1"));
    EXPECT_FALSE(stateHasGroup(r, "PJ1"));

    // Recovery site: the swap.
    site = "recovery";
    r = failover(TARGETS);
    ASSERT_EQ(r.exitCode, 0) << r.trace;
    EXPECT_EQ(r.answers("FailoverResults"),
              (std::vector<Answer>{
                  {TARGETS[0], "rw"}, {TARGETS[1], "rw"}, {TARGETS[2], "rw"}, {TARGETS[3], "rw"}}));
    for (const auto& pair : std::vector<std::pair<std::string, std::string>>{
             {"g1a_r", "g1a"}, {"g1b_r", "g1b"}, {"j1_r", "j1"}, {"p1_r", "p1"}}) {
        EXPECT_EQ(pairField(r, pair.first, pair.second, "activity"), "replicate")
            << pair.first << "\n"
            << r.state;
    }
    EXPECT_EQ(groupField(r, "PG1", "array"), "Array02") << r.state;
    EXPECT_EQ(groupField(r, "PJ1", "array"), "Array02") << r.state;
    EXPECT_EQ(groupField(r, "PJ1", "jbv_mv"), "pjv11") << r.state;
    EXPECT_EQ(groupField(r, "PJ1", "jbv_rv"), "pjv01") << r.state;
    EXPECT_EQ(pairField(r, "g1a_r", "g1a", "atg"), "PG1");
    EXPECT_EQ(pairField(r, "j1_r", "j1", "atg"), "PJ1");

    // A second failover: everything is done already.
    r = failover(TARGETS);
    ASSERT_EQ(r.exitCode, 0) << r.trace;
    EXPECT_TRUE(r.changeRuns().empty()) << r.changeRuns().front();
    EXPECT_EQ(r.answers("FailoverResults"),
              (std::vector<Answer>{
                  {TARGETS[0], "rw"}, {TARGETS[1], "rw"}, {TARGETS[2], "rw"}, {TARGETS[3], "rw"}}));
    EXPECT_TRUE(r.traceHas(
        "No need to process this LD:j1_r(already is MV).But need to output for DPSwapFailover."));
}

}  // namespace
