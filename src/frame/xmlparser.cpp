// XML documents over libxml2 with the adapter's own path walk (no XPath):
// positions count from 0 among same-named children, names match by local name
// in the default namespace, the first match in document order wins.
#include "frame/xmlparser.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <climits>
#include <cstring>
#include <unordered_map>

#include "frame/log.h"
#include "frame/stdafx.h"
#include "platform/fs.h"

// emptyResponseTemplate writes this URI as the xmlns of its Response root, so unprefixed elements
// parsed from that template are in this namespace.
const char* const SRA_RESPONSE_NAMESPACE = "http://www.example.com/srm/sra/v2";

// These are null until assigned. This file never assigns or frees them.
CXmlDocumentWrapper* g_configDoc = nullptr;
CXmlDocumentWrapper* g_inputDoc = nullptr;
CXmlDocumentWrapper* g_outputDoc = nullptr;

namespace {

// GetXML prepends this text itself and saves with XML_SAVE_NO_DECL, so output always carries
// exactly this declaration, space before "?>" included, rather than libxml2's own.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";

// No network, no DTD loading, no entity substitution: a document cannot pull
// a local file or a remote resource into the program. Parser messages go to
// the trace, not to standard error.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Parents with more element children than this get an index of their
// same-named children; smaller ones are simply scanned.
constexpr std::size_t kIndexThreshold = 16;

// These are casts only, with no copy. The pointer from X lives only as long as s is unchanged and
// alive.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Copies a string that libxml2 allocated and then releases it with xmlFree, so the caller hands
// over ownership. A null pointer gives an empty string.
std::string takeString(xmlChar* s) {
    if (s == nullptr) return std::string();
    std::string text(C(s));
    xmlFree(s);
    return text;
}

// Only space, tab, CR and LF count as blanks. Example: "  a b \n" has first 2 and last 4, so the
// length is 3 and the result is "a b". Empty or all-blank text gives an empty string.
std::string trimBlanks(const std::string& text) {
    const char* set = " \t\r\n";
    const std::size_t first = text.find_first_not_of(set);
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

// xmlValidateNCName returns 0 for a valid name without a colon, so prefixed names such as "a:b"
// are refused. The 0 argument allows no blanks around the name.
bool isValidName(const std::string& name) {
    return !name.empty() && xmlValidateNCName(X(name), 0) == 0;
}

// A static local's initializer runs once per process, thread-safely, so xmlInitParser is called
// once however many wrappers are built.
void ensureParser() {
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
}

// An element belongs to the default namespace when it has no prefix, or its
// prefix names the same URI as the default namespace in scope.
bool inDefaultNamespace(xmlNode* element) {
    // An element with no namespace, or one bound through the unprefixed declaration itself, counts
    // as being in the default namespace.
    if (element->ns == nullptr || element->ns->prefix == nullptr) return true;
    // A prefixed element still matches when the default namespace in scope has the same URI.
    // Example: <p:Item xmlns:p="u"> inside xmlns="u" is matched by the step Item.
    xmlNs* def = xmlSearchNs(element->doc, element, nullptr);
    return def != nullptr && def->href != nullptr && element->ns->href != nullptr &&
           xmlStrEqual(def->href, element->ns->href);
}

// The scan and the index both use this test, so they select the same children for a path step.
bool isNamedElement(xmlNode* node) {
    return node->type == XML_ELEMENT_NODE && node->name != nullptr && inDefaultNamespace(node);
}

// True when no start tag of the text holds more than limit attributes. The
// parser's own duplicate test is quadratic in the attributes of one element,
// so such a document is refused before it is parsed. Comments, CDATA
// sections and processing instructions are skipped; outside a tag a '<'
// always opens markup in well-formed XML, inside one every attribute has
// exactly one '=' outside its quoted value.
bool attributesWithinLimit(const std::string& text, std::size_t limit) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Returns the offset just past the closing delimiter. When the delimiter is missing it returns
    // n, which ends the outer loop.
    auto skipTo = [&](std::size_t from, const char* end) {
        const std::size_t at = text.find(end, from);
        return at == std::string::npos ? n : at + std::strlen(end);
    };
    while (i < n) {
        const std::size_t lt = text.find('<', i);
        if (lt == std::string::npos) break;
        // compare clamps the length at the end of the text, so a '<' near the end just fails to
        // match instead of reading past the end.
        if (text.compare(lt, 4, "<!--") == 0) {
            i = skipTo(lt + 4, "-->");
        } else if (text.compare(lt, 9, "<![CDATA[") == 0) {
            i = skipTo(lt + 9, "]]>");
        } else if (text.compare(lt, 2, "<?") == 0) {
            i = skipTo(lt + 2, "?>");
        } else if (text.compare(lt, 2, "<!") == 0 || text.compare(lt, 2, "</") == 0) {
            i = lt + 2;
        } else {
            // Counts each '=' outside quotes up to the closing '>'. A '>' inside a quoted value
            // does not end the tag. Example: <a x="1>2" y='3'> counts 2.
            std::size_t count = 0;
            char quote = 0;
            std::size_t j = lt + 1;
            for (; j < n; ++j) {
                const char c = text[j];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    // Returns as soon as the count passes the limit, so even a huge tag is scanned
                    // at most once.
                    if (++count > limit) return false;
                } else if (c == '>') {
                    break;
                }
            }
            // When no '>' was found, j is n, so i becomes n+1 and the loop ends.
            i = j + 1;
        }
    }
    return true;
}

