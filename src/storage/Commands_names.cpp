// Device keys "(LDN)LDName": splitting a key from a request or work file, and
// composing the identifier of a device record for output.
#include "frame/log.h"
#include "frame/stdafx.h"
#include "storage/Commands.h"

// Keeps at most width characters from the start; shorter text is returned whole.
std::string cutText(const std::string& text, std::size_t width) {
    return text.size() <= width ? text : text.substr(0, width);
}

// Accepts 1 to LDN_LEN characters, each a hexadecimal digit in either case.
bool isValidLDN(const std::string& ldn) {
    if (ldn.empty() || ldn.size() > LDN_LEN) return false;
    for (char c : ldn) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

bool isValidLDName(const std::string& name) {
    if (name.empty() || name.size() > LDNAME_LEN) return false;
    for (unsigned char c : name) {
        // Control characters, DEL, '"', '=', '[' and ']' are refused. Bytes from 0x80 up pass,
        // since c is read as unsigned.
        if (c < 0x20 || c == 0x7f || c == '"' || c == '=' || c == '[' || c == ']') return false;
    }
    return true;
}

// Uses the first '(' and the first ')'. "(1A)db01" gives ldn "1A" and name "db01", and any text
// before '(' is dropped. "()db01", "(1A)" or ")x(" give NothingAround. ldn and name are written
// only on Ok.
KeySplit splitDeviceKey(const std::string& key, std::string& ldn, std::string& name) {
    if (key.empty()) return KeySplit::Empty;
    const std::size_t open = key.find('(');
    const std::size_t close = key.find(')');
    if (open == std::string::npos || close == std::string::npos) return KeySplit::NoParentheses;
    if (open + 1 >= close || close + 1 >= key.size()) return KeySplit::NothingAround;
    std::string number = key.substr(open + 1, close - open - 1);
    std::string rest = key.substr(close + 1);
    if (!isValidLDN(number)) return KeySplit::BadNumber;
    if (!isValidLDName(rest)) return KeySplit::BadName;
    ldn = std::move(number);
    name = std::move(rest);
    return KeySplit::Ok;
}

int getLDNLDName(const std::string& inputKey, std::string& outLDN, std::string& outLDName) {
    FuncTrace t("getLDNLDName");
    switch (splitDeviceKey(inputKey, outLDN, outLDName)) {
        case KeySplit::Ok: return t.ok();
        case KeySplit::Empty: SRA_TRACE("input InputKey is empty,so error return"); break;
        case KeySplit::NoParentheses: SRA_TRACE("Error key :%s", inputKey.c_str()); break;
        // NothingAround is the one failure that writes no trace line of its own.
        case KeySplit::NothingAround: break;
        case KeySplit::BadNumber:
            SRA_TRACE("the LD number of key %s is not 1 to 4 hexadecimal digits", inputKey.c_str());
            break;
        case KeySplit::BadName:
            SRA_TRACE(
                "the LD name of key %s is longer than %d characters or holds a character that "
                "is not allowed",
                inputKey.c_str(), int(LDNAME_LEN));
            break;
    }
    // The whole key names the device in the answer; it is never cut.
    outLDN.clear();
    outLDName = inputKey;
    SRA_TRACE("getLDNLDName error end");
    return t.fail();
}

namespace {

// Four cases: only a name gives the name, only a number gives the number, both give "(ldn)name",
// and neither gives the marker "Error LD" plus a trace line.
std::string& formatRecord(const std::string& ldn, const std::string& name, std::string& dest) {
    dest.clear();
    if (ldn.empty() && !name.empty()) {
        dest = name;
    } else if (!ldn.empty() && name.empty()) {
        dest = ldn;
    } else if (!ldn.empty()) {
        dest = "(" + ldn + ")" + name;
    } else {
        dest = "Error LD";
        SRA_TRACE("input ld name or ld number is empty");
    }
    return dest;
}

}  // namespace

// The four wrappers in this file differ only in record type and name. A null record clears dest
// instead of producing the "Error LD" marker.
std::string& getSyncOnceOutPutLDName(const LDInfo* ld, std::string& dest) {
    if (ld == nullptr) {
        dest.clear();
        return dest;
    }
    return formatRecord(ld->LDN, ld->LDName, dest);
}

std::string& getreverseOutPutLDName(const LDInfo* ld, std::string& dest) {
    if (ld == nullptr) {
        dest.clear();
        return dest;
    }
    return formatRecord(ld->LDN, ld->LDName, dest);
}

// Unlike formatRecord, dest is left unchanged when both pointers are null or both texts are empty.
// A single null pointer copies the other text even if that text is empty.
void getFormOutPutLDName(const std::string* name, const std::string* ldn, std::string& dest) {
    if (name == nullptr && ldn == nullptr) {
        SRA_TRACE("input ld name and ld number pointer all is NULL");
        return;
    }
    if (name == nullptr || ldn == nullptr) {
        dest = name != nullptr ? *name : *ldn;
        return;
    }
    if (ldn->empty() && name->empty()) {
        SRA_TRACE("input ld name and ld number all is empty");
        return;
    }
    if (ldn->empty()) {
        dest = *name;
    } else if (name->empty()) {
        dest = *ldn;
    } else {
        dest = "(" + *ldn + ")" + *name;
    }
}

std::string& getFailOverOutPutLDName(const FailoverLdInfo* ld, std::string& dest) {
    if (ld == nullptr) {
        dest.clear();
        return dest;
    }
    return formatRecord(ld->LDN, ld->LDName, dest);
}

std::string& getDPSwapFailOverOutPutLDName(const FailoverLdInfo* ld, std::string& dest) {
    if (ld == nullptr) {
        dest.clear();
        return dest;
    }
    return formatRecord(ld->LDN, ld->LDName, dest);
}
