// Hostile text in every input that ends up on a tool's command line: request
// keys, array identifiers, syncIds, the configured copy and journal modes and
// the names and capacities of the work files. Each case checks, from the
// journal's argument vectors, that the text never reaches a tool as an extra
// argument or option, and that the devices are answered as a clean run of the
// same command answers them, less what the hostile text names.
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <atomic>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"
#include "frame/xmlparser.h"
#include "model/state.h"
#include "reverse_fixture.h"

namespace {

using e2e::AdapterRun;
using namespace revtest;

using Argv = std::vector<std::string>;

// A journal field with its escapes undone (\\ \t \n \r).
std::string unescapeField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// The argument vector of every tool run of the run, tool name first.
std::vector<Argv> toolArgvs(const AdapterRun& r) {
    std::vector<Argv> out;
    for (const std::string& line : r.journal) {
        Argv fields;
        std::size_t pos = 0;
        while (true) {
            const std::size_t tab = line.find('\t', pos);
            fields.push_back(unescapeField(line.substr(pos, tab - pos)));
            if (tab == std::string::npos) break;
            pos = tab + 1;
        }
        if (fields.size() < 2 || fields[0] != "run") continue;
        out.emplace_back(fields.begin() + 1, fields.end());
    }
    return out;
}

std::string shown(const Argv& argv) {
    std::string s;
    for (const std::string& a : argv) {
        s += s.empty() ? "" : " ";
        s += "[";
        for (unsigned char c : a) {
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                s += buf;
            } else {
                s += char(c);
            }
        }
        s += "]";
    }
    return s;
}

// Text for an XML attribute or element: markup, quotes and control
// characters as references.
std::string xmlText(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                if (c < 0x20) {
                    out += "&#" + std::to_string(int(c)) + ";";
                } else {
                    out += char(c);
                }
        }
    }
    return out;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Where the hostile text is put, and the command that reads it.
enum class Slot {
    TargetKey,       // a TargetDevice key of testFailoverStart (recovery site)
    ArrayId,         // the ArrayId of testFailoverStart
    SyncId,          // the syncId of querySyncStatus (primary site)
    CopyMode,        // CopyMode/Pattern1 in oem.xml, for syncOnce of a separated pair
    JournalMode,     // JnlExpansionMode in oem.xml, for the forced separation of failover
    AtgIniName,      // a pair's MV name in atg.ini, for reverseReplication (recovery site)
    AtgIniCapacity,  // a journal-buffer capacity in atg.ini, for reverseReplication
    PatternIniName,  // the top volume of a chain in pattern.ini, for reverseReplication
};

const char* slotName(Slot s) {
    switch (s) {
        case Slot::TargetKey: return "TargetKey";
        case Slot::ArrayId: return "ArrayId";
        case Slot::SyncId: return "SyncId";
        case Slot::CopyMode: return "CopyMode";
        case Slot::JournalMode: return "JournalMode";
        case Slot::AtgIniName: return "AtgIniName";
        case Slot::AtgIniCapacity: return "AtgIniCapacity";
        case Slot::PatternIniName: return "PatternIniName";
    }
    return "?";
}

// The clean text of each slot, which a case's hostile text stands in for.
const std::map<Slot, std::string> kClean = {
    {Slot::TargetKey, "(0200)q1"},     {Slot::ArrayId, SAA2},
    {Slot::SyncId, "0100-sync"},       {Slot::CopyMode, "sync"},
    {Slot::JournalMode, "all"},        {Slot::AtgIniName, "a2"},
    {Slot::AtgIniCapacity, "2097152"}, {Slot::PatternIniName, "(0105)c1"},
};

struct InjectionCase {
    const char* what;
    Slot slot;
    std::string value;  // the hostile text
    // Tool arguments that carry the value: each such argument, with this
    // text put back for the clean one, is an argument of the clean run.
    std::string carried;
    int exitCode;
    // The answers: "<id> <ok|code>" per device, or "error <code>" for an
    // error response.
    std::vector<std::string> answers;
};

void PrintTo(const InjectionCase& c, std::ostream* os) { *os << c.what; }