// Set while one document is parsed: a document type declaration was seen.
struct ParseGuard {
    // refuseDoctype sets this through the context's _private pointer. parseDocument reads it after
    // xmlParseDocument returns.
    bool doctype = false;
};

// Called by the parser at "<!DOCTYPE", before any internal subset is read:
// the orchestrator's documents never carry one, and its entities are what a
// hostile document would use to blow up.
void refuseDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    xmlParserCtxtPtr ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    // The flag is written only when _private is set. The parse is stopped either way.
    if (ctxt->_private != nullptr) static_cast<ParseGuard*>(ctxt->_private)->doctype = true;
    // Stopping here means the internal subset and the rest of the text are never read. The flag
    // lets parseDocument report the real cause instead of the stop error.
    xmlStopParser(ctxt);
}

// Parses the text into a new document, or nullptr with why set.
xmlDoc* parseDocument(const std::string& text, const char* url, std::string& why, int& line) {
    // line stays 0 unless a libxml2 error supplies one.
    line = 0;
    // The memory parser takes an int length, so larger text could not be passed whole.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        why = "the document is too large";
        return nullptr;
    }
    // This text scan runs before libxml2 sees anything, so an oversized tag never reaches the
    // parser.
    if (!attributesWithinLimit(text, MAX_XML_ATTRIBUTES)) {
        why = "an element holds more than " + std::to_string(MAX_XML_ATTRIBUTES) + " attributes";
        return nullptr;
    }
    // Clears the global error, so the fallback to xmlGetLastError below cannot report a stale
    // error from an earlier parse.
    xmlResetLastError();
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
    if (ctxt == nullptr) {
        why = "no parser";
        return nullptr;
    }
    xmlCtxtUseOptions(ctxt, kParseOptions);
    // Names the input so that parser errors refer to the file. It is set only when libxml2 left it
    // unset, and xmlStrdup gives the input its own copy.
    if (url != nullptr && ctxt->input != nullptr && ctxt->input->filename == nullptr) {
        ctxt->input->filename = reinterpret_cast<char*>(xmlStrdup(X(url)));
    }
    ParseGuard guard;
    // _private points at a stack object that is valid only during this call. refuseDoctype writes
    // through it.
    ctxt->_private = &guard;
    // Replaces only the internalSubset callback of this context's SAX handler. libxml2 makes that
    // call on reaching a DOCTYPE.
    if (ctxt->sax != nullptr) ctxt->sax->internalSubset = refuseDoctype;
    xmlParseDocument(ctxt);
    // The tree is taken out of the context, so from here only this function decides whether to
    // keep it or free it.
    xmlDoc* doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    // A partial tree can exist after a failed or stopped parse, so well-formedness and the guard
    // are checked along with the pointer.
    const bool ok = doc != nullptr && ctxt->wellFormed != 0 && !guard.doctype;
    if (!ok) {
        if (guard.doctype) {
            why = "a document type declaration is refused";
        } else {
            // The context's own error is preferred and the global one is the fallback. An error
            // without a message leaves why empty.
            const xmlError* err = xmlCtxtGetLastError(ctxt);
            if (err == nullptr) err = xmlGetLastError();
            line = err != nullptr ? err->line : 0;
            why = err != nullptr && err->message != nullptr ? trimBlanks(err->message) : "";
        }
        if (doc != nullptr) xmlFreeDoc(doc);
        doc = nullptr;
    }
    xmlFreeParserCtxt(ctxt);
    return doc;
}

}  // namespace

