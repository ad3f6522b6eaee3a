// Path access to the three documents: readers of the request and the
// configuration, the writer of the response, and the path formatter.
#include <string>
#include <vector>

#include "frame/ToolText.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"

namespace {

// The first node at an absolute path of the document ("" when absent).
bool readPath(CXmlDocumentWrapper& doc, const std::string& path, std::string& value) {
    // Cleared first, so every failure leaves an empty value.
    value.clear();
    std::vector<XmlPathStep> steps;
    if (!parseXmlPath(path, steps)) return false;
    CXmlNodeWrapper root = doc.GetDocumentElement();
    CXmlNodeWrapper node = root.FindPath(steps, steps.size(), true);
    if (!node.IsValid()) return false;
    value = node.GetText();
    return true;
}

// One "%d"-like placeholder: flags "-+ 0", a width, then 'd' or 'i'.
bool formatInteger(const std::string& spec, int value, std::string& out) {
    // Flags may come in any order and may repeat; each repeat only sets the same bool again.
    bool left = false, zero = false, plus = false, space = false;
    std::size_t i = 0;
    for (; i < spec.size() && std::string("-+ 0").find(spec[i]) != std::string::npos; ++i) {
        left |= spec[i] == '-';
        zero |= spec[i] == '0';
        plus |= spec[i] == '+';
        space |= spec[i] == ' ';
    }
    std::size_t width = 0;
    // A leading '0' was already taken as a flag, so "%05d" gives the zero flag and a width of 5,
    // and "%10d" gives a width of 10.
    for (; i < spec.size() && spec[i] >= '0' && spec[i] <= '9'; ++i) {
        width = width * 10 + static_cast<std::size_t>(spec[i] - '0');
        // Widths above 64 are refused, so "%65d" fails the whole template.
        if (width > 64) return false;
    }
    // Anything left, such as a '.' precision or an 'l' length, fails the placeholder. The spec
    // never includes the final d or i.
    if (i != spec.size()) return false;

    // Widened to long long so that negating INT_MIN cannot overflow: -2147483648 gives the digits
    // "2147483648".
    const long long v = value;
    std::string digits = std::to_string(v < 0 ? -v : v);
    // As in printf, '+' takes precedence over ' ' for non-negative values.
    std::string sign = v < 0 ? "-" : plus ? "+" : space ? " " : "";
    std::string text;
    const std::size_t len = sign.size() + digits.size();
    // For example, -7 with "05" gives "-0007" (zero padding after the sign), while "-05" gives "-7
    // " because left alignment beats the zero flag.
    if (len >= width) {
        text = sign + digits;
    } else if (left) {
        text = sign + digits + std::string(width - len, ' ');
    } else if (zero) {
        text = sign + std::string(width - len, '0') + digits;
    } else {
        text = std::string(width - len, ' ') + sign + digits;
    }
    out += text;
    return true;
}

// Fills exactly the integer placeholders of the template; "%%" is a percent
// sign. Any other conversion, or a count other than values.size(), fails.
bool fillIntegerPlaceholders(const std::string& tmpl, const std::vector<int>& values,
                             std::string& out) {
    out.clear();
    std::size_t used = 0;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] != '%') {
            out += tmpl[i];
            continue;
        }
        if (i + 1 < tmpl.size() && tmpl[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // The spec is everything up to the next 'd' or 'i'. A "%s" placeholder therefore takes a
        // spec such as "s..." up to a later d, which formatInteger rejects.
        const std::size_t end = tmpl.find_first_of("di", i + 1);
        // More placeholders than values fails here.
        if (end == std::string::npos || used >= values.size()) return false;
        if (!formatInteger(tmpl.substr(i + 1, end - i - 1), values[used], out)) return false;
        ++used;
        // i lands on the 'd' or 'i', and the loop's ++i moves past it.
        i = end;
    }
    // Fewer placeholders than values fails here.
    return used == values.size();
}

}  // namespace

std::string getXmlValue(const std::string& path) {
    if (g_inputDoc == nullptr || !g_inputDoc->IsValid()) {
        SRA_TRACE("XML output document not init");
        return std::string();
    }
    std::string value;
    if (!readPath(*g_inputDoc, path, value)) {
        SRA_TRACE("nodePath not found: %s", path.c_str());
        return std::string();
    }
    return value;
}