class InjectionTest : public e2e::AdapterTest, public ::testing::WithParamInterface<InjectionCase> {
protected:
    // Sets up the slot's scenario with the text in its place and runs the command.
    AdapterRun runSlot(Slot slot, const std::string& value);
    static std::vector<std::string> answersOf(const AdapterRun& r, Slot slot);
    // A dir-free form of an argument vector: the test folder as "@".
    Argv normalised(const Argv& argv) const {
        Argv out;
        for (const std::string& a : argv) out.push_back(replaceAll(a, dir(), "@"));
        return out;
    }
};

const char* const kAfterSeparationP1 =
    "pair mv=p1 rv=q1 activity=separate sync=separated cc=sync rvacc=ro diff=0 "
    "pit=2024-05-01T10:20:30";

AdapterRun InjectionTest::runSlot(Slot slot, const std::string& value) {
    const auto deviceList = [](const char* list, const char* item, const char* attr,
                               const std::vector<std::string>& ids) {
        std::string xml = std::string("<") + list + ">";
        for (const std::string& k : ids)
            xml += std::string("<") + item + " " + attr + "=\"" + xmlText(k) + "\"/>";
        return xml + "</" + list + ">";
    };
    switch (slot) {
        case Slot::TargetKey:
        case Slot::ArrayId: {
            site = "recovery";
            const std::string arrayId = slot == Slot::ArrayId ? value : SAA2;
            const std::string key = slot == Slot::TargetKey ? value : "(0200)q1";
            return runCommand(
                "testFailoverStart",
                "<TestFailoverStartParameters><ArrayId>" + xmlText(arrayId) + "</ArrayId>" +
                    deviceList("TargetDevices", "TargetDevice", "key", {key, "(0205)c3"}) +
                    "</TestFailoverStartParameters>");
        }
        case Slot::SyncId: {
            site = "primary";
            return runCommand(
                "querySyncStatus",
                "<QuerySyncStatusParameters><ArrayId>" + SAA1 + "</ArrayId><PeerArrayId>" + SAA2 +
                    "</PeerArrayId><SourceDevices><SourceDevice id=\"(0100)p1\" syncId=\"" +
                    xmlText(value) +
                    "\"/><SourceDevice id=\"(0104)j1\" syncId=\"0104-sync\"/></SourceDevices>"
                    "</QuerySyncStatusParameters>");
        }
        case Slot::CopyMode: {
            site = "primary";
            std::string state = kCycleState;
            const std::size_t at = state.find("pair mv=p1 ");
            state.replace(at, state.find('\n', at) - at, kAfterSeparationP1);
            writeState(state);
            setConfig("/Config/AdapterCapabilities/Features/CopyMode/Pattern1", value);
            return runCommand("syncOnce",
                              "<SyncOnceParameters><ArrayId>" + SAA1 + "</ArrayId><PeerArrayId>" +
                                  SAA2 +
                                  "</PeerArrayId><SourceDevices><SourceDevice id=\"(0100)p1\"/>"
                                  "</SourceDevices></SyncOnceParameters>");
        }
        case Slot::JournalMode: {
            site = "recovery";
            // The group's plain separation fails, so the forced one carries the mode.
            writeState(std::string(kCycleState) +
                       "fault tool=Vekrc_separate arg=-atg arg=G5 count=1\n");
            setConfig("/Config/AdapterCapabilities/Features/JnlExpansionMode", value);
            return runCommand("failover", "<FailoverParameters><ArrayId>" + SAA2 + "</ArrayId>" +
                                              deviceList("TargetDevices", "TargetDevice", "key",
                                                         {"(0204)k1", "(0200)q1"}) +
                                              "</FailoverParameters>");
        }
        case Slot::AtgIniName:
        case Slot::AtgIniCapacity:
        case Slot::PatternIniName: {
            writeState(afterPrepareState());
            std::string atgIni = kAtgIni, patternIni = kPatternIni;
            if (slot == Slot::AtgIniName)
                atgIni = replaceAll(atgIni, "pair_1=a2 b2", "pair_1=" + value + " b2");
            if (slot == Slot::AtgIniCapacity)
                atgIni = replaceAll(atgIni, "Dis_JNL-BUF=2097152", "Dis_JNL-BUF=" + value);
            if (slot == Slot::PatternIniName)
                patternIni = replaceAll(patternIni, "LD1=(0105)c1", "LD1=" + value);
            e2e::writeText(traceDir() + "/atg.ini", atgIni);
            e2e::writeText(traceDir() + "/pattern.ini", patternIni);
            editState([](veksim::State& s) {
                for (veksim::Array& a : s.arrays)
                    if (a.name == "Array01") a.reach = "site";
            });
            site = "recovery";
            return runCommand("reverseReplication",
                              "<ReverseReplicationParameters><ArrayId>" + SAA2 +
                                  "</ArrayId><PeerArrayId>" + SAA1 + "</PeerArrayId>" +
                                  deviceList("Devices", "Device", "id", kTargets) +
                                  "</ReverseReplicationParameters>");
        }
    }
    return {};
}

