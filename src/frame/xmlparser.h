// Wrappers over the XML DOM (libxml2): one document, and a reference to one
// node of it (element or attribute). Paths follow the adapter's own rules:
// absolute, '/'-separated local names matched in the default namespace, an
// optional [n] position counted from 0 among same-named children, and a final
// @name for an attribute; the first match in document order wins.
//
// Each document keeps an index of the same-named children of its larger
// elements so that positional lookups stay cheap in long lists. Change a
// document only through these wrappers (or call InvalidateIndex after
// changing the tree through raw()).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

// Namespace of every response element (host protocol, version 2). The one
// place that names it.
extern const char* const SRA_RESPONSE_NAMESPACE;
// The empty response: declaration plus an empty Response in that namespace.
std::string emptyResponseTemplate();

// One step of a path: "Name", "Name[3]" or "@name".
struct XmlPathStep {
    std::string name;
    bool attribute = false;
    bool positioned = false;
    std::size_t position = 0;
};
// Parses a step (blanks around it and inside the brackets are ignored).
// false for a malformed step: an invalid name, one bracket only, a position
// that is not a decimal number, text after "]".
[[nodiscard]] bool parseXmlPathStep(const std::string& text, XmlPathStep& step);
// Splits a path at '/' (empty steps dropped) and parses every step; an
// attribute step is allowed only last. false for an empty or malformed path.
[[nodiscard]] bool parseXmlPath(const std::string& path, std::vector<XmlPathStep>& steps);

class CXmlNodeWrapper;
struct XmlDocumentIndex;

class CXmlDocumentWrapper {
public:
    CXmlDocumentWrapper();
    virtual ~CXmlDocumentWrapper();
    CXmlDocumentWrapper(const CXmlDocumentWrapper&) = delete;
    CXmlDocumentWrapper& operator=(const CXmlDocumentWrapper&) = delete;

    bool IsValid() const;
    // Parse without network access and without loading external entities or
    // a DTD; entity references stay unexpanded references. A document with a
    // document type declaration (an internal subset included), or with an
    // element of more than MAX_XML_ATTRIBUTES attributes, is refused before
    // it is built. Load reads only a regular file of at most MAX_INPUT_FILE
    // bytes. On failure the document is left empty.
    [[nodiscard]] bool Load(const std::string& path);
    [[nodiscard]] bool LoadXML(const std::string& text);
    CXmlNodeWrapper GetDocumentElement() const;
    // The document with the declaration <?xml version="1.0" encoding="UTF-8" ?>,
    // UTF-8, indented; "" for an invalid document.
    std::string GetXML() const;
    // Writes GetXML() to the file (platform::writeFileAtomic: a regular file
    // is replaced whole, a device or FIFO written in place); an empty path
    // saves to the file the document was loaded from.
    [[nodiscard]] bool Save(const std::string& path) const;
    // Forgets the lookup index (rebuilt on demand).
    void InvalidateIndex();

    _xmlDoc* raw() const { return m_doc; }

private:
    [[nodiscard]] bool replaceDocument(_xmlDoc* doc);

    _xmlDoc* m_doc;
    std::unique_ptr<XmlDocumentIndex> m_index;
    std::string m_source;  // the file of the last Load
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
    // First node matching the path; an absolute path selects from the
    // document root, a relative one from this node. Invalid path: empty.
    CXmlNodeWrapper FindNode(const std::string& path) const;
    // The same for a parsed path (its first count steps).
    CXmlNodeWrapper FindPath(const std::vector<XmlPathStep>& steps, std::size_t count,
                             bool absolute) const;
    // Child node at that position, counted from 0 over all child nodes.
    CXmlNodeWrapper GetNode(int position) const;
    // New element in namespace nsUri ("" none), inserted before the child node
    // at that position (over all child nodes), else appended.
    CXmlNodeWrapper InsertNode(int position, const std::string& name, const std::string& nsUri);
    // New element in this element's namespace. position >= 0: before the
    // same-named child now at that position, else after the last same-named
    // child, else at the end; position < 0: at the end.
    CXmlNodeWrapper InsertNamedChild(const std::string& name, int position);
    // A deep copy of source (an element of the same document) inserted as
    // this element's next sibling; namespaces already in scope there are
    // not declared again. Empty when either is not an element.
    CXmlNodeWrapper InsertCopyAfter(const CXmlNodeWrapper& source);
    // New element in this element's namespace, inserted as its next sibling.
    CXmlNodeWrapper InsertElementAfter(const std::string& name);
    // Sets (or replaces) an attribute without namespace; the value is text.
    void SetAttribute(const std::string& name, const std::string& value);
    std::string GetText() const;
    // Replaces an element's content or an attribute's value by the text, taken
    // as text (never parsed as markup).
    void SetText(const std::string& text);
    std::string GetNamespaceURI() const;
    std::string GetName() const;  // local name

    _xmlNode* raw() const { return m_node; }

private:
    bool m_autoRelease;
    _xmlNode* m_node;
};

// The three process-wide documents.
extern CXmlDocumentWrapper* g_configDoc;
extern CXmlDocumentWrapper* g_inputDoc;
extern CXmlDocumentWrapper* g_outputDoc;
