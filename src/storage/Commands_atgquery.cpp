// AT-group queries: the journal volumes and buffers of a group, and its pairs,
// from the replication tool's group listing.
#include "frame/ToolText.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "storage/Commands.h"

using cmdtext::Line;

// Empty means the journal query is sent without -arrayname.
std::string g_currentArrayName;

namespace {

// A buffer capacity without its unit "KB".
std::string capacityValue(const std::string& value) {
    // Values starting with "-" are left whole so the dash test in parseATGJournal still sees them;
    // "1024KB" gives "1024".
    if (!cmdtext::startsWith(value, "-") && value.size() >= 2 &&
        value.compare(value.size() - 2, 2, "KB") == 0) {
        return cmdtext::rtrimmed(value.substr(0, value.size() - 2));
    }
    return value;
}

}  // namespace

// Walks the lines with a step index and tests each line only against the current step's label,
// skipping lines that do not match. Entries without a field are markers: the same two labels
// appear under both sides, so the concentrator fields fill only after "Concentrator:" and the
// distributor fields only after "Distributor:".
int parseATGJournal(const std::string& output, const std::string& atgName, JNLInfo& jnl) {
    struct Step {
        const char* label;
        std::string* field;
        bool capacity;
        const char* side;
    };
    const Step steps[] = {
        {"Concentrator:", nullptr, false, nullptr},
        {"JNL-BUF Capacity", &jnl.ConJnlBufCap, true, "concentrator"},
        {"JBV Name", &jnl.ConJBVName, false, "concentrator"},
        {"Distributor:", nullptr, false, nullptr},
        {"JNL-BUF Capacity", &jnl.DisJnlBufCap, true, "distributor"},
        {"JBV Name", &jnl.DisJBVName, false, "distributor"},
    };
    const std::size_t stepCount = sizeof steps / sizeof steps[0];
    std::size_t step = 0;
    for (const Line& raw : cmdtext::splitLines(output)) {
        if (step >= stepCount) break;
        const std::string line = cmdtext::ltrimmed(raw.text);
        const Step& s = steps[step];
        std::string value;
        if (!cmdtext::labelValue(line, s.label, value)) continue;
        if (s.field != nullptr) {
            // Both a label with nothing after it and an empty value fail the parse with 1.
            if (cmdtext::labelAlone(line, s.label)) {
                SRA_TRACE("Failed to find ATG[%s] %s %s", atgName.c_str(), s.side, s.label);
                return 1;
            }
            if (value.empty()) {
                SRA_TRACE("ATG[%s] %s %s is null", atgName.c_str(), s.side, s.label);
                return 1;
            }
            *s.field = s.capacity ? capacityValue(value) : value;
            // Capacities are cut to JNLBUFCAP_LEN and JBV names to JBVNAME_LEN.
            const std::size_t width = s.capacity ? JNLBUFCAP_LEN : JBVNAME_LEN;
            *s.field = cutText(*s.field, width);
        }
        ++step;
    }
    // Output that ends before all six steps have matched still returns 0, keeping whatever fields
    // were filled.
    if (step < stepCount) {
        SRA_TRACE("old Vek/PK.so return normal");
        return 0;
    }
    SRA_TRACE("conJBVName=[%s], conJBuf=[%s], disJBVName=[%s], disJBuf=[%s]",
              jnl.ConJBVName.c_str(), jnl.ConJnlBufCap.c_str(), jnl.DisJBVName.c_str(),
              jnl.DisJnlBufCap.c_str());
    const std::string* fields[] = {&jnl.ConJnlBufCap, &jnl.ConJBVName, &jnl.DisJnlBufCap,
                                   &jnl.DisJBVName};
    int dashes = 0;
    for (const std::string* f : fields) {
        if (cmdtext::startsWith(*f, "-")) ++dashes;
    }
    // All four "-" resets the journal, so the group reads as having none; some but not all are
    // only traced, and their values are kept.
    if (dashes == 4) {
        jnl = JNLInfo{};
        SRA_TRACE("old atg.so return normal");
    } else if (dashes > 0) {
        SRA_TRACE("part of info is miss.failed or linkerr");
    }
    return 0;
}

int getATGJBufAndJBV(const std::string& atgName, JNLInfo& jnl) {
    FuncTrace t("getATGJBufAndJBV");
    if (atgName.empty()) {
        SRA_TRACE("chATGName is null");
        return t.fail();
    }
    // -arrayname is added only when g_currentArrayName is set; the names are quoted in both forms.
    const ToolCommand cmd =
        g_currentArrayName.empty()
            ? makeCommand("Vekrc_query -atg \"%s\" -iopath manager", {atgName})
            : makeCommand("Vekrc_query -atg \"%s\" -arrayname \"%s\" -iopath manager",
                          {atgName, g_currentArrayName});
    std::string out;
    const int rc = SYSTEM(cmd, out);
    // A failing command sets ERR_VEKRC; blank output below fails without setting an error code.
    if (rc != 0) {
        SRA_TRACE("Error, fail to System(), retCode is %d", rc);
        setErrorCode(ERR_VEKRC);
        return t.fail();
    }
    if (cmdtext::isBlank(out)) {
        SRA_TRACE("result of command is empty or null ,so error return");
        return t.fail();
    }
    if (parseATGJournal(out, atgName, jnl) != 0) {
        return t.fail();
    }
    return t.ok();
}