// Same-named element children of the indexed parents, in document order.
struct XmlDocumentIndex {
    using ByName = std::unordered_map<std::string, std::vector<xmlNode*>>;
    // Keyed by parent, which is an element or the document node. A parent missing from the map is
    // scanned instead. Mutations erase a parent's entry so that it is rebuilt on the next lookup.
    std::unordered_map<const xmlNode*, ByName> parents;
};

namespace {

// replaceDocument stores the wrapper's index in the document's _private field, so any node reaches
// its index through node->doc.
XmlDocumentIndex* indexOf(xmlNode* node) {
    if (node == nullptr || node->doc == nullptr) return nullptr;
    return static_cast<XmlDocumentIndex*>(node->doc->_private);
}

// A shared empty list lets namedChildren return a reference when a name has no entry.
const std::vector<xmlNode*>& noNodes() {
    static const std::vector<xmlNode*> empty;
    return empty;
}

// The element children of parent (an element or the document) that a step of
// that name matches, in document order. Returns the index entry when the
// parent is indexed, else fills scratch.
const std::vector<xmlNode*>& namedChildren(xmlNode* parent, const std::string& name,
                                           std::vector<xmlNode*>& scratch) {
    XmlDocumentIndex* index = indexOf(parent);
    if (index != nullptr) {
        auto it = index->parents.find(parent);
        // An indexed parent answers from its map. A name missing from the map means there are no
        // such children.
        if (it != index->parents.end()) {
            auto found = it->second.find(name);
            return found == it->second.end() ? noNodes() : found->second;
        }
    }
    // A parent that is not indexed gets one pass that collects the matches and counts all element
    // children.
    scratch.clear();
    std::size_t elements = 0;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        ++elements;
        if (name == C(child->name) && isNamedElement(child)) scratch.push_back(child);
    }
    // Example: a parent with 16 element children is only scanned, while one with 17 is indexed on
    // this first lookup. The scratch result is valid only while the caller's scratch lives.
    if (index == nullptr || elements <= kIndexThreshold) return scratch;

    // operator[] creates the parent's entry. This second pass fills in every name at once, so
    // later lookups of other names on this parent hit the map.
    XmlDocumentIndex::ByName& byName = index->parents[parent];
    for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
        if (isNamedElement(child)) byName[C(child->name)].push_back(child);
    }
    auto found = byName.find(name);
    return found == byName.end() ? noNodes() : found->second;
}

// Only attributes without a namespace match, so a prefixed attribute such as xml:lang is never
// selected by @lang.
xmlAttr* findAttribute(xmlNode* element, const std::string& name) {
    if (element == nullptr || element->type != XML_ELEMENT_NODE) return nullptr;
    for (xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next) {
        if (attr->ns == nullptr && name == C(attr->name)) return attr;
    }
    return nullptr;
}

// Depth-first over the candidates in document order, so the first complete
// match found is the first in document order.
xmlNode* walk(xmlNode* context, const std::vector<XmlPathStep>& steps, std::size_t i,
              std::size_t count) {
    // Reaching count means every step matched, so the current node is the result.
    if (i == count) return context;
    const XmlPathStep& step = steps[i];
    if (step.attribute) {
        // An attribute step must be the last step counted, or the path has no match.
        if (i + 1 != count) return nullptr;
        // The xmlAttr is returned as a node pointer. Its type field reads XML_ATTRIBUTE_NODE.
        return reinterpret_cast<xmlNode*>(findAttribute(context, step.name));
    }
    // Attribute, text and other nodes have no element children to descend into.
    if (context->type != XML_ELEMENT_NODE && context->type != XML_DOCUMENT_NODE) return nullptr;
    // Each level gets its own scratch, because the list returned for this level must stay valid
    // while deeper levels run.
    std::vector<xmlNode*> scratch;
    const std::vector<xmlNode*>& candidates = namedChildren(context, step.name, scratch);
    // A position picks exactly one candidate, with no backtracking. Item[1]/Name fails if the
    // second Item has no Name, even when another Item has one.
    if (step.positioned) {
        if (step.position >= candidates.size()) return nullptr;
        return walk(candidates[step.position], steps, i + 1, count);
    }
    // An unpositioned step backtracks: when one candidate leads to no match further down, the next
    // candidate is tried.
    for (xmlNode* candidate : candidates) {
        if (xmlNode* match = walk(candidate, steps, i + 1, count)) return match;
    }
    return nullptr;
}

