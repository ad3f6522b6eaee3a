/*
 * Reads and writes the simulator State as text: a stamp line with magic, format version and an
 * optional generation, then one record per line as a kind followed by key=value fields. parseState
 * splits the text into lines, checks the stamp, and hands each non-blank, non-# line to tokenize
 * and then to parseRecord. parseRecord picks the object to build from the kind and registers
 * per-key handlers on a FieldReader that parse each value into that object's fields. The finished
 * state is indexed and validated before it replaces the caller's. serializeState writes the same
 * format back, quoting values through quoteValue and leaving out optional values that equal their
 * defaults.
 */
#include "model/state_io.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string_view>

namespace veksim {

namespace {

// One key=value pair; value already has its quotes removed and its escapes resolved.
struct Field {
    std::string key;
    std::string value;
};

// kind is the first whitespace-delimited word of the line; fields keep line order, and duplicate
// keys stay as separate entries.
struct Record {
    std::string kind;
    std::vector<Field> fields;
};

// Newline is not a separator here because parseState has already split the text at '\n' before
// anything is tokenized.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits one line into its kind and key=value fields. rec is reused from line
// to line, so its field list keeps its capacity.
bool tokenize(std::string_view line, Record& rec, std::string& err) {
    // Needed because rec is reused: without the clear, the previous line's fields would be handed
    // to parseRecord again.
    rec.fields.clear();
    std::size_t i = 0, n = line.size();
    auto skip = [&] {
        while (i < n && isSpace(line[i])) ++i;
    };
    skip();
    // The kind runs to the first whitespace, so "  ld array=A" gives kind "ld"; a line holding
    // only a kind yields no fields.
    std::size_t start = i;
    while (i < n && !isSpace(line[i])) ++i;
    rec.kind = line.substr(start, i - start);
    for (;;) {
        skip();
        // Trailing whitespace ends the record cleanly rather than producing an empty field.
        if (i >= n) return true;
        std::size_t k = i;
        while (i < n && line[i] != '=' && !isSpace(line[i])) ++i;
        // A key stops at '=' or whitespace, so a bare word such as "name" or "name value" is
        // rejected; the message quotes up to 20 characters from the key, fewer at the end of the
        // line.
        if (i >= n || line[i] != '=') {
            err = "expected key=value near \"" + std::string(line.substr(k, 20)) + "\"";
            return false;
        }
        Field f;
        f.key = line.substr(k, i - k);
        // Steps over the '='; the value starts right after it, so "key=" followed by a space gives
        // an empty unquoted value.
        ++i;
        // Only a quote directly after '=' starts a quoted value; a quote later in an unquoted
        // value is kept as an ordinary character.
        if (i < n && line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // \n, \t and \r become control characters and any other escaped character, such as
                // \" or \\, stands for itself; a backslash that ends the line is kept as text and
                // the value then counts as unterminated.
                if (c == '\\' && i < n) {
                    char e = line[i++];
                    switch (e) {
                        case 'n': f.value += '\n'; break;
                        case 't': f.value += '\t'; break;
                        case 'r': f.value += '\r'; break;
                        default: f.value += e; break;
                    }
                } else {
                    f.value += c;
                }
            }
            if (!closed) {
                err = "unterminated quoted value of " + f.key;
                return false;
            }
            // The closing quote must be followed by whitespace or the end of the line, so key="x"y
            // fails instead of being read as two tokens.
            if (i < n && !isSpace(line[i])) {
                err = "text after the quoted value of " + f.key;
                return false;
            }
        } else {
            // An unquoted value runs to the next whitespace and may contain '=', so a=b=c gives
            // key a with value "b=c".
            std::size_t v = i;
            while (i < n && !isSpace(line[i])) ++i;
            f.value = line.substr(v, i - v);
        }
        rec.fields.push_back(std::move(f));
    }
}

// Reads the fields of one record through per-key handlers; unknown keys fail.
// One is made per record of a state of tens of thousands of records, so it
// allocates once and keeps its keys as literals.
class FieldReader {
public:
    using Handler = std::function<bool(const std::string&)>;
    // The largest set here is the pair kind with 22 handlers, so 32 keeps the vector from growing.
    FieldReader() { handlers_.reserve(32); }
    // Only the pointer is kept, so the key must outlive the reader; every caller here passes a
    // string literal.
    void on(const char* key, Handler h) { handlers_.emplace_back(key, std::move(h)); }
    // Each field is matched by content against every handler in a linear scan. A key repeated on
    // the line runs its handler once per occurrence, so plain setters keep the last value while
    // list handlers such as path, arg or lun append each one.
    bool run(const Record& rec, std::string& err) {
        for (const auto& f : rec.fields) {
            bool known = false;
            for (auto& h : handlers_) {
                if (f.key != h.first) continue;
                known = true;
                // A handler may already have written its target before rejecting the value; that
                // is harmless here because parseRecord drops the whole object on failure.
                if (!h.second(f.value)) {
                    err = "bad value \"" + f.value + "\" for " + f.key;
                    return false;
                }
            }
            if (!known) {
                err = "unknown key " + f.key + " in " + rec.kind;
                return false;
            }
        }
        return true;
    }

private:
    std::vector<std::pair<const char*, Handler>> handlers_;
};

// Captures dst by reference, so the handler must not be run after dst is gone; in parseRecord both
// live in the same branch.
FieldReader::Handler text(std::string& dst) {
    return [&dst](const std::string& v) {
        dst = v;
        return true;
    };
}

// Accepts decimal or a 0x/0X hex prefix. "0x1F" gives 31 and "-5" gives -5, but "-0x10" is read in
// base 10, stops at the 'x' and fails. The result is converted to T as is.
template <typename T>
FieldReader::Handler integer(T& dst) {
    return [&dst](const std::string& v) {
        // Needed because strtoll on "" leaves end at the terminating '\0' and would otherwise pass
        // as 0.
        if (v.empty()) return false;
        char* end = nullptr;
        int base = (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) ? 16 : 10;
        long long n = std::strtoll(v.c_str(), &end, base);
        // Any text left after the number, as in "12a", makes the value invalid.
        if (!end || *end != '\0') return false;
        dst = T(n);
        return true;
    };
}

// A fault's "after": a count of runs, never negative.
FieldReader::Handler runsToPass(int& dst) {
    // The inner integer handler writes dst first, and the sign check then rejects "-1" after the
    // write.
    return [&dst](const std::string& v) { return integer(dst)(v) && dst >= 0; };
}

FieldReader::Handler unsigned64(uint64_t& dst) {
    return [&dst](const std::string& v) {
        // The leading '-' is rejected up front because strtoull accepts a minus sign and wraps the
        // value around; only decimal digits are read.
        if (v.empty() || v[0] == '-') return false;
        char* end = nullptr;
        dst = std::strtoull(v.c_str(), &end, 10);
        return end && *end == '\0';
    };
}

FieldReader::Handler real(double& dst) {
    return [&dst](const std::string& v) {
        char* end = nullptr;
        dst = std::strtod(v.c_str(), &end);
        // The empty check comes after the call, since strtod on "" also stops at '\0'; any form
        // strtod takes, such as "1e3", is accepted.
        return !v.empty() && end && *end == '\0';
    };
}

FieldReader::Handler hex32(uint32_t& dst) {
    return [&dst](const std::string& v) { return parseHexNumber(v, dst); };
}

// parse returns an empty optional for names it does not know; dst is then left unchanged and the
// value fails.
template <typename E>
FieldReader::Handler enumValue(E& dst, std::optional<E> (*parse)(const std::string&)) {
    return [&dst, parse](const std::string& v) {
        auto e = parse(v);
        if (!e) return false;
        dst = *e;
        return true;
    };
}

// "none" and the empty string both give an unset PointInTime, which matches pitText's output for
// an unset value.
bool parsePit(const std::string& v, PointInTime& p) {
    if (v == "none" || v.empty()) {
        p = PointInTime{};
        return true;
    }
    int y, mo, d, h, mi, s;
    char tail;
    // The trailing %c catches any text after the seconds: a clean value fills exactly six
    // conversions, extra text makes it seven and fails, and fewer fail too.
    if (std::sscanf(v.c_str(), "%d-%d-%dT%d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
        return false;
    p.set = true;
    p.year = y;
    p.month = mo;
    p.day = d;
    p.hour = h;
    p.minute = mi;
    p.second = s;
    return true;
}

// Zero-padded to widths 4 and 2 so the text reads back through parsePit's pattern; an unset value
// gives "none".
std::string pitText(const PointInTime& p) {
    if (!p.set) return "none";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second);
    return buf;
}

bool parseRecord(const Record& rec, State& s, std::string& err) {
    // Handlers capture locals of the chosen branch by reference, so the reader is run only inside
    // that branch.
    FieldReader r;
    const std::string& k = rec.kind;
    if (k == "setting") {
        // Every field becomes a setting without key checks; a key repeated on a line or across
        // setting lines keeps the last value.
        for (const auto& f : rec.fields) s.settings[f.key] = f.value;
        return true;
    }
    if (k == "array") {
        Array a;
        r.on("name", text(a.name));
        r.on("saa", text(a.saa));
        r.on("serial", text(a.serial));
        r.on("product", text(a.product));
        r.on("wwn", text(a.wwn));
        r.on("vendor", text(a.vendor));
        r.on("monitoring", text(a.monitoring));
        r.on("monitoring_cont", text(a.monitoringCont));
        r.on("resource", text(a.resourceState));
        r.on("site", text(a.site));
        r.on("reach", text(a.reach));
        if (!r.run(rec, err)) return false;
        s.arrays.push_back(std::move(a));
        return true;
    }
    if (k == "link") {
        Link l;
        r.on("a", text(l.a));
        r.on("b", text(l.b));
        r.on("down", [&l](const std::string& v) {
            // Only the exact texts "0" and "1" are accepted.
            if (v != "0" && v != "1") return false;
            l.down = v == "1";
            return true;
        });
        if (!r.run(rec, err)) return false;
        s.links.push_back(std::move(l));
        return true;
    }
    if (k == "ld") {
        LogicalDisk l;
        r.on("array", text(l.array));
        r.on("ldn", hex32(l.ldn));
        r.on("name", text(l.name));
        r.on("os", text(l.osType));
        r.on("capacity", text(l.capacity));
        r.on("pd", text(l.pdType));
        r.on("attr", text(l.attribute));
        if (!r.run(rec, err)) return false;
        s.lds.push_back(std::move(l));
        return true;
    }
    if (k == "pair") {
        Pair p;
        // The unit is read into an int so that the 0..255 range can be checked before it is
        // narrowed to diffUnit.
        int unit = 0;
        r.on("mv", text(p.mv));
        r.on("rv", text(p.rv));
        r.on("activity", enumValue(p.activity, parseActivity));
        r.on("sync", enumValue(p.sync, parseSyncState));
        r.on("cc", enumValue(p.copyControl, parseCopyControl));
        r.on("rvacc", enumValue(p.rvAccess, parseRvAccess));
        r.on("diff", unsigned64(p.diff));
        r.on("unit", integer(unit));
        r.on("pit", [&p](const std::string& v) { return parsePit(v, p.pointInTime); });
        r.on("atg", text(p.atg));
        r.on("slot", integer(p.slot));
        r.on("ptype", text(p.pairType));
        r.on("rate", real(p.rate));
        r.on("since", real(p.since));
        // The RV side's record where it differs from the MV side's, or the side that is gone.
        PairSide rvSide;
        bool rvGiven = false;
        int rvUnit = -1;
        // Wraps a handler so that running it also marks that some rv_ key was seen; h is copied
        // into the wrapper, while rvGiven is captured by reference.
        auto rvKey = [&rvGiven](FieldReader::Handler h) {
            return [h, &rvGiven](const std::string& v) {
                rvGiven = true;
                return h(v);
            };
        };
        r.on("rv_activity", rvKey(enumValue(rvSide.activity, parseActivity)));
        r.on("rv_sync", rvKey(enumValue(rvSide.sync, parseSyncState)));
        r.on("rv_cc", rvKey(enumValue(rvSide.copyControl, parseCopyControl)));
        r.on("rv_rvacc", rvKey(enumValue(rvSide.rvAccess, parseRvAccess)));
        r.on("rv_diff", rvKey(unsigned64(rvSide.diff)));
        r.on("rv_unit", rvKey(integer(rvUnit)));
        r.on("rv_pit",
             rvKey([&rvSide](const std::string& v) { return parsePit(v, rvSide.pointInTime); }));
        // The value names the side whose record is missing: gone=mv leaves only the RV record and
        // gone=rv only the MV record.
        r.on("gone", [&p](const std::string& v) {
            if (v == "mv")
                p.records = PairRecords::RvOnly;
            else if (v == "rv")
                p.records = PairRecords::MvOnly;
            else
                return false;
            return true;
        });
        // Keys not given for the RV side are the MV side's values.
        std::vector<std::string> rvKeys;
        // rvSide's fields cannot show whether they were set or only default, so the rv_ keys
        // actually present on the line are collected from the raw fields before run.
        for (const auto& f : rec.fields)
            if (f.key.rfind("rv_", 0) == 0) rvKeys.push_back(f.key);
        if (!r.run(rec, err)) return false;
        const bool rvUnitGiven = std::find(rvKeys.begin(), rvKeys.end(), "rv_unit") != rvKeys.end();
        // rvUnit starts at -1, so only a given rv_unit is range-checked; unit=300 or rv_unit=-1
        // both end here.
        if (unit < 0 || unit > 255 || (rvUnitGiven && (rvUnit < 0 || rvUnit > 255))) {
            err = "unit out of range";
            return false;
        }
        p.diffUnit = uint8_t(unit);
        if (rvGiven) {
            // Checked after run, so rv_ keys and gone= conflict in whichever order they appear on
            // the line.
            if (p.records != PairRecords::Both) {
                err = "rv_ keys need both sides' records (no gone=)";
                return false;
            }
            // The RV side starts as a copy of the MV side and only the given rv_ values override
            // it: a line with sync and rv_sync set to different values gives an RV side that
            // differs in sync alone.
            PairSide merged = sideOf(p, Side::Mv);
            auto given = [&rvKeys](const char* key) {
                return std::find(rvKeys.begin(), rvKeys.end(), key) != rvKeys.end();
            };
            if (given("rv_activity")) merged.activity = rvSide.activity;
            if (given("rv_sync")) merged.sync = rvSide.sync;
            if (given("rv_cc")) merged.copyControl = rvSide.copyControl;
            if (given("rv_rvacc")) merged.rvAccess = rvSide.rvAccess;
            if (given("rv_diff")) merged.diff = rvSide.diff;
            if (rvUnitGiven) merged.diffUnit = uint8_t(rvUnit);
            if (given("rv_pit")) merged.pointInTime = rvSide.pointInTime;
            setSide(p, Side::Rv, merged);
        }
        s.pairs.push_back(std::move(p));
        return true;
    }
    if (k == "atg") {
        AtGroup g;
        r.on("name", text(g.name));
        r.on("array", text(g.array));
        r.on("link", text(g.linkArray));
        r.on("mode", enumValue(g.copyMode, parseAtgCopyMode));
        r.on("state", enumValue(g.state, parseAtgState));
        r.on("dist_state", [&g](const std::string& v) {
            auto st = parseAtgState(v);
            // Unlike state, dist_state is optional, so the target is written only when the name
            // parses.
            if (st) g.distState = *st;
            return st.has_value();
        });
        r.on("jbv_mv", text(g.jbvMv));
        r.on("jbuf_mv", text(g.jbufMv));
        r.on("jbv_rv", text(g.jbvRv));
        r.on("jbuf_rv", text(g.jbufRv));
        if (!r.run(rec, err)) return false;
        s.atgs.push_back(std::move(g));
        return true;
    }
    if (k == "ldset") {
        LdSet l;
        r.on("array", text(l.array));
        r.on("platform", text(l.platform));
        r.on("name", text(l.name));
        r.on("type", [&l](const std::string& v) {
            if (v == "fc")
                l.iscsi = false;
            else if (v == "iscsi")
                l.iscsi = true;
            else
                return false;
            return true;
        });
        r.on("mode", [&l](const std::string& v) {
            if (v == "single")
                l.multiTarget = false;
            else if (v == "multi")
                l.multiTarget = true;
            else
                return false;
            return true;
        });
        r.on("target", text(l.target));
        // Each path key appends, so the paths keep their line order.
        r.on("path", [&l](const std::string& v) {
            l.paths.push_back(v);
            return true;
        });
        r.on("lun", [&l](const std::string& v) {
            // The value is split at the first colon into a LUN and an LDN, each read by
            // parseHexNumber; a value without a colon fails.
            auto colon = v.find(':');
            LunEntry e;
            if (colon == std::string::npos || !parseHexNumber(v.substr(0, colon), e.lun) ||
                !parseHexNumber(v.substr(colon + 1), e.ldn))
                return false;
            l.luns.push_back(e);
            return true;
        });
        if (!r.run(rec, err)) return false;
        s.ldsets.push_back(std::move(l));
        return true;
    }
    if (k == "director") {
        Director d;
        r.on("array", text(d.array));
        r.on("no", text(d.no));
        r.on("type", text(d.type));
        r.on("state", text(d.state));
        if (!r.run(rec, err)) return false;
        s.directors.push_back(std::move(d));
        return true;
    }
    if (k == "port") {
        Port p;
        r.on("array", text(p.array));
        r.on("director", text(p.director));
        r.on("no", text(p.no));
        r.on("type", text(p.type));
        r.on("wwpn", text(p.wwpn));
        r.on("name", text(p.name));
        if (!r.run(rec, err)) return false;
        s.ports.push_back(std::move(p));
        return true;
    }
    if (k == "fault") {
        ToolFault f;
        r.on("tool", text(f.tool));
        r.on("arg", [&f](const std::string& v) {
            f.args.push_back(v);
            return true;
        });
        r.on("mode", [&f](const std::string& v) {
            if (v == "fail")
                f.mode = ToolFault::Mode::Fail;
            else if (v == "nosuccess")
                f.mode = ToolFault::Mode::NoSuccess;
            else if (v == "output")
                f.mode = ToolFault::Mode::Output;
            else if (v == "hang")
                f.mode = ToolFault::Mode::Hang;
            else
                return false;
            return true;
        });
        bool exitGiven = false;
        r.on("exit", [&f, &exitGiven](const std::string& v) {
            exitGiven = true;
            return integer(f.exitStatus)(v);
        });
        r.on("text", text(f.text));
        r.on("count", integer(f.count));
        r.on("after", runsToPass(f.after));
        if (!r.run(rec, err)) return false;
        // Checked after run, so the order of mode and exit on the line does not matter; an
        // explicit exit always wins, and modes other than output keep ToolFault's own default.
        if (!exitGiven && f.mode == ToolFault::Mode::Output) f.exitStatus = 0;
        // The tool is required; this is checked only after all fields are read.
        if (f.tool.empty()) {
            err = "fault without tool";
            return false;
        }
        s.toolFaults.push_back(std::move(f));
        return true;
    }
    if (k == "libfault") {
        LibFault f;
        r.on("call", text(f.call));
        r.on("name", text(f.name));
        r.on("role", text(f.role));
        r.on("ret", integer(f.ret));
        r.on("code", integer(f.code));
        r.on("subcode", integer(f.subcode));
        r.on("count", integer(f.count));
        r.on("after", runsToPass(f.after));
        // Both keys write the same field, so if a line gives both, the later one wins.
        r.on("skip", runsToPass(f.after));  // the older name of after
        if (!r.run(rec, err)) return false;
        if (f.call.empty()) {
            err = "libfault without call";
            return false;
        }
        s.libFaults.push_back(std::move(f));
        return true;
    }
    err = "unknown record kind \"" + k + "\"";
    return false;
}

bool parseStamp(const std::string& line, uint64_t& generation, std::string& err) {
    std::istringstream in(line);
    std::string magic, version;
    in >> magic >> version;
    // The line is split on whitespace; the first word must be the magic text.
    if (magic != STATE_MAGIC) {
        err = "not a simulator state (first line must be \"" + std::string(STATE_MAGIC) + " " +
              std::to_string(STATE_FORMAT_VERSION) + "\")";
        return false;
    }
    // The version is compared as text with the decimal form of STATE_FORMAT_VERSION.
    if (version != std::to_string(STATE_FORMAT_VERSION)) {
        err = "state format version " + (version.empty() ? std::string("(none)") : version) +
              " is not supported; this simulator reads version " +
              std::to_string(STATE_FORMAT_VERSION);
        return false;
    }
    // Reset so a stamp without generation= yields 0 rather than a value left over in the caller's
    // variable.
    generation = 0;
    std::string rest;
    while (in >> rest) {
        if (rest.rfind("generation=", 0) == 0) {
            // Offset 11 is the length of "generation="; strtoull reads the leading digits that
            // follow.
            generation = std::strtoull(rest.c_str() + 11, nullptr, 10);
        } else {
            // Any token other than generation= after the version rejects the stamp.
            err = "unexpected text on the version line: " + rest;
            return false;
        }
    }
    return true;
}

}  // namespace

uint64_t generationOfHead(const std::string& head) {
    // Only the first line is looked at, and the generation= token is found anywhere in it without
    // checking the magic or version; 0 when absent.
    std::string line = head.substr(0, head.find('\n'));
    auto pos = line.find("generation=");
    if (pos == std::string::npos) return 0;
    // Offset 11 skips "generation=" itself.
    return std::strtoull(line.c_str() + pos + 11, nullptr, 10);
}

namespace {

// Records of a kind in a state text, counted by the start of their lines.
std::size_t countRecords(const std::string& text, const char* linePrefix) {
    // The needle begins with a newline, so only records starting at column 0 of a later line are
    // counted, never the stamp line. Other spellings are missed, but the count is only a reserve
    // size.
    const std::string needle = std::string("\n") + linePrefix;
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1))
        ++count;
    return count;
}

}  // namespace

