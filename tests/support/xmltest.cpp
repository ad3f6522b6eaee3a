// Test XML helpers over libxml2's tree API.
#include "xmltest.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace testsupport {

namespace {

// Deleter that lets DocPtr free the libxml2 document on every return path, including the early
// returns in parseXml and editXml.
struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// libxml2 uses null for absent strings, e.g. an element without a namespace; these become "".
std::string str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

const xmlChar* x(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// Copies a libxml2 element subtree into an owned XmlElement by recursion, keeping attribute and
// child order. Namespace declarations are not in libxml2's properties list, so they do not appear
// among the attributes.
XmlElement convert(xmlNode* node) {
    XmlElement e;
    e.name = str(node->name);
    e.ns = node->ns ? str(node->ns->href) : "";
    for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        // xmlNodeGetContent returns a newly allocated string with entities resolved, which is why
        // it is freed right after copying.
        xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
        e.attributes.emplace_back(str(a->name), str(v));
        xmlFree(v);
    }
    for (xmlNode* c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            e.children.push_back(convert(c));
        } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            // Text and CDATA pieces are joined regardless of the elements between them, e.g.
            // <a>x<b/>y</a> gives text "xy"; comments and processing instructions are dropped.
            e.text += str(c->content);
        }
    }
    return e;
}

// One word of a path: index is the value in [n], and attribute marks an @ word.
struct Step {
    std::string name;
    int index = 0;
    bool attribute = false;
};

// Splits on '/' and skips empty words, so the leading slash and doubled slashes disappear.
// "/Response/Strings/String[3]/@id" gives Response, Strings, String with index 3, and attribute
// id. The loop condition start <= size lets the last word be read; afterwards start is size + 1.
std::vector<Step> parsePath(const std::string& path) {
    std::vector<Step> steps;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string word = path.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        Step step;
        if (word[0] == '@') {
            step.attribute = true;
            step.name = word.substr(1);
        } else {
            const std::size_t bracket = word.find('[');
            step.name = word.substr(0, bracket);
            // atoi reads the digits and stops at ']'; a non-numeric index gives 0. Indexes are
            // zero-based where used, so String[3] is the fourth String.
            if (bracket != std::string::npos) step.index = std::atoi(word.c_str() + bracket + 1);
        }
        steps.push_back(step);
    }
    return steps;
}

// Only space, tab, LF and CR count, and "" counts as blank.
bool isBlank(const std::string& s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

std::string describe(const std::string& where, const std::string& what, const std::string& want,
                     const std::string& got) {
    return where + ": " + what + " expected \"" + want + "\", got \"" + got + "\"";
}

// Depth-first comparison that returns the first difference found. Its place is given as a chain
// such as "/Response/Strings#1", where the number is the child's position among all children.
// Attributes are compared as sorted copies, so their order does not matter. Text is compared
// unless both sides are whitespace only, so "a" and "a " still differ.
std::string diff(const XmlElement& e, const XmlElement& a, const std::string& where) {
    if (e.name != a.name) return describe(where, "element name", e.name, a.name);
    if (e.ns != a.ns) return describe(where, "namespace", e.ns, a.ns);
    auto ea = e.attributes;
    auto aa = a.attributes;
    std::sort(ea.begin(), ea.end());
    std::sort(aa.begin(), aa.end());
    if (ea != aa) {
        auto join = [](const std::vector<std::pair<std::string, std::string>>& v) {
            std::string s;
            for (const auto& [k, val] : v) s += k + "=" + val + " ";
            return s;
        };
        return describe(where, "attributes", join(ea), join(aa));
    }
    const bool bothBlank = isBlank(e.text) && isBlank(a.text);
    if (!bothBlank && e.text != a.text) return describe(where, "text", e.text, a.text);
    // The shared children are compared first, so a differing child is reported before a difference
    // in child count.
    const std::size_t n = std::min(e.children.size(), a.children.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string d = diff(e.children[i], a.children[i],
                                   where + "/" + e.children[i].name + "#" + std::to_string(i));
        if (!d.empty()) return d;
    }
    if (e.children.size() != a.children.size()) {
        return describe(where, "child count", std::to_string(e.children.size()),
                        std::to_string(a.children.size()));
    }
    return "";
}

// Zero-based index among element children of that name only; other nodes in between are not
// counted.
xmlNode* childElement(xmlNode* parent, const std::string& name, int index) {
    int seen = 0;
    for (xmlNode* c = parent->children; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || str(c->name) != name) continue;
        if (seen++ == index) return c;
    }
    return nullptr;
}

}  // namespace

// seen counts only children with this name, so child("String", 1) is the second String even when
// other elements lie between.
const XmlElement* XmlElement::child(const std::string& childName, int index) const {
    int seen = 0;
    for (const XmlElement& c : children) {
        if (c.name != childName) continue;
        if (seen++ == index) return &c;
    }
    return nullptr;
}

std::vector<const XmlElement*> XmlElement::childrenNamed(const std::string& childName) const {
    std::vector<const XmlElement*> found;
    for (const XmlElement& c : children) {
        if (c.name == childName) found.push_back(&c);
    }
    return found;
}

std::optional<std::string> XmlElement::attribute(const std::string& attrName) const {
    for (const auto& [k, v] : attributes) {
        if (k == attrName) return v;
    }
    return std::nullopt;
}