// Any child that is not text or CDATA, such as an element, comment or entity reference, counts.
bool hasNonTextChildren(xmlNode* node) {
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) return true;
    }
    return false;
}

}  // namespace

// ---- Paths ------------------------------------------------------------------

bool parseXmlPathStep(const std::string& text, XmlPathStep& step) {
    // Resetting the step first means a failed parse leaves no stale flags behind.
    step = XmlPathStep();
    const std::string s = trimBlanks(text);
    if (s.empty()) return false;
    // An attribute step takes no position: "@a[0]" fails the name check.
    if (s[0] == '@') {
        step.attribute = true;
        step.name = s.substr(1);
        return isValidName(step.name);
    }
    // Only the first '[' and the first ']' are located. The checks below refuse a second '[',
    // reversed brackets and text after ']'.
    const std::size_t open = s.find('[');
    const std::size_t close = s.find(']');
    if (open == std::string::npos && close == std::string::npos) {
        step.name = s;
        return isValidName(step.name);
    }
    if (open == std::string::npos || close == std::string::npos || close < open ||
        close + 1 != s.size() || s.find('[', open + 1) != std::string::npos) {
        return false;
    }
    step.name = trimBlanks(s.substr(0, open));
    const std::string digits = trimBlanks(s.substr(open + 1, close - open - 1));
    // At most 9 digits keeps the value under 10^9, so stoul never throws and the value fits in
    // size_t.
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    step.positioned = true;
    // Example: " Item [ 2 ] " gives the name Item and position 2, which is the third same-named
    // child.
    step.position = static_cast<std::size_t>(std::stoul(digits));
    return isValidName(step.name);
}

bool parseXmlPath(const std::string& path, std::vector<XmlPathStep>& steps) {
    steps.clear();
    std::size_t pos = 0;
    // pos runs one past the end so that the last segment is read. Leading, trailing or doubled
    // slashes make empty segments, which are skipped. Example: "/a//b/@c" gives the steps a, b and
    // @c.
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        if (end > pos) {
            XmlPathStep step;
            if (!parseXmlPathStep(path.substr(pos, end - pos), step)) return false;
            if (!steps.empty() && steps.back().attribute) return false;  // attribute only last
            steps.push_back(std::move(step));
        }
        pos = end + 1;
    }
    // A path made only of slashes has no steps and is refused.
    return !steps.empty();
}

std::string emptyResponseTemplate() {
    // Unlike GetXML, this puts no newline between the declaration and the root.
    return std::string(kDeclaration) + "<Response xmlns=\"" + SRA_RESPONSE_NAMESPACE + "\"/>";
}

// ---- CXmlDocumentWrapper ----------------------------------------------------

CXmlDocumentWrapper::CXmlDocumentWrapper()
    : m_doc(nullptr), m_index(std::make_unique<XmlDocumentIndex>()) {
    // Runs before any libxml2 call of this wrapper, including the xmlNewDoc below.
    ensureParser();
    // An empty document; IsValid() tells when none could be made.
    (void)replaceDocument(xmlNewDoc(BAD_CAST "1.0"));
}

// Frees the whole tree. Node wrappers taken from this document must not be used after this.
CXmlDocumentWrapper::~CXmlDocumentWrapper() {
    if (m_doc != nullptr) xmlFreeDoc(m_doc);
}

// The index is cleared before the old tree is freed, because its keys and lists point into that
// tree. A null doc leaves the wrapper invalid, and Load and LoadXML then return false at once.
bool CXmlDocumentWrapper::replaceDocument(xmlDoc* doc) {
    m_index->parents.clear();
    if (m_doc != nullptr) xmlFreeDoc(m_doc);
    m_doc = doc;
    // Ties the new tree to this wrapper's index, which indexOf then finds from any of its nodes.
    if (m_doc != nullptr) m_doc->_private = m_index.get();
    return m_doc != nullptr;
}