int IsJnlATG(const std::string& atgName, int& isJNL) {
    FuncTrace t("IsJnlATG");
    if (atgName.empty()) {
        SRA_TRACE("AtgName is null");
        return t.fail();
    }
    JNLInfo jnl;
    if (getATGJBufAndJBV(atgName, jnl) != 0) {
        SRA_TRACE("call getATGJBufAndJBV() failed");
        setErrorCode(ERR_VEKRC);
        return t.fail();
    }
    // 1 when any of the four fields is non-empty, so an all-dash answer, which parseATGJournal
    // resets, gives 0; isJNL is left untouched on failure.
    isJNL = (!jnl.ConJnlBufCap.empty() || !jnl.ConJBVName.empty() || !jnl.DisJnlBufCap.empty() ||
             !jnl.DisJBVName.empty())
                ? 1
                : 0;
    return t.ok();
}

int analysisATGInfo(const std::string& output, const std::string& atgName, ATGInfo& info) {
    FuncTrace t("analysisATGInfo");
    if (cmdtext::isBlank(output) || atgName.empty()) {
        SRA_TRACE("input is empty or null ,so error return");
        SRA_TRACE("analysisATGInfo error end");
        return t.fail();
    }
    // "MV:" and "RV:" lines switch the mode; each "LD Name" then fills that side, and an RV
    // completes a pair. Example: "MV:", "LD Name A", "RV:", "LD Name B" gives the pair A, B; a
    // second RV without a new MV gets an empty MV, because current is reset.
    enum class Mode { None, MV, RV } mode = Mode::None;
    std::vector<PairInfo> pairs;
    PairInfo current;
    for (const Line& raw : cmdtext::splitLines(output)) {
        const std::string line = cmdtext::trimmedBoth(raw.text);
        std::string value;
        if (cmdtext::labelValue(line, "MV:", value)) {
            mode = Mode::MV;
            continue;
        }
        if (cmdtext::labelValue(line, "RV:", value)) {
            mode = Mode::RV;
            continue;
        }
        if (mode == Mode::None) {
            // The group name is checked only before the first MV or RV line.
            if (cmdtext::labelValue(line, "ATG:", value) && value != atgName) {
                SRA_TRACE("atg name is not same with input atg name");
                SRA_TRACE("analysisATGInfo error end");
                return t.fail();
            }
        } else if (cmdtext::labelValue(line, "LD Name", value)) {
            if (mode == Mode::MV) {
                current.MV = cutText(value, LDNAME_LEN);
            } else {
                current.RV = cutText(value, LDNAME_LEN);
                pairs.push_back(current);
                current = PairInfo{};
            }
        }
    }
    info.PairCount = static_cast<int>(pairs.size());
    if (pairs.empty()) {
        SRA_TRACE("paircount is 0");
        info.ATGPairlist.clear();
    } else {
        info.ATGPairlist = std::move(pairs);
        // ATGName is set only when pairs were found, and the pairs themselves get no group name
        // here.
        info.ATGName = cutText(atgName, ATGNAME_LEN);
    }
    return t.ok();
}

int findATGInfoFromName(const std::string& arrayName, const std::string& atgName, ATGInfo& info) {
    FuncTrace t("findATGInfoFromName");
    // rc stays 1 unless the command and the parse both succeed.
    int rc = 1;
    if (arrayName.empty() || atgName.empty()) {
        SRA_TRACE("input is null ,so error return");
    } else {
        const ToolCommand cmd =
            makeCommand("Vekrc_query -atg %s -arrayname %s -iopath manager", {atgName, arrayName});
        std::string out;
        if (SYSTEM(cmd, out) != 0) {
            SRA_TRACE("call System() failed. input cmd is %s", cmd.display.c_str());
        } else if (analysisATGInfo(out, atgName, info) != 0) {
            SRA_TRACE("in findATGInfoFromName fun analysisATGInfo fun error");
        } else {
            rc = 0;
        }
    }
    // On any failure the pair list and count are cleared, so the caller never keeps a stale list.
    if (rc != 0) {
        info.ATGPairlist.clear();
        info.PairCount = 0;
        SRA_TRACE("findATGInfoFromName error end");
        return t.fail();
    }
    return t.ok();
}