std::optional<XmlElement> parseXml(const std::string& text, std::string* error) {
    // NONET stops network fetches during parsing; NOERROR and NOWARNING keep libxml2 from
    // printing, and the message is read back through xmlGetLastError.
    DocPtr doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // A parse without a root element counts as a failure; "not well-formed" is used when libxml2
    // leaves no message.
    if (!doc || xmlDocGetRootElement(doc.get()) == nullptr) {
        if (error != nullptr) {
            const xmlError* e = xmlGetLastError();
            *error = e && e->message ? e->message : "not well-formed";
        }
        return std::nullopt;
    }
    // The converted tree is a full copy, so it stays valid after DocPtr frees the document.
    return convert(xmlDocGetRootElement(doc.get()));
}

const XmlElement* elementAt(const XmlElement& root, const std::string& path) {
    const std::vector<Step> steps = parsePath(path);
    // The first step must name the root without an index, and elementAt never resolves an
    // attribute step; either case gives null.
    if (steps.empty() || steps[0].attribute || steps[0].name != root.name || steps[0].index != 0)
        return nullptr;
    const XmlElement* current = &root;
    for (std::size_t i = 1; i < steps.size(); ++i) {
        if (steps[i].attribute) return nullptr;
        current = current->child(steps[i].name, steps[i].index);
        if (current == nullptr) return nullptr;
    }
    return current;
}

std::optional<std::string> valueAt(const XmlElement& root, const std::string& path) {
    const std::vector<Step> steps = parsePath(path);
    if (!steps.empty() && steps.back().attribute) {
        // cut is the position of the last '/', so "/Response/Error/@code" leaves
        // "/Response/Error". A bare "@id" has no '/', and elementAt then rejects it, which gives
        // nullopt.
        const std::size_t cut = path.rfind('/');
        const XmlElement* e = elementAt(root, path.substr(0, cut));
        if (e == nullptr) return std::nullopt;
        return e->attribute(steps.back().name);
    }
    const XmlElement* e = elementAt(root, path);
    if (e == nullptr) return std::nullopt;
    // An element that exists but has no text gives "", which differs from nullopt for an absent
    // one.
    return e->text;
}

std::string xmlDiff(const XmlElement& expected, const XmlElement& actual) {
    return diff(expected, actual, "/" + expected.name);
}

std::string xmlDiff(const std::string& expected, const std::string& actual) {
    std::string error;
    const auto e = parseXml(expected, &error);
    // One error string serves both parses, and the prefix says which side failed.
    if (!e) return "expected text is not XML: " + error;
    const auto a = parseXml(actual, &error);
    if (!a) return "actual text is not XML: " + error;
    return xmlDiff(*e, *a);
}

// All five predefined entities are replaced, so the result fits element content and attribute
// values in either quote style; every other byte passes unchanged.
std::string xmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string requestXml(const std::string& name, const std::string& outputFile,
                       const std::string& innerXml, const std::string& ns) {
    // For example, requestXml("List", "") gives the declaration line, <Command>, "
    // <Name>List</Name>" and </Command>. innerXml is inserted as is, without escaping, and needs
    // its own indentation and line ends.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Command";
    if (!ns.empty()) xml += " xmlns=\"" + xmlEscape(ns) + "\"";
    xml += ">\n";
    xml += "  <Name>" + xmlEscape(name) + "</Name>\n";
    if (!outputFile.empty()) xml += "  <OutputFile>" + xmlEscape(outputFile) + "</OutputFile>\n";
    xml += innerXml;
    xml += "</Command>\n";
    return xml;
}

std::string editXml(const std::string& document, const std::string& path,
                    const std::optional<std::string>& value) {
    DocPtr doc(xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr,
                             XML_PARSE_NONET));
    // Text that does not parse comes back unchanged.
    if (!doc) return document;
    xmlNode* current = xmlDocGetRootElement(doc.get());
    const std::vector<Step> steps = parsePath(path);
    // Only the first step's name is checked against the root; its index is ignored.
    if (current == nullptr || steps.empty() || str(current->name) != steps[0].name) return document;
    for (std::size_t i = 1; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.attribute) {
            if (value) {
                xmlSetProp(current, x(step.name), x(*value));
            } else {
                xmlUnsetProp(current, x(step.name));
            }
            // An attribute step is final: it is set or removed here, and current is cleared so the
            // element text step below is skipped. Any words after it are ignored.
            current = nullptr;
            break;
        }
        xmlNode* next = childElement(current, step.name, step.index);
        if (next == nullptr) {
            // The original text is returned as it was, not serialised again.
            if (!value) return document;  // nothing to remove
            // Same-named children are appended until the index-th one exists, e.g. String[2] with
            // none present adds three String elements. New children take the parent's namespace,
            // so documents with a default namespace stay in it.
            while (next == nullptr) {
                xmlNewChild(current, current->ns, x(step.name), nullptr);
                next = childElement(current, step.name, step.index);
            }
        }
        current = next;
    }
    if (current != nullptr) {
        if (value) {
            // Setting null content first removes all existing children, including child elements,
            // before the value is added as text.
            xmlNodeSetContent(current, nullptr);
            xmlNodeAddContent(current, x(*value));
        } else {
            // The node is unlinked before it is freed, so its parent keeps no pointer to freed
            // memory.
            xmlUnlinkNode(current);
            xmlFreeNode(current);
        }
    }
    xmlChar* out = nullptr;
    int size = 0;
    // The whole document is serialised again, so the layout and the declaration can differ from
    // the input even where the content is unchanged.
    xmlDocDumpMemoryEnc(doc.get(), &out, &size, "UTF-8");
    std::string result(reinterpret_cast<const char*>(out), static_cast<std::size_t>(size));
    xmlFree(out);
    return result;
}

}  // namespace testsupport