// namedChildren rebuilds entries lazily, the next time it searches a parent with more than
// kIndexThreshold element children.
void CXmlDocumentWrapper::InvalidateIndex() { m_index->parents.clear(); }

bool CXmlDocumentWrapper::IsValid() const { return m_doc != nullptr; }

bool CXmlDocumentWrapper::Load(const std::string& path) {
    if (m_doc == nullptr) return false;
    std::string text;
    // Only regular files of at most MAX_INPUT_FILE bytes are read. Any refusal leaves the wrapper
    // holding a fresh empty document.
    const platform::ReadRefusal read = platform::readRegularFile(path, text, MAX_INPUT_FILE);
    if (read != platform::ReadRefusal::None) {
        if (read == platform::ReadRefusal::NotRegular) {
            SRA_TRACE("cannot read XML file %s: not a regular file", path.c_str());
        } else if (read == platform::ReadRefusal::TooLarge) {
            SRA_TRACE("cannot read XML file %s: larger than %zu bytes", path.c_str(),
                      MAX_INPUT_FILE);
        } else {
            SRA_TRACE("cannot read XML file %s", path.c_str());
        }
        (void)replaceDocument(xmlNewDoc(BAD_CAST "1.0"));  // left empty: the load failed
        return false;
    }
    // m_source is set before parsing, so after a failed parse, Save with an empty path still
    // targets this file.
    m_source = path;
    std::string why;
    int line = 0;
    xmlDoc* doc = parseDocument(text, path.c_str(), why, line);
    if (doc == nullptr) {
        SRA_TRACE("XML parse error in %s at line %d: %s", path.c_str(), line, why.c_str());
        (void)replaceDocument(xmlNewDoc(BAD_CAST "1.0"));  // left empty: the load failed
        return false;
    }
    // Returns true here, since doc is not null.
    return replaceDocument(doc);
}

bool CXmlDocumentWrapper::LoadXML(const std::string& text) {
    if (m_doc == nullptr) return false;
    // Clearing m_source means Save with an empty path fails for a document built from text.
    m_source.clear();
    std::string why;
    int line = 0;
    xmlDoc* doc = parseDocument(text, nullptr, why, line);
    if (doc == nullptr) {
        SRA_TRACE("XML parse error at line %d: %s", line, why.c_str());
        (void)replaceDocument(xmlNewDoc(BAD_CAST "1.0"));  // left empty: the load failed
        return false;
    }
    return replaceDocument(doc);
}

// Gives an empty wrapper when the document has no root element, as in a new document or after a
// failed load.
CXmlNodeWrapper CXmlDocumentWrapper::GetDocumentElement() const {
    if (m_doc == nullptr) return CXmlNodeWrapper();
    return CXmlNodeWrapper(xmlDocGetRootElement(m_doc));
}

std::string CXmlDocumentWrapper::GetXML() const {
    if (m_doc == nullptr) return std::string();
    xmlBufferPtr buffer = xmlBufferCreate();
    if (buffer == nullptr) return std::string();
    std::string body;
    // Serializes into memory, indented, without libxml2's declaration.
    xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_FORMAT | XML_SAVE_NO_DECL);
    if (ctxt != nullptr) {
        xmlSaveDoc(ctxt, m_doc);
        xmlSaveClose(ctxt);
        // Copied by length rather than up to a NUL.
        body.assign(C(xmlBufferContent(buffer)), static_cast<std::size_t>(xmlBufferLength(buffer)));
    }
    xmlBufferFree(buffer);
    // Even when no save context could be made, the result starts with the declaration, followed by
    // an empty body.
    return std::string(kDeclaration) + "\n" + body;
}

bool CXmlDocumentWrapper::Save(const std::string& path) const {
    if (m_doc == nullptr) return false;
    // An empty path falls back to the loaded file. When that is empty too, as after LoadXML or in
    // a new document, nothing is written.
    const std::string target = path.empty() ? m_source : path;
    if (target.empty()) return false;
    return platform::writeFileAtomic(target, GetXML());
}

// ---- CXmlNodeWrapper --------------------------------------------------------

CXmlNodeWrapper::CXmlNodeWrapper(xmlNode* node, bool autoRelease)
    : m_autoRelease(autoRelease), m_node(node) {}

// Defaulted, so nodes are never freed here.
CXmlNodeWrapper::~CXmlNodeWrapper() = default;