bool parseState(const std::string& text, State& out, std::string& error) {
    // Built in a local so that out is left untouched on every failure path; it is moved in only at
    // the end.
    State s;
    // Whitespace-only text is rejected up front rather than being reported as a bad stamp.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        error = "line 1: empty state file";
        return false;
    }
    // Large generated states hold many thousands of LDs and pairs: no regrowth.
    s.lds.reserve(countRecords(text, "ld "));
    s.pairs.reserve(countRecords(text, "pair "));
    const std::string_view all(text);
    Record rec;
    std::size_t pos = 0;
    int lineNo = 0;
    bool stamped = false;
    // "<=" lets the last line be handled when the text has no final newline. With "A\nB" the
    // second pass reads "B" and pos becomes 4; with "A\n" a final empty line is read and skipped.
    while (pos <= all.size()) {
        std::size_t end = all.find('\n', pos);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // Strips the '\r' of a CRLF ending so values and the stamp compare cleanly.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t first = line.find_first_not_of(" \t");
        // The very first line is always the stamp, even when blank or a comment, so leading blank
        // lines make the parse fail.
        if (!stamped) {
            std::string err;
            if (!parseStamp(std::string(line), s.generation, err)) {
                error = "line 1: " + err;
                return false;
            }
            stamped = true;
            continue;
        }
        // A '#' counts as a comment only as the first non-blank character of a line.
        if (first == std::string_view::npos || line[first] == '#') continue;
        std::string err;
        if (!tokenize(line, rec, err) || !parseRecord(rec, s, err)) {
            error = "line " + std::to_string(lineNo) + ": " + err;
            return false;
        }
    }
    if (!stamped) {
        error = "line 1: empty state file";
        return false;
    }
    s.buildIndex();  // validation looks names up; without the index it is quadratic. Kept.
    // validate returns an empty string when the state is consistent, otherwise a description that
    // is passed on.
    std::string problem = s.validate();
    if (!problem.empty()) {
        error = "inconsistent state: " + problem;
        return false;
    }
    out = std::move(s);
    return true;
}