std::vector<std::string> InjectionTest::answersOf(const AdapterRun& r, Slot slot) {
    if (r.errorCode() >= 0) return {"error " + std::to_string(r.errorCode())};
    struct Layout {
        const char* list;
        const char* item;
        const char* attr;
    };
    const auto layout = [&]() -> std::pair<std::string, Layout> {
        switch (slot) {
            case Slot::TargetKey:
            case Slot::ArrayId:
                return {"/Response/TestFailoverStartResults",
                        {"TargetDevices", "TargetDevice", "key"}};
            case Slot::JournalMode:
                return {"/Response/FailoverResults", {"TargetDevices", "TargetDevice", "key"}};
            case Slot::SyncId:
                return {"/Response/QuerySyncStatusResults",
                        {"SourceDevices", "SourceDevice", "id"}};
            case Slot::CopyMode:
                return {"/Response/SyncOnceResults", {"SourceDevices", "SourceDevice", "id"}};
            default: return {"/Response/ReverseReplicationResults", {"Devices", "Device", "id"}};
        }
    }();
    std::vector<std::string> out;
    for (int i = 0;; ++i) {
        const std::string base = layout.first + "/" + layout.second.list + "/" +
                                 layout.second.item + "[" + std::to_string(i) + "]";
        const auto id = r.value(base + "/@" + layout.second.attr);
        if (!id) break;
        const auto code = r.value(base + "/Error/@code");
        out.push_back(*id + " " + (code ? *code : std::string("ok")));
    }
    return out;
}

TEST_P(InjectionTest, HostileTextNeverReachesAToolAsAnArgumentOfItsOwn) {
    const InjectionCase& c = GetParam();
    const std::string& clean = kClean.at(c.slot);

    // What a clean run of the same command gives to its tools (one run per
    // slot, kept for the later cases of the slot).
    static std::map<Slot, std::set<Argv>> cleanRuns;
    if (cleanRuns.count(c.slot) == 0) {
        writeState(kCycleState);
        const AdapterRun cleanRun = runSlot(c.slot, clean);
        ASSERT_EQ(cleanRun.exitCode, 0) << cleanRun.responseText << cleanRun.trace.substr(0, 6000);
        std::set<Argv> argvs;
        for (const Argv& a : toolArgvs(cleanRun)) argvs.insert(normalised(a));
        ASSERT_FALSE(argvs.empty());
        cleanRuns[c.slot] = argvs;
    }
    const std::set<Argv>& cleanArgvs = cleanRuns[c.slot];
    // A device identifier reaches the tools as its name.
    const std::string cleanArg = clean[0] == '(' ? clean.substr(clean.find(')') + 1) : clean;

    // The same scenario from the start, with the hostile text in its place.
    for (const char* work : {"/atg.ini", "/pattern.ini", "/tmp.ini"})
        ::unlink((traceDir() + work).c_str());
    writeConfig(sampleConfig());
    writeState(kCycleState);
    const AdapterRun r = runSlot(c.slot, c.value);

    for (const Argv& argv : toolArgvs(r)) {
        Argv mapped;
        for (const std::string& arg : argv) {
            mapped.push_back(!c.carried.empty() && arg == c.carried ? cleanArg : arg);
        }
        // Only the carried value may hold the hostile text; with the clean one back,
        // the run is one that the clean command also makes.
        EXPECT_EQ(cleanArgvs.count(normalised(mapped)), 1u)
            << "a tool run that no clean run makes: " << shown(argv);
        // (An option word itself is legitimately on the command lines; that
        // it is never one too many is the check above.)
        if (c.value[0] != '-' && c.value != clean) {
            for (const std::string& arg : argv) {
                if (arg != c.carried) {
                    EXPECT_EQ(arg.find(c.value), std::string::npos) << shown(argv);
                }
            }
        }
    }
    // A carried value reaches its tool whole, as one argument.
    if (!c.carried.empty()) {
        bool whole = false;
        for (const Argv& argv : toolArgvs(r))
            for (const std::string& arg : argv) whole = whole || arg == c.carried;
        EXPECT_TRUE(whole) << "no tool got " << c.carried << " as one argument";
    }
    EXPECT_EQ(r.exitCode, c.exitCode) << r.responseText << r.trace.substr(0, 6000);
    EXPECT_EQ(answersOf(r, c.slot), c.answers) << r.responseText;
}

