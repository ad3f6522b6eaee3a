// The replication-control library table: an in-process fake in place of the
// library, the options block handed over at start-up, and loading by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "frame/mirror.h"
#include "frame/stdafx.h"
#include "model/store.h"
#include "trace_folder.h"

namespace fs = std::filesystem;

namespace {

// Recorded by fakeSetOptions and reset in SetUp, so each test sees only its own calls.
std::vector<uint8_t> g_seenOptions;
int g_setOptionsResult = 0;
int g_setOptionsCalls = 0;

// Copies the whole bytes array, all sizeof of it, so the zero bytes are compared too. It returns
// the result the test chose.
int fakeSetOptions(mirror::RcOptionsInfo* options) {
    ++g_setOptionsCalls;
    g_seenOptions.assign(options->bytes, options->bytes + sizeof options->bytes);
    return g_setOptionsResult;
}

// Marks the device entry as having no pair and reports 1; the result argument is left alone.
int fakeQueryEx(mirror::Vekrc_dev* dev, mirror::PairQueryResult*, int) {
    dev->bytes[mirror::Vekrc_dev::OFF_RC] = mirror::Vekrc_dev::RC_NO_PAIR;
    return 1;
}

class MirrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_seenOptions.clear();
        g_setOptionsCalls = 0;
        g_setOptionsResult = 0;
    }
    // Installs an empty table, so a fake set by one test is not reached by the next.
    void TearDown() override { setMirrorApi(MirrorApi{}); }
    std::string traceText() const { return m_trace.text(); }
    // m_trace is declared before m_dir, so it is built first and m_dir can read its path.
    testsupport::TraceFolder m_trace{"veksra-mirror"};
    const fs::path m_dir{m_trace.path()};
};

}  // namespace

TEST_F(MirrorTest, OptionsBlockHoldsExactlyTheTwoFields) {
    MirrorApi fake;
    fake.set_options = fakeSetOptions;
    setMirrorApi(fake);

    // Start-up passes the options block to set_options exactly once.
    ASSERT_EQ(initVekrcOptions(), 0);
    ASSERT_EQ(g_setOptionsCalls, 1);
    ASSERT_EQ(g_seenOptions.size(), 256u);
    // All 256 bytes are zero except a 32-bit word at offset 0 and the value 2 at offset 16.
    std::vector<uint8_t> expected(256, 0);
    expected[0] = 0x00;  // 0x03040200, little-endian
    expected[1] = 0x02;
    expected[2] = 0x04;
    expected[3] = 0x03;
    expected[16] = 2;
    EXPECT_EQ(g_seenOptions, expected);
}

TEST_F(MirrorTest, RefusedOptionsOrMissingFunctionFailStartUp) {
    struct Case {
        const char* name;
        bool withSetOptions;
        int result;
    };
    const std::vector<Case> cases = {
        {"library refuses the block", true, 1},
        {"negative result", true, -7},
        {"table without the function", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MirrorApi fake;
        fake.set_options = c.withSetOptions ? fakeSetOptions : nullptr;
        fake.queryEx = fakeQueryEx;  // keeps the table a replacement
        setMirrorApi(fake);
        g_setOptionsResult = c.result;
        // A nonzero result of either sign, or a table without set_options, makes initVekrcOptions
        // return 1 and trace the error.
        EXPECT_EQ(initVekrcOptions(), 1);
        EXPECT_NE(traceText().find("Vekrc_set_options() Error return"), std::string::npos)
            << traceText();
    }
}

TEST_F(MirrorTest, ReplacementTableIsWhatCallersReach) {
    MirrorApi fake;
    fake.set_options = fakeSetOptions;
    fake.queryEx = fakeQueryEx;
    setMirrorApi(fake);
    const MirrorApi& api = mirrorApi();
    // The accessor hands back the installed table itself, so the function pointer is the fake's.
    ASSERT_EQ(api.queryEx, &fakeQueryEx);
    mirror::Vekrc_dev dev{};
    mirror::PairQueryResult result{};
    // Calling through the table runs fakeQueryEx, which writes RC_NO_PAIR into the device.
    EXPECT_EQ(api.queryEx(&dev, &result, 1), 1);
    EXPECT_EQ(dev.bytes[mirror::Vekrc_dev::OFF_RC], mirror::Vekrc_dev::RC_NO_PAIR);
}

// The library is found by name through the loader's search, which reads
// LD_LIBRARY_PATH when a process starts: so a helper program is run with it,
// against the simulated array's stand-in library.
TEST_F(MirrorTest, LibraryIsFoundThroughTheLoaderSearchOnly) {
    const fs::path empty = m_dir / "no-library-here";
    fs::create_directories(empty);
    struct Case {
        const char* name;
        std::string libraryPath;
        bool refuse;  // the stand-in refuses the options
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"library not on the search path", empty.string(), false, "loaded=0 init=1\n"},
        {"stand-in library accepts the options", SIM_LIB_DIR, false, "loaded=1 init=0\n"},
        {"stand-in library refuses the options", SIM_LIB_DIR, true, "loaded=1 init=1\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate state file for each case, so a fault set for one case cannot reach another.
        const std::string statePath = (m_dir / ("sim-state-" + std::to_string(n++))).string();
        veksim::State state;
        if (c.refuse) {
            veksim::LibFault fault;
            fault.call = "Vekrc_set_options";
            fault.ret = 3;
            state.libFaults.push_back(fault);
        }
        std::string error;
        ASSERT_TRUE(veksim::saveState(statePath, state, error)) << error;

        testsupport::Environment env = testsupport::currentEnvironment();
        // The helper reads the search path only when it starts, so the path must be set in the
        // child's environment, not in this process.
        env["LD_LIBRARY_PATH"] = c.libraryPath;
        env["VEKSIM_STATE"] = statePath;
        const testsupport::SpawnResult r =
            testsupport::spawn({testsupport::testProgram("mirrorprobe")}, m_dir.string(), env);
        ASSERT_TRUE(r.started) << r.error;
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The helper prints whether the library loaded and what init returned.
        EXPECT_EQ(r.out, c.expected) << r.err;

        // The stand-in saw exactly the two fields set and every other byte zero.
        if (c.libraryPath == SIM_LIB_DIR) {
            bool seen = false;
            for (const auto& line : veksim::readJournal(statePath)) {
                if (line.size() >= 2 && line[0] == "call" && line[1] == "Vekrc_set_options") {
                    seen = true;
                    EXPECT_EQ(
                        std::vector<std::string>(line.begin() + 2, line.end()),
                        (std::vector<std::string>{"word=0x03040200", "byte=2", "others=zero"}));
                }
            }
            EXPECT_TRUE(seen);
        }
    }
}