std::string quoteValue(const std::string& v) {
    // Empty values are quoted so that key="" reads back as an empty value. A value starting with a
    // quote is quoted so tokenize does not take that quote as the opening delimiter.
    bool bare = !v.empty() && v[0] != '"';
    for (char c : v)
        if (c == ' ' || c == '\t' || c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            bare = false;
    if (bare) return v;
    std::string out = "\"";
    for (char c : v) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            // Control characters other than \n, \t and \r are written raw inside the quotes, and
            // tokenize reads them back unchanged.
            default: out += c; break;
        }
    }
    return out + "\"";
}

namespace {

// Builds one record line: the kind, then " key=value" for each field added, with values quoted by
// quoteValue. Keys are written as given, without quoting.
class Line {
public:
    explicit Line(const char* kind) : text_(kind) {}
    Line& f(const char* key, const std::string& v) {
        text_ += ' ';
        text_ += key;
        text_ += '=';
        text_ += quoteValue(v);
        return *this;
    }
    // Only when the value is not the default.
    Line& opt(const char* key, const std::string& v, const std::string& def = "") {
        // opt leaves the key out when the value equals def. Reading back then relies on the
        // field's initial value in its struct being that same default.
        return v == def ? *this : f(key, v);
    }
    // Each record ends with its own newline, which is what parseState splits on.
    std::string str() const { return text_ + "\n"; }

private:
    std::string text_;
};

std::string num(double v) {
    char buf[64];
    // Seventeen significant digits are enough for strtod to read back exactly the same double.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace

std::string serializeState(const State& s) {
    // Matches what parseStamp expects: magic, version, then generation=.
    std::string out = std::string(STATE_MAGIC) + " " + std::to_string(STATE_FORMAT_VERSION) +
                      " generation=" + std::to_string(s.generation) + "\n";
    for (const auto& kv : s.settings) out += Line("setting").f(kv.first.c_str(), kv.second).str();
    for (const auto& a : s.arrays)
        out += Line("array")
                   .f("name", a.name)
                   .f("saa", a.saa)
                   .f("serial", a.serial)
                   .f("product", a.product)
                   .f("wwn", a.wwn)
                   .f("vendor", a.vendor)
                   .f("monitoring", a.monitoring)
                   .opt("monitoring_cont", a.monitoringCont)
                   .opt("resource", a.resourceState, "ready")
                   .opt("site", a.site)
                   .opt("reach", a.reach)
                   .str();
    for (const auto& l : s.links)
        out += Line("link").f("a", l.a).f("b", l.b).opt("down", l.down ? "1" : "0", "0").str();
    for (const auto& l : s.lds)
        out += Line("ld")
                   .f("array", l.array)
                   .f("ldn", ldnText(l.ldn))
                   .f("name", l.name)
                   .f("os", l.osType)
                   .f("capacity", l.capacity)
                   .f("pd", l.pdType)
                   .opt("attr", l.attribute)
                   .str();
    for (const auto& p : s.pairs) {
        Line line("pair");
        line.f("mv", p.mv)
            .f("rv", p.rv)
            .f("activity", activityName(p.activity))
            .f("sync", syncStateName(p.sync))
            .f("cc", copyControlName(p.copyControl))
            .f("rvacc", rvAccessName(p.rvAccess))
            .f("diff", std::to_string(p.diff))
            .opt("unit", std::to_string(p.diffUnit), "0")
            .f("pit", pitText(p.pointInTime))
            .opt("atg", p.atg)
            .opt("slot", std::to_string(p.slot), "-1")
            .opt("ptype", p.pairType);
        // rate is written only when not negative and since only when not zero; otherwise the
        // reader leaves both at their initial values.
        if (p.rate >= 0) line.f("rate", num(p.rate));
        if (p.since != 0) line.f("since", num(p.since));
        // The inverse of the reader's mapping: an MV-only pair says the RV record is gone.
        if (p.records != PairRecords::Both)
            line.f("gone", p.records == PairRecords::MvOnly ? "rv" : "mv");
        // rv_ keys are written only for pairs with both records and a stored RV side. Each key
        // appears only where it differs from the MV value, matching the reader's merge from the MV
        // side.
        if (p.records == PairRecords::Both && p.rvSide) {
            const PairSide& v = *p.rvSide;
            line.opt("rv_activity", activityName(v.activity), activityName(p.activity))
                .opt("rv_sync", syncStateName(v.sync), syncStateName(p.sync))
                .opt("rv_cc", copyControlName(v.copyControl), copyControlName(p.copyControl))
                .opt("rv_rvacc", rvAccessName(v.rvAccess), rvAccessName(p.rvAccess))
                .opt("rv_diff", std::to_string(v.diff), std::to_string(p.diff))
                .opt("rv_unit", std::to_string(v.diffUnit), std::to_string(p.diffUnit))
                .opt("rv_pit", pitText(v.pointInTime), pitText(p.pointInTime));
        }
        out += line.str();
    }
    for (const auto& g : s.atgs)
        out += Line("atg")
                   .f("name", g.name)
                   .f("array", g.array)
                   .f("link", g.linkArray)
                   .f("mode", atgCopyModeName(g.copyMode))
                   .f("state", atgStateName(g.state))
                   .opt("dist_state", g.distState ? atgStateName(*g.distState) : "")
                   .opt("jbv_mv", g.jbvMv)
                   .opt("jbuf_mv", g.jbufMv)
                   .opt("jbv_rv", g.jbvRv)
                   .opt("jbuf_rv", g.jbufRv)
                   .str();
    for (const auto& l : s.ldsets) {
        Line line("ldset");
        line.f("array", l.array)
            .f("platform", l.platform)
            .f("name", l.name)
            .f("type", l.iscsi ? "iscsi" : "fc")
            .opt("mode", l.multiTarget ? "multi" : "single", "single")
            .opt("target", l.target);
        // Repeated path and lun keys are read back by appending handlers, so their order is kept.
        for (const auto& p : l.paths) line.f("path", p);
        for (const auto& e : l.luns) line.f("lun", ldnText(e.lun) + ":" + ldnText(e.ldn));
        out += line.str();
    }
    for (const auto& d : s.directors)
        out += Line("director")
                   .f("array", d.array)
                   .f("no", d.no)
                   .f("type", d.type)
                   .f("state", d.state)
                   .str();
    for (const auto& p : s.ports)
        out += Line("port")
                   .f("array", p.array)
                   .f("director", p.director)
                   .f("no", p.no)
                   .f("type", p.type)
                   .f("wwpn", p.wwpn)
                   .opt("name", p.name)
                   .str();
    for (const auto& f : s.toolFaults) {
        Line line("fault");
        line.f("tool", f.tool);
        for (const auto& a : f.args) line.f("arg", a);
        // Any mode not matched here is written as "output".
        line.f("mode", f.mode == ToolFault::Mode::Fail        ? "fail"
                       : f.mode == ToolFault::Mode::NoSuccess ? "nosuccess"
                       : f.mode == ToolFault::Mode::Hang      ? "hang"
                                                              : "output");
        // exit is always written, so on reading back the reader's zero default for output mode
        // never replaces the saved status.
        line.f("exit", std::to_string(f.exitStatus))
            .opt("text", f.text)
            .opt("count", std::to_string(f.count), "-1")
            .opt("after", std::to_string(f.after), "0");
        out += line.str();
    }
    // Only "after" is written, never its older name "skip".
    for (const auto& f : s.libFaults)
        out += Line("libfault")
                   .f("call", f.call)
                   .opt("name", f.name)
                   .opt("role", f.role)
                   .f("ret", std::to_string(f.ret))
                   .f("code", std::to_string(f.code))
                   .opt("subcode", std::to_string(f.subcode), "0")
                   .opt("count", std::to_string(f.count), "-1")
                   .opt("after", std::to_string(f.after), "0")
                   .str();
    return out;
}

}  // namespace veksim