bool hasRequestElement(const std::string& path) {
    if (g_inputDoc == nullptr || !g_inputDoc->IsValid()) return false;
    std::vector<XmlPathStep> steps;
    if (!parseXmlPath(path, steps)) return false;
    // A last attribute step is left out of the lookup, so a three-step path ending in an attribute
    // is looked up with its first two steps only.
    const std::size_t count = steps.back().attribute ? steps.size() - 1 : steps.size();
    return g_inputDoc->GetDocumentElement().FindPath(steps, count, true).IsValid();
}

std::string getConfigValue(const std::string& path) {
    if (g_configDoc == nullptr || !g_configDoc->IsValid()) {
        SRA_TRACE("XML config document not init");
        return std::string();
    }
    std::string value;
    if (!readPath(*g_configDoc, path, value)) {
        SRA_TRACE("nodePath not found: %s", path.c_str());
        return std::string();
    }
    return value;
}

// This overload returns 1 without recording an error code, while the int overload also records
// ERR_REQUEST.
int setXmlValue(const std::string& path, const std::string& text) {
    if (g_outputDoc == nullptr || !g_outputDoc->IsValid()) {
        SRA_TRACE("XML output document not init");
        return 1;
    }
    return setXMLNodeValue(g_outputDoc->GetDocumentElement(), path, text);
}

int setXmlValue(const std::string& path, int value) {
    if (g_outputDoc == nullptr || !g_outputDoc->IsValid()) {
        SRA_TRACE("XML output document not init");
        setErrorCode(ERR_REQUEST);
        return 1;
    }
    // The value is written in decimal, so -3 becomes "-3".
    return setXMLNodeValue(g_outputDoc->GetDocumentElement(), path, std::to_string(value));
}

int setXMLNodeValue(CXmlNodeWrapper start, const std::string& path, const std::string& text) {
    if (!start.IsValid()) {
        SRA_TRACE("CXmlNodeWrapper object is invalid");
        return 1;
    }
    // Rejects an empty path, or one made only of slashes, before it is parsed.
    if (cmdtext::splitWords(path, "/").empty()) {
        SRA_TRACE("invalid path(%s)", path.c_str());
        return 1;
    }
    // The whole path is checked before anything is created, so a bad path
    // leaves the document unchanged.
    std::vector<XmlPathStep> steps;
    if (!parseXmlPath(path, steps)) {
        SRA_TRACE("path is invalid: %s", path.c_str());
        return 1;
    }

    CXmlNodeWrapper current = start;
    bool creating = false;  // once a step was created, no longer step can exist
    bool newAttribute = false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const XmlPathStep& step = steps[i];
        if (!creating) {
            // Each prefix is looked up from the root: the first match in
            // document order wins, wherever its prefix path matches.
            CXmlNodeWrapper found = start.FindPath(steps, i + 1, true);
            // A prefix that already exists is reused rather than created again.
            if (found.IsValid()) {
                current = found;
                continue;
            }
        }
        if (step.attribute) {  // only ever the last step
            // The attribute is not created here; it is set on current after the loop.
            newAttribute = true;
            break;
        }
        // A positioned step passes its position to InsertNamedChild; any other step passes -1.
        CXmlNodeWrapper created = current.InsertNamedChild(
            step.name, step.positioned ? static_cast<int>(step.position) : -1);
        // Nodes inserted for earlier steps of this path are not removed on this return.
        if (!created.IsValid()) {
            SRA_TRACE("path is invalid: %s", path.c_str());
            return 1;
        }
        current = created;
        // From here on no lookup is done, since a node that was just created has no children to
        // match.
        creating = true;
    }

    // newAttribute is set only when the last step is an attribute that was not found. When the
    // whole path was found, SetText is applied to the found node.
    if (newAttribute) {
        current.SetAttribute(steps.back().name, text);
    } else {
        current.SetText(text);
    }
    return 0;
}

std::string getXMLPath(const std::string& tmpl, int i, int j) {
    // An empty template is refused without a lookup.
    if (tmpl.empty()) {
        SRA_TRACE("Error: StrSourceAddress input Point is NULL");
        return std::string();
    }
    std::vector<int> values;
    // With j == -1 there is one value whatever the sign of i, so getXMLPath(t, -2) fills -2. With
    // two values both must be at least 0; i = -1, j = 3 is refused.
    if (j == -1) {
        values = {i};
    } else if (i >= 0 && j >= 0) {
        values = {i, j};
    } else {
        SRA_TRACE("Error: Input Parameter error");
        return std::string();
    }
    std::string path;
    // The template's placeholder count must match: a template with two %d called with j == -1
    // gives "".
    if (!fillIntegerPlaceholders(tmpl, values, path)) {
        SRA_TRACE("Error: Input Parameter error");
        return std::string();
    }
    return path;
}
