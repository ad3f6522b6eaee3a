// The run's three process-wide documents (configuration, request, response)
// for one in-process test: while this object lives the globals point at its
// own documents; the former ones are put back when it goes, whatever the test
// set them to meanwhile.
#pragma once

#include "frame/xmlparser.h"

namespace testsupport {

class RunDocuments {
public:
    RunDocuments() : m_saved{g_configDoc, g_inputDoc, g_outputDoc} {
        g_configDoc = &config;
        g_inputDoc = &input;
        g_outputDoc = &output;
    }
    ~RunDocuments() {
        g_configDoc = m_saved[0];
        g_inputDoc = m_saved[1];
        g_outputDoc = m_saved[2];
    }
    RunDocuments(const RunDocuments&) = delete;
    RunDocuments& operator=(const RunDocuments&) = delete;

    CXmlDocumentWrapper config, input, output;

private:
    CXmlDocumentWrapper* m_saved[3];
};

}  // namespace testsupport