// Rebinds to the given node without touching the previous one. Both stay owned by their document.
CXmlNodeWrapper& CXmlNodeWrapper::operator=(xmlNode* node) {
    m_node = node;
    m_autoRelease = true;
    return *this;
}

bool CXmlNodeWrapper::IsValid() const { return m_node != nullptr; }

CXmlNodeWrapper CXmlNodeWrapper::FindNode(const std::string& path) const {
    std::vector<XmlPathStep> steps;
    if (!parseXmlPath(path, steps)) return CXmlNodeWrapper();
    // parseXmlPath drops empty segments, so whether the path is absolute is read from the trimmed
    // text: "/A/B" starts at the document node and "A/B" at this node.
    const std::string lead = trimBlanks(path);
    return FindPath(steps, steps.size(), !lead.empty() && lead[0] == '/');
}

CXmlNodeWrapper CXmlNodeWrapper::FindPath(const std::vector<XmlPathStep>& steps, std::size_t count,
                                          bool absolute) const {
    // count may stop short of the full path: count 2 on A/B/C finds the first A/B. A count of
    // zero, or one beyond the steps, gives an empty wrapper.
    if (m_node == nullptr || count == 0 || count > steps.size()) return CXmlNodeWrapper();
    xmlNode* start = m_node;
    if (absolute) {
        if (m_node->doc == nullptr) return CXmlNodeWrapper();
        // Starting from the document node means the first step matches the root element itself by
        // name.
        start = reinterpret_cast<xmlNode*>(m_node->doc);
    }
    return CXmlNodeWrapper(walk(start, steps, 0, count));
}

CXmlNodeWrapper CXmlNodeWrapper::GetNode(int position) const {
    if (m_node == nullptr || position < 0) return CXmlNodeWrapper();
    if (m_node->type != XML_ELEMENT_NODE && m_node->type != XML_DOCUMENT_NODE) {
        return CXmlNodeWrapper();
    }
    xmlNode* child = m_node->children;
    // Every child node counts, including whitespace text and comments, since the parser keeps
    // blank text. In "<a> <b/></a>", position 0 is the blank text and position 1 is b. A position
    // past the end gives an empty wrapper.
    for (int i = 0; child != nullptr && i < position; ++i) child = child->next;
    return CXmlNodeWrapper(child);
}

CXmlNodeWrapper CXmlNodeWrapper::InsertNode(int position, const std::string& name,
                                            const std::string& nsUri) {
    if (m_node == nullptr || m_node->type != XML_ELEMENT_NODE || m_node->doc == nullptr ||
        !isValidName(name)) {
        return CXmlNodeWrapper();
    }
    xmlDoc* doc = m_node->doc;
    // Reuses a declaration of nsUri already in scope at this element, whatever its prefix, so the
    // new element may carry that prefix.
    xmlNs* ns = nsUri.empty() ? nullptr : xmlSearchNsByHref(doc, m_node, X(nsUri));
    xmlNode* node = xmlNewDocNode(doc, ns, X(name), nullptr);
    if (node == nullptr) return CXmlNodeWrapper();
    if (!nsUri.empty() && ns == nullptr) {
        // When no declaration is in scope, the new element declares nsUri as its own default
        // namespace.
        xmlSetNs(node, xmlNewNs(node, X(nsUri), nullptr));
    } else if (nsUri.empty()) {
        // Out of an inherited default namespace explicitly.
        xmlNs* def = xmlSearchNs(doc, m_node, nullptr);
        // Only a non-empty default namespace in scope gets xmlns="" on the element, so that its
        // name is not read as being in that namespace.
        if (def != nullptr && def->href != nullptr && def->href[0] != '\0') {
            xmlNewNs(node, BAD_CAST "", nullptr);
        }
    }

    xmlNode* before = nullptr;
    // A negative position appends. So does a position past the last child, because before ends up
    // null.
    if (position >= 0) {
        before = m_node->children;
        for (int i = 0; before != nullptr && i < position; ++i) before = before->next;
    }
    if (before != nullptr) {
        xmlAddPrevSibling(before, node);
    } else {
        xmlAddChild(m_node, node);
    }
    // The parent's entry is dropped because the new child may shift same-named positions. It is
    // rebuilt on the next lookup.
    if (XmlDocumentIndex* index = indexOf(m_node)) index->parents.erase(m_node);
    return CXmlNodeWrapper(node);
}

