// Wrappers over the XML DOM (libxml2): one document, and a reference to one
// node of it (element or attribute). Paths follow the adapter's own rules:
// absolute, '/'-separated local names matched in the default namespace, an
// optional [n] position counted from 0 among same-named children, and a final
// @name for an attribute; the first match in document order wins.
#pragma once

#include <string>

struct _xmlDoc;
struct _xmlNode;

// Namespace of every response element (host protocol, version 2).
extern const char* const SRA_RESPONSE_NAMESPACE;
// The empty response: declaration plus an empty Response in that namespace.
std::string emptyResponseTemplate();

class CXmlNodeWrapper;

class CXmlDocumentWrapper {
public:
    CXmlDocumentWrapper();
    virtual ~CXmlDocumentWrapper();
    CXmlDocumentWrapper(const CXmlDocumentWrapper&) = delete;
    CXmlDocumentWrapper& operator=(const CXmlDocumentWrapper&) = delete;

    bool IsValid() const;
    // Parse without network access and without loading external entities.
    bool Load(const std::string& path);
    bool LoadXML(const std::string& text);
    CXmlNodeWrapper GetDocumentElement() const;
    std::string GetXML() const;
    bool Save(const std::string& path) const;

    _xmlDoc* raw() const { return m_doc; }

private:
    _xmlDoc* m_doc;
};

class CXmlNodeWrapper {
public:
    // Nodes belong to their document; the wrapper never frees them.
    explicit CXmlNodeWrapper(_xmlNode* node = nullptr, bool autoRelease = true);
    virtual ~CXmlNodeWrapper();
    CXmlNodeWrapper(const CXmlNodeWrapper&) = default;
    CXmlNodeWrapper& operator=(const CXmlNodeWrapper&) = default;
    CXmlNodeWrapper& operator=(_xmlNode* node);

    bool IsValid() const;
    // First node matching the path; an absolute path selects from the root.
    CXmlNodeWrapper FindNode(const std::string& path) const;
    CXmlNodeWrapper GetNode(int position) const;
    CXmlNodeWrapper InsertNode(int position, const std::string& name, const std::string& nsUri);
    void SetAttribute(const std::string& name, const std::string& value);
    std::string GetText() const;
    void SetText(const std::string& text);
    std::string GetNamespaceURI() const;

    _xmlNode* raw() const { return m_node; }

private:
    bool m_autoRelease;
    _xmlNode* m_node;
};

// The three process-wide documents.
extern CXmlDocumentWrapper* g_configDoc;
extern CXmlDocumentWrapper* g_inputDoc;
extern CXmlDocumentWrapper* g_outputDoc;
