// XML helpers for tests: a plain tree parsed independently of the adapter's
// own XML layer, path look-ups, a structural comparison, request building
// and editing of configuration texts.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct XmlElement {
    std::string name;                                             // local name
    std::string ns;                                               // namespace URI, "" for none
    std::vector<std::pair<std::string, std::string>> attributes;  // without xmlns
    std::string text;  // the element's own text (all its text children joined)
    std::vector<XmlElement> children;

    // The index-th child of that name, or null.
    const XmlElement* child(const std::string& childName, int index = 0) const;
    std::vector<const XmlElement*> childrenNamed(const std::string& childName) const;
    std::optional<std::string> attribute(const std::string& attrName) const;
};

// Parses a document; nullopt (and the parser's message in error) when it is
// not well-formed.
std::optional<XmlElement> parseXml(const std::string& text, std::string* error = nullptr);

// Look-up by a path of the adapter's form ("/Response/Error/@code",
// "/Response/Strings/String[3]/@id"); the first step names the root.
// nullopt when absent.
std::optional<std::string> valueAt(const XmlElement& root, const std::string& path);
const XmlElement* elementAt(const XmlElement& root, const std::string& path);

// Structural comparison: names, namespaces, attributes (in any order),
// texts (whitespace between elements ignored) and children in order.
// Returns "" when equal, else the first difference with its place.
std::string xmlDiff(const XmlElement& expected, const XmlElement& actual);
// Both texts parsed and compared; a parse failure is reported as a difference.
std::string xmlDiff(const std::string& expected, const std::string& actual);

// Escapes a text for element content or an attribute value.
std::string xmlEscape(const std::string& text);

// A request document: Name, OutputFile (omitted when empty) and the given
// inner XML, in the given default namespace ("" for none).
std::string requestXml(const std::string& name, const std::string& outputFile,
                       const std::string& innerXml = "", const std::string& ns = "");

// Returns the document with the text at path set (elements and the final
// attribute created when missing), or with the node at path removed when
// value is nullopt. Paths as in valueAt; the document is serialised again.
std::string editXml(const std::string& document, const std::string& path,
                    const std::optional<std::string>& value);

}  // namespace testsupport
