// Fixtures of the storage library's unit tests. StorageTest: the fake
// replication library, the strict fake tool runner, a fresh error code and a
// trace folder whose text the test can read. Storage2Test, for the work-file,
// export and host-access tests, adds a stand-in export tool that writes a
// given pair list into the folder it is told, and a recorder of the waits.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_library.h"
#include "fake_runner.h"
#include "frame/mirror.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "storage/Commands.h"
#include "trace_folder.h"

namespace storagefake {

// The text padded with blanks to the width of a tool's column.
inline std::string pad(const std::string& text, std::size_t width) {
    std::string s = text;
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// A fake library, the strict fake tool runner, a fresh error code and a
// trace folder whose text the test can read.
class StorageTest : public ::testing::Test {
protected:
    FakeLibrary lib;

    void SetUp() override {
        g_errorCode = 0;
        g_currentArrayName.clear();
        current() = &lib;
        MirrorApi api;
        api.set_options = fakeSetOptions;
        api.queryEx = fakeQueryEx;
        api.sense = fakeSense;
        api.atgsense = fakeAtgsense;
        setMirrorApi(api);
        resetTools();
    }
    void TearDown() override {
        m_runner.reset();
        setMirrorApi(MirrorApi{});
        current() = nullptr;
        g_errorCode = 0;
        g_currentArrayName.clear();
    }
    // Answers exactly this argument vector (again: the next answer of it).
    void tool(std::vector<std::string> argv, std::string output, int status = 0) {
        m_runner->on(argv, status, output);
    }
    testsupport::FakeRunner& runner() { return *m_runner; }
    std::vector<std::vector<std::string>> commands() const { return m_runner->commands(); }
    int runsOf(const std::string& program) const { return m_runner->runsOf(program); }
    // A fresh runner: every answer and recorded command forgotten.
    void resetTools() {
        m_runner.reset();
        m_runner = std::make_unique<testsupport::FakeRunner>();
        configureTools(*m_runner);
    }
    // Answers every fresh runner starts with.
    virtual void configureTools(testsupport::FakeRunner&) {}
    std::string traceText() const { return m_trace.text(); }

private:
    testsupport::TraceFolder m_trace{"veksra-storage"};
    std::unique_ptr<testsupport::FakeRunner> m_runner;
};

}  // namespace storagefake

namespace storage2test {

using storagefake::pad;

// The export's header: each label starts its column; the columns are 32, 32,
// 16, 11, 17, 20 and 20 characters wide, the last runs to the line's end.
inline std::string pairInfoHeader() {
    return pad("#Type:MV", 32) + pad("Type:RV", 32) + pad("Activity State", 16) +
           pad("Pair Type", 11) + pad("ATgroup Name", 17) + pad("MV Disk Array Name", 20) +
           pad("RV Disk Array Name", 20) + "OS Type";
}

// One data row laid out under pairInfoHeader(), cells ended by commas.
inline std::string pairRow(const std::string& mv, const std::string& rv, const std::string& type,
                           const std::string& atg, const std::string& mvArray = "ArrA",
                           const std::string& rvArray = "ArrB", const std::string& os = "LX") {
    return pad("LX:" + mv + ",", 32) + pad("LX:" + rv + ",", 32) + pad("Replicate,", 16) +
           pad(type + ",", 11) + pad(atg + ",", 17) + pad(mvArray + ",", 20) +
           pad(rvArray + ",", 20) + os;
}

inline std::string exportFile(const std::vector<std::string>& rows) {
    std::string text = pairInfoHeader() + "\n";
    for (const std::string& r : rows) text += r + "\n";
    return text;
}

// Journal listing of a group as the replication tool prints it.
inline std::string journalOutput(const std::string& atg, const std::string& conJbv,
                                 const std::string& disJbv) {
    return "ATG: " + atg +
           "\n"
           "Concentrator:\n"
           "  JNL-BUF Capacity : 1024KB\n"
           "  JBV Name         : " +
           conJbv +
           "\n"
           "Distributor:\n"
           "  JNL-BUF Capacity : 2048KB\n"
           "  JBV Name         : " +
           disJbv + "\n";
}

class Storage2Test : public storagefake::StorageTest {
protected:
    // The stand-in export tool, answering for the arrays below.
    int exportFailures = 0;     // runs that fail before one succeeds
    bool exportWrites = true;   // false: exits 0 without writing the file
    std::string exportContent;  // what a successful run writes
    int exportRuns = 0;
    // Called with every command before it runs (on the thread that runs it).
    std::function<void(const std::vector<std::string>&)> onRun;
    std::vector<int> waits;  // recorded sleeps in milliseconds

    void SetUp() override {
        storagefake::StorageTest::SetUp();
        platform::setSleepFunction([this](int ms) { waits.push_back(ms); });
    }
    void TearDown() override {
        platform::setSleepFunction(nullptr);
        storagefake::StorageTest::TearDown();
    }
    void configureTools(testsupport::FakeRunner& fake) override {
        fake.beforeEach([this](const std::vector<std::string>& argv) {
            if (onRun) onRun(argv);
        });
        for (const char* array : {"ArrA", "ArrB", "Site/A"}) {
            fake.respond({"Vekpairinfo", "-arrayname", array, "-out", getLogDir()},
                         [this](const std::vector<std::string>& argv) { return exportRun(argv); });
        }
    }

    std::string workFile(const std::string& name) const {
        return platform::joinPath(getLogDir(), name);
    }

private:
    // Vekpairinfo -arrayname <A> -out <DIR> writes DIR/PairInfo_<A with '/' as '_'>.csv.
    ToolRunResult exportRun(const std::vector<std::string>& argv) {
        ToolRunResult r;
        r.started = 0;
        ++exportRuns;
        if (exportFailures > 0) {
            --exportFailures;
            r.status = 1;
            r.output = "Vekpairinfo: the array does not answer";
            return r;
        }
        if (exportWrites) {
            std::string name = argv[2];
            for (char& c : name)
                if (c == '/') c = '_';
            EXPECT_TRUE(
                platform::writeFileAtomic(argv[4] + "/PairInfo_" + name + ".csv", exportContent));
        }
        r.output = "Vekpairinfo: the pair information was output successfully.";
        return r;
    }
};

}  // namespace storage2test