CXmlNodeWrapper CXmlNodeWrapper::InsertNamedChild(const std::string& name, int position) {
    if (m_node == nullptr || m_node->type != XML_ELEMENT_NODE || m_node->doc == nullptr ||
        !isValidName(name)) {
        return CXmlNodeWrapper();
    }
    // The child shares this element's namespace object, so it has the same namespace and prefix.
    xmlNode* node = xmlNewDocNode(m_node->doc, m_node->ns, X(name), nullptr);
    if (node == nullptr) return CXmlNodeWrapper();

    std::vector<xmlNode*> scratch;
    // namedChildren may index the parent here, before the insertion, which is why the list update
    // below is needed.
    const std::vector<xmlNode*>& same = namedChildren(m_node, name, scratch);
    std::size_t at = same.size();
    // Example: with three Item children, position 1 goes before the second Item and becomes
    // position 1. Position 5 goes after the third. With no Item children, or with position -1, the
    // element is appended to the parent.
    if (position >= 0 && static_cast<std::size_t>(position) < same.size()) {
        at = static_cast<std::size_t>(position);
        xmlAddPrevSibling(same[at], node);
    } else if (position >= 0 && !same.empty()) {
        xmlAddNextSibling(same.back(), node);
    } else {
        xmlAddChild(m_node, node);
    }

    XmlDocumentIndex* index = indexOf(m_node);
    // A child that isNamedElement refuses would not be in the index, so it is not added. Lists of
    // other names keep their order.
    if (index != nullptr && isNamedElement(node)) {
        auto it = index->parents.find(m_node);
        if (it != index->parents.end()) {
            std::vector<xmlNode*>& list = it->second[name];
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), node);
        }
    }
    return CXmlNodeWrapper(node);
}

namespace {

// Points every node of the subtree that uses from at to instead.
void renameNamespace(xmlNode* node, xmlNs* from, xmlNs* to) {
    // Siblings are walked in a loop and children by recursion, so the recursion depth equals the
    // depth of the subtree.
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (node->ns == from) node->ns = to;
        for (xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next)
            if (attr->ns == from) attr->ns = to;
        renameNamespace(node->children, from, to);
    }
}

// Drops the declarations of a copied element that its new place already
// has in scope with the same URI (the copy declares every namespace that it
// took from outside itself).
void dropInheritedDeclarations(xmlNode* copy) {
    // link holds the address of the pointer to the current declaration, so an entry can be
    // unlinked without tracking the previous one.
    xmlNs** link = &copy->nsDef;
    while (*link != nullptr) {
        xmlNs* decl = *link;
        xmlNs* outer =
            copy->parent != nullptr ? xmlSearchNs(copy->doc, copy->parent, decl->prefix) : nullptr;
        if (outer == nullptr || outer->href == nullptr || decl->href == nullptr ||
            !xmlStrEqual(outer->href, decl->href)) {
            link = &decl->next;
            continue;
        }
        *link = decl->next;
        decl->next = nullptr;
        // Every reference inside the copy is moved to the outer declaration before the old one is
        // freed. Otherwise nodes would point at freed memory.
        if (copy->ns == decl) copy->ns = outer;
        for (xmlAttr* attr = copy->properties; attr != nullptr; attr = attr->next)
            if (attr->ns == decl) attr->ns = outer;
        renameNamespace(copy->children, decl, outer);
        xmlFreeNs(decl);
    }
}

}  // namespace

CXmlNodeWrapper CXmlNodeWrapper::InsertCopyAfter(const CXmlNodeWrapper& source) {
    if (m_node == nullptr || m_node->type != XML_ELEMENT_NODE || m_node->doc == nullptr ||
        source.m_node == nullptr || source.m_node->type != XML_ELEMENT_NODE) {
        return CXmlNodeWrapper();
    }
    // The argument 1 asks for a recursive copy, with attributes and all descendants, owned by this
    // document.
    xmlNode* copy = xmlDocCopyNode(source.m_node, m_node->doc, 1);
    if (copy == nullptr) return CXmlNodeWrapper();
    // The copy is freed when it cannot be linked, because no tree owns it yet.
    if (xmlAddNextSibling(m_node, copy) == nullptr) {
        xmlFreeNode(copy);
        return CXmlNodeWrapper();
    }
    // This must run after linking, because the in-scope lookup starts at the copy's new parent.
    dropInheritedDeclarations(copy);
    // The parent's entry is erased because the copy may share a name with its new siblings and
    // shift their positions.
    if (XmlDocumentIndex* index = indexOf(m_node)) index->parents.erase(m_node->parent);
    return CXmlNodeWrapper(copy);
}