const std::vector<std::string> kCleanStart = {"(0200)q1 ok", "(0205)c3 ok"};

// The reverse with the re-creation of the group of three refused.
const std::vector<std::string> kGroupFails = {"(0200)q1 ok",   "(0201)b1 2011", "(0202)b2 2011",
                                              "(0203)b3 2011", "(0204)k1 ok",   "(0205)c3 ok"};
// The reverse with the pattern-2 chain's pair refused.
const std::vector<std::string> kChainFails = {"(0200)q1 ok", "(0201)b1 ok", "(0202)b2 ok",
                                              "(0203)b3 ok", "(0204)k1 ok", "(0205)c3 2009"};
// The reverse with the journal group's re-creation refused.
const std::vector<std::string> kJournalGroupFails = {"(0200)q1 ok", "(0201)b1 ok",   "(0202)b2 ok",
                                                     "(0203)b3 ok", "(0204)k1 2011", "(0205)c3 ok"};

const InjectionCase kCases[] = {
    // Request device keys: the name after ")" is the device's name and text
    // before "(" is ignored. A name with a control character, a double quote,
    // "=", "[" or "]" (which the work files could not hold) or a number that
    // is not hexadecimal does not split (2005); other names split and name no
    // device of the array (2009).
    {"key name with ;", Slot::TargetKey, "(0200)q1;x", "", 0, {"(0200)q1;x 2009", "(0205)c3 ok"}},
    {"key name with a double quote",
     Slot::TargetKey,
     "(0200)q1\"",
     "",
     0,
     {"(0200)q1\" 2005", "(0205)c3 ok"}},
    {"key name with an option after a blank",
     Slot::TargetKey,
     "(0200)q1 -force",
     "",
     0,
     {"(0200)q1 -force 2009", "(0205)c3 ok"}},
    {"key name that is an option",
     Slot::TargetKey,
     "(0200)-iopath",
     "",
     0,
     {"(0200)-iopath 2009", "(0205)c3 ok"}},
    {"key name with a tab",
     Slot::TargetKey,
     "(0200)q1\t-force",
     "",
     0,
     {"(0200)q1\t-force 2005", "(0205)c3 ok"}},
    {"key name with a carriage return",
     Slot::TargetKey,
     "(0200)q1\r-force",
     "",
     0,
     {"(0200)q1\r-force 2005", "(0205)c3 ok"}},
    {"key name with = [ ] ;",
     Slot::TargetKey,
     "(0200)q1=[x];y",
     "",
     0,
     {"(0200)q1=[x];y 2005", "(0205)c3 ok"}},
    {"key number with an option",
     Slot::TargetKey,
     "(0200 -force)q1",
     "",
     0,
     {"(0200 -force)q1 2005", "(0205)c3 ok"}},
    {"key with an option before the parenthesis", Slot::TargetKey, "-force (0200)q1", "", 0,
     kCleanStart},
    // ArrayId: compared exactly with the arrays' SAA; no array found is the
    // command's failure without a code of its own.
    {"array id with an option after a blank",
     Slot::ArrayId,
     SAA2 + " -force",
     "",
     1,
     {"error 2000"}},
    {"array id that is an option", Slot::ArrayId, "-iopath", "", 1, {"error 2000"}},
    {"array id with a double quote and ;", Slot::ArrayId, SAA2 + "\";x", "", 1, {"error 2000"}},
    // syncIds: compared with "<LDN>-sync"; another one leaves the device
    // looked up by its whole identifier, which names no LD (2005).
    {"sync id with an option after a blank",
     Slot::SyncId,
     "0100-sync -force",
     "",
     0,
     {"(0100)p1 2005", "(0104)j1 ok"}},
    {"sync id with a double quote",
     Slot::SyncId,
     "0100-sync\"",
     "",
     0,
     {"(0100)p1 2005", "(0104)j1 ok"}},
    // Configured modes: one argument of -cpmode / -jnldata, or refused; a
    // mode the array refuses or that is refused fails the device's command.
    {"copy mode with an option after a blank",
     Slot::CopyMode,
     "sync -force",
     "sync -force",
     0,
     {"(0100)p1 2009"}},
    {"copy mode that is an option", Slot::CopyMode, "-iopath", "", 0, {"(0100)p1 2009"}},
    {"copy mode with a double quote", Slot::CopyMode, "sync\" -force \"", "", 0, {"(0100)p1 2009"}},
    {"copy mode with ; and =", Slot::CopyMode, "sync;x=y", "sync;x=y", 0, {"(0100)p1 2009"}},
    {"journal mode with an option after a blank",
     Slot::JournalMode,
     "all -force",
     "all -force",
     0,
     {"(0204)k1 ok", "(0200)q1 ok"}},
    {"journal mode that is an option",
     Slot::JournalMode,
     "-iopath",
     "",
     0,
     {"(0204)k1 2009", "(0200)q1 ok"}},
    {"journal mode with a double quote",
     Slot::JournalMode,
     "all\" -force \"",
     "",
     0,
     {"(0204)k1 2009", "(0200)q1 ok"}},
    // Work files: a pair value is two names split at blanks, so a third one
    // makes atg.ini unreadable and its groups unknown (2009); other text is a
    // name of its own or refused, and the group's re-creation fails (2011);
    // a capacity must be a number of KB. A chain's top volume is the RV of the
    // reversed chain pair, one argument or refused (2009).
    {"atg.ini MV name that is an option", Slot::AtgIniName, "-force", "", 0, kGroupFails},
    {"atg.ini pair with a third name",
     Slot::AtgIniName,
     "a2 -iopath",
     "",
     0,
     {"(0200)q1 ok", "(0201)b1 2009", "(0202)b2 2009", "(0203)b3 2009", "(0204)k1 2009",
      "(0205)c3 ok"}},
    {"atg.ini MV name with a double quote", Slot::AtgIniName, "a2\"", "", 0, kGroupFails},
    // A control character makes the whole file damaged: no group of it is known.
    {"atg.ini MV name with a control character",
     Slot::AtgIniName,
     "a2\x01",
     "",
     0,
     {"(0200)q1 ok", "(0201)b1 2009", "(0202)b2 2009", "(0203)b3 2009", "(0204)k1 2009",
      "(0205)c3 ok"}},
    {"atg.ini MV name with [ ] = ;", Slot::AtgIniName, "a2[x]=;", "a2[x]=;", 0, kGroupFails},
    {"atg.ini capacity with an option after a blank", Slot::AtgIniCapacity, "2097152 -force", "", 0,
     kJournalGroupFails},
    {"atg.ini capacity with a double quote", Slot::AtgIniCapacity, "2097152\"", "", 0,
     kJournalGroupFails},
    {"atg.ini capacity that is an option", Slot::AtgIniCapacity, "-iopath", "", 0,
     kJournalGroupFails},
    {"pattern.ini identifier with an option after a blank", Slot::PatternIniName, "(0105)c1 -force",
     "c1 -force", 0, kChainFails},
    {"pattern.ini identifier with a double quote", Slot::PatternIniName, "(0105)c1\"", "", 0,
     kChainFails},
    {"pattern.ini identifier with a control character", Slot::PatternIniName, "(0105)c1\x01", "", 0,
     kChainFails},
    {"pattern.ini identifier that is an option", Slot::PatternIniName, "(0105)-iopath", "", 0,
     kChainFails},
    {"pattern.ini identifier with ; = [ ]", Slot::PatternIniName, "(0105)c1;x=[y]", "", 0,
     kChainFails},
};

