// Fixture of the source-device frame's in-process tests: the three
// process-wide documents pointed at local ones, a trace folder, a fresh run
// error code and done tables. Each test installs its own strict fake tool
// runner (fake_runner.h).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "failover/prepareFailover.h"
#include "fake_runner.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "frame/xmlparser.h"
#include "run_documents.h"
#include "trace_folder.h"

namespace frametest {

// Column text padded with blanks to a width, as the listing tools print it.
inline std::string pad(const std::string& text, std::size_t width) {
    std::string s = text;
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// 56-character SAA made of one repeated hexadecimal digit.
inline std::string saa(char digit) { return std::string(56, digit); }

// "Vekview -d": the array list with the given names.
inline std::string arrayList(const std::vector<std::string>& names) {
    std::string out = "--- Disk Array List ---\n" + pad("Product ID", 18) +
                      pad("Disk Array Name", 34) + pad("Resource State", 17) + "Monitoring\n";
    for (const std::string& n : names)
        out += pad("E100", 18) + pad(n, 34) + pad("ready", 17) + "running\n";
    return out + "\n";
}

// "Vekview -d <name>": the detail of one array.
inline std::string arrayDetail(const std::string& name, const std::string& saaText,
                               const std::string& serial) {
    auto label = [](const std::string& l, const std::string& v) {
        return pad(l, 23) + ": " + v + "\n";
    };
    return "--- Disk Array Detail Information ---\n" + label("Disk Array Name", name) +
           label("Product ID", "E100") + label("SAA", saaText.substr(0, 28)) +
           std::string(25, ' ') + saaText.substr(28) + "\n" + label("Serial Number", serial) +
           label("World Wide Name", "2000005E00532C01") + label("Vendor ID", "VEKSTOR") + "\n";
}

// "Vekrc_arrayinfo -arrayname <name> -linfo": the array's links.
inline std::string linkList(const std::string& name, const std::string& saaText,
                            const std::vector<std::pair<std::string, std::string>>& links) {
    std::string out = "Disk Array Name        : " + name + "\nSAA                    : " + saaText +
                      "\nLink Count             : " + std::to_string(links.size()) + "\n\n";
    for (const auto& l : links) {
        out += "  Link Disk Array Name : " + l.first + "\n  Link SAA             : " + l.second +
               "\n  Link State           : normal\n\n";
    }
    return out;
}

inline testsupport::Argv linkQuery(const std::string& name) {
    return {"Vekrc_arrayinfo", "-arrayname", name, "-linfo", "-iopath", "manager"};
}

// A device record and the links behind it, one per "LDN|LDName" (either part
// may be empty), the record first.
inline LDInfo chain(const std::vector<std::string>& links) {
    LDInfo first;
    LDInfo* at = nullptr;
    for (const std::string& link : links) {
        LDInfo* next = at == nullptr ? &first : (at->RVInfo = std::make_unique<LDInfo>()).get();
        const std::size_t bar = link.find('|');
        next->LDN = link.substr(0, bar);
        next->LDName = bar == std::string::npos ? std::string() : link.substr(bar + 1);
        at = next;
    }
    return first;
}

// The chain behind a record as "LDN|LDName", the record first.
inline std::vector<std::string> chainOf(const LDInfo& ld1) {
    std::vector<std::string> out;
    for (const LDInfo* l = &ld1; l != nullptr; l = l->RVInfo.get())
        out.push_back(l->LDN + "|" + l->LDName);
    return out;
}

class FrameTest : public ::testing::Test, protected testsupport::RunDocuments {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.LoadXML("<Config/>"));
        ASSERT_TRUE(input.LoadXML("<Command/>"));
        ASSERT_TRUE(output.LoadXML(emptyResponseTemplate()));
        g_errorCode = 0;
        clearATGroupDoneTables();
    }
    void TearDown() override {
        g_errorCode = 0;
        clearATGroupDoneTables();
    }
    // The request: <Command> holding the given elements.
    void request(const std::string& inner) {
        ASSERT_TRUE(input.LoadXML("<Command>" + inner + "</Command>"));
    }
    std::string traceText() const { return m_trace.text(); }

private:
    testsupport::TraceFolder m_trace{"veksra-frame"};
};

}  // namespace frametest