CXmlNodeWrapper CXmlNodeWrapper::InsertElementAfter(const std::string& name) {
    if (m_node == nullptr || m_node->type != XML_ELEMENT_NODE || m_node->doc == nullptr ||
        !isValidName(name)) {
        return CXmlNodeWrapper();
    }
    xmlNode* node = xmlNewDocNode(m_node->doc, m_node->ns, X(name), nullptr);
    if (node == nullptr) return CXmlNodeWrapper();
    if (xmlAddNextSibling(m_node, node) == nullptr) {
        xmlFreeNode(node);
        return CXmlNodeWrapper();
    }
    // The parent's entry is erased so that it is rebuilt, since the new sibling may change
    // same-named positions.
    if (XmlDocumentIndex* index = indexOf(m_node)) index->parents.erase(m_node->parent);
    return CXmlNodeWrapper(node);
}

void CXmlNodeWrapper::SetAttribute(const std::string& name, const std::string& value) {
    // An invalid name, or a node that is not an element, is ignored without any signal.
    if (m_node == nullptr || m_node->type != XML_ELEMENT_NODE || !isValidName(name)) return;
    // xmlSetNsProp stores the value as text, so '&' and '<' stay characters.
    xmlSetNsProp(m_node, nullptr, X(name), X(value));
}

std::string CXmlNodeWrapper::GetText() const {
    if (m_node == nullptr) return std::string();
    // For an element this is all descendant text joined together. For an attribute it is the
    // value.
    return takeString(xmlNodeGetContent(m_node));
}

void CXmlNodeWrapper::SetText(const std::string& text) {
    if (m_node == nullptr) return;
    switch (m_node->type) {
        case XML_ELEMENT_NODE: {
            // The whole map is cleared, not just this element's entry, because removed descendants
            // may themselves be indexed parents.
            if (hasNonTextChildren(m_node)) {
                // Child elements go away: the index may hold them.
                if (XmlDocumentIndex* index = indexOf(m_node)) index->parents.clear();
            }
            xmlNode* child = m_node->children;
            while (child != nullptr) {
                // next is read before the node is freed, because freeing the node invalidates its
                // links.
                xmlNode* next = child->next;
                xmlUnlinkNode(child);
                xmlFreeNode(child);
                child = next;
            }
            // Added as a text node: the content is never parsed as markup.
            if (!text.empty()) {
                // Empty text leaves the element with no children at all.
                xmlNodeAddContentLen(m_node, X(text), static_cast<int>(text.size()));
            }
            break;
        }
        case XML_ATTRIBUTE_NODE: {
            xmlAttr* attr = reinterpret_cast<xmlAttr*>(m_node);
            // The value is replaced through the owning element. An attribute without a parent is
            // left unchanged.
            if (attr->parent != nullptr) xmlSetNsProp(attr->parent, attr->ns, attr->name, X(text));
            break;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
            // Text, CDATA and comment nodes take the string as their literal content.
            xmlNodeSetContentLen(m_node, X(text), static_cast<int>(text.size()));
            break;
        // Other node types, such as the document, are left as they are without any signal.
        default: break;
    }
}

std::string CXmlNodeWrapper::GetNamespaceURI() const {
    if (m_node == nullptr) return std::string();
    if (m_node->type != XML_ELEMENT_NODE && m_node->type != XML_ATTRIBUTE_NODE)
        return std::string();
    // A node without a namespace gives "", the same value InsertNode takes to mean no namespace.
    if (m_node->ns == nullptr || m_node->ns->href == nullptr) return std::string();
    return C(m_node->ns->href);
}

std::string CXmlNodeWrapper::GetName() const {
    if (m_node == nullptr || m_node->name == nullptr) return std::string();
    // A document never reports a name, even when its name field is set.
    if (m_node->type == XML_DOCUMENT_NODE) return std::string();
    // The prefix is never included: a p:Item element gives Item.
    return C(m_node->name);
}