INSTANTIATE_TEST_SUITE_P(Inputs, InjectionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InjectionCase>& info) {
                             std::string name = slotName(info.param.slot);
                             name += "_";
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// ---- Document types and external entities ----------------------------------------

class ExternalEntityTest : public e2e::AdapterTest {};

// A FIFO that notes whether anyone opened it for reading while the run went
// on: a writer blocks on it until a reader comes, and the test itself only
// reads after the run.
class WatchedFifo {
public:
    explicit WatchedFifo(const std::string& path) : m_path(path) {
        m_made = ::mkfifo(path.c_str(), 0600) == 0;
        if (!m_made) return;
        m_writer = std::thread([this] {
            const int fd = ::open(m_path.c_str(), O_WRONLY);
            if (!m_runEnded) m_openedDuringRun = true;
            if (fd >= 0) {
                const std::string secret = "FIFO-SECRET-7731";
                if (::write(fd, secret.data(), secret.size()) < 0) {
                }
                ::close(fd);
            }
        });
    }
    ~WatchedFifo() { release(); }
    bool made() const { return m_made; }
    // Ends the watch; true when a reader opened the FIFO before.
    bool openedDuringRun() {
        release();
        return m_openedDuringRun;
    }

private:
    void release() {
        if (!m_writer.joinable()) return;
        m_runEnded = true;
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
        m_writer.join();
        if (fd >= 0) ::close(fd);
    }
    std::string m_path;
    bool m_made = false;
    std::atomic<bool> m_runEnded{false};
    std::atomic<bool> m_openedDuringRun{false};
    std::thread m_writer;
};

TEST_F(ExternalEntityTest, SystemIdentifiersAreNeitherOpenedNorExpanded) {
    const std::string fifo = inDir("entity.fifo");
    const std::string secretFile = inDir("secret.txt");
    e2e::writeText(secretFile, "FILE-SECRET-4412");
    struct Case {
        const char* what;
        std::string doctype;
        std::string name;  // the Name element's content
    } cases[] = {
        {"external entity on a FIFO", "<!DOCTYPE Command [<!ENTITY x SYSTEM \"" + fifo + "\">]>",
         "&x;"},
        {"external entity on a file by URL",
         "<!DOCTYPE Command [<!ENTITY x SYSTEM \"file://" + secretFile + "\">]>", "&x;"},
        {"external document type on a FIFO", "<!DOCTYPE Command SYSTEM \"" + fifo + "\">",
         "queryInfo"},
        {"parameter entity on a FIFO",
         "<!DOCTYPE Command [<!ENTITY % p SYSTEM \"" + fifo + "\"> %p;]>", "queryInfo"},
        {"public identifier with a FIFO as system id",
         "<!DOCTYPE Command PUBLIC \"-//X//DTD X//EN\" \"" + fifo + "\">", "queryInfo"},
        {"entity inside an attribute",
         "<!DOCTYPE Command [<!ENTITY x SYSTEM \"" + secretFile + "\">]>",
         "queryInfo</Name><X a=\"&x;\"/><Name>queryInfo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(fifo.c_str());
        WatchedFifo watched(fifo);
        ASSERT_TRUE(watched.made());
        writeRequest("<?xml version=\"1.0\"?>\n" + c.doctype + "\n<Command xmlns=\"" +
                     std::string(SRA_RESPONSE_NAMESPACE) + "\"><Name>" + c.name +
                     "</Name><OutputFile>" + responsePath() + "</OutputFile></Command>\n");
        ::unlink(responsePath().c_str());
        const AdapterRun r = run();
        EXPECT_FALSE(watched.openedDuringRun());
        EXPECT_EQ(r.exitCode, 1) << r.trace.substr(0, 4000);
        EXPECT_FALSE(r.responseWritten) << r.responseText;
        EXPECT_TRUE(r.traceHas("a document type declaration is refused")) << r.trace;
        for (const char* secret : {"FIFO-SECRET-7731", "FILE-SECRET-4412"}) {
            EXPECT_EQ(r.trace.find(secret), std::string::npos);
            EXPECT_EQ(r.out.find(secret), std::string::npos);
            EXPECT_EQ(r.err.find(secret), std::string::npos);
        }
    }
}

}  // namespace
