// Pair-information export tool: "-arrayname <array> -out <folder>" writes
// <folder>/PairInfo_<array, '/' as '_'>.csv with one row per pair in which
// the array takes part (as MV side or RV side) and still keeps a record. The file starts with a '#'
// header whose labels start the columns; each cell sits at its label's
// column and ends with a comma; MV and RV carry a three-character platform
// prefix ("LX:"). Faults come from the common mechanism: "mode=fail count=N"
// fails N runs, "mode=nosuccess" drops the success line, and "mode=fail
// exit=0" with a success text ends well without writing the file.
// With VEKSIM_EXPORT_LOCK naming a lock file in the output folder, each run
// also journals whether the process that started it holds that lock
// exclusively: "export<TAB>Vekpairinfo<TAB>adapter=<pid><TAB>lock=held|free".
#include "model/store.h"
#include "model/sysdep.h"
#include "model/sysdep_lockholder.h"
#include "tool.h"

#include <algorithm>

namespace veksim {

namespace {

const char* const kLabels[] = {"#Type:MV",           "Type:RV",      "Activity State",
                               "Pair Type",          "ATgroup Name", "MV Disk Array Name",
                               "RV Disk Array Name", "OS Type"};
constexpr std::size_t kColumns = sizeof kLabels / sizeof kLabels[0];

std::string activityText(Activity a) {
    switch (a) {
        case Activity::Replicate: return "Replicate";
        case Activity::Restore: return "Restore";
        case Activity::Separate: return "Separate";
    }
    return activityName(a);
}

// The platform prefix of a volume: its OS type in two characters and ':'.
std::string volumeCell(const State& s, const std::string& ld) {
    const LogicalDisk* disk = s.findLd(ld);
    std::string os = disk ? disk->osType : "LX";
    os.resize(2, ' ');
    return os + ":" + ld;
}

std::string fileNameOf(const std::string& array) {
    std::string name = array;
    std::replace(name.begin(), name.end(), '/', '_');
    return "PairInfo_" + name + ".csv";
}

// The line goes in under the state lock that this run holds, so export lines
// keep the order of the runs.
void journalExportLock(const std::string& folder) {
    const std::string lockName = sys::getEnv(EXPORT_LOCK_ENV);
    if (lockName.empty()) return;
    const bool held = sys::parentHoldsExclusiveLock(folder + "/" + lockName);
    const std::string line =
        std::string("export\tVekpairinfo\t") +
        escapeJournalField("adapter=" + std::to_string(sys::parentProcessId())) + "\t" +
        (held ? "lock=held" : "lock=free") + "\n";
    sys::appendToFile(journalPathOf(statePathFromEnv()), line);
}

}  // namespace

int toolVekpairinfo(ToolContext& ctx) {
    const auto& a = ctx.args;
    std::string arrayName, folder;
    bool haveArray = false, haveOut = false;
    for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
        if (a[i] == "-arrayname" && !haveArray) {
            arrayName = a[i + 1];
            haveArray = true;
        } else if (a[i] == "-out" && !haveOut) {
            folder = a[i + 1];
            haveOut = true;
        } else {
            haveArray = haveOut = false;
            break;
        }
    }
    if (a.size() != 4 || !haveArray || !haveOut || folder.empty())
        return ctx.usage("usage: Vekpairinfo -arrayname <array> -out <folder>");
    journalExportLock(folder);
    const Array* array = ctx.localArray(arrayName);
    if (!array) return 1;

    const State& s = ctx.state;
    std::vector<std::vector<std::string>> rows;
    for (int index : s.pairsOfArray(array->name)) {
        const Pair& p = s.pairs[static_cast<std::size_t>(index)];
        // The array exports its own record of the pair, and nothing once that is gone.
        const std::optional<Side> side = s.sideOnArray(p, array->name);
        if (!side) continue;
        const LogicalDisk* mv = s.findLd(p.mv);
        const EffectivePair now = effectiveSide(s, p, *side, ctx.now);
        rows.push_back({volumeCell(s, p.mv), volumeCell(s, p.rv), activityText(now.activity),
                        s.pairTypeOf(p), p.atg, s.arrayOfLd(p.mv), s.arrayOfLd(p.rv),
                        mv ? mv->osType : ""});
    }

    // Every column is as wide as its widest cell (with its comma) plus two blanks.
    std::vector<std::size_t> width(kColumns);
    for (std::size_t c = 0; c < kColumns; ++c) {
        width[c] = std::string(kLabels[c]).size() + 2;
        for (const auto& r : rows) width[c] = std::max(width[c], r[c].size() + 3);
    }
    std::string text;
    for (std::size_t c = 0; c < kColumns; ++c)
        text += c + 1 < kColumns ? cell(kLabels[c], width[c]) : std::string(kLabels[c]);
    text += "\n";
    for (const auto& r : rows) {
        std::string line;
        for (std::size_t c = 0; c < kColumns; ++c)
            line += c + 1 < kColumns ? cell(r[c] + ",", width[c]) : r[c];
        text += line + "\n";
    }

    const std::string path = folder + "/" + fileNameOf(array->name);
    if (!sys::writeFileAtomic(path, text)) return ctx.fail("cannot write " + path);
    ctx.line("The pair information of disk array " + array->name + " was output successfully.");
    ctx.line("Output file: " + path);
    return 0;
}

}  // namespace veksim
