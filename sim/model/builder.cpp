/*
 * Builds a State in memory through chained adder calls and writes it with saveState. Each adder
 * fills one record with fixed defaults and appends it to the matching list. It then returns a
 * reference to the stored element, so callers can adjust fields before the next addition of the
 * same kind. Arrays take their identity from their position: the n-th array gets an SAA, serial
 * and WWN derived from n.
 */
#include "model/builder.h"

#include "model/store.h"

#include <cstdio>

namespace veksim {

// Builds 56 digits: 38 fixed digits followed by n as 18 upper-case hex digits. For n = 1 the
// result ends in 000000000000000001.
std::string makeSaa(int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%018X", unsigned(n));
    return "0200000000000000000000"
           "5E00532C3D4E5F60" +
           std::string(buf);
}

// Builds 16 digits: a fixed four-digit prefix, then n as 12 upper-case hex digits.
std::string makeWwpn(int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2100%012X", unsigned(n));
    return buf;
}

ScenarioBuilder& ScenarioBuilder::setting(const std::string& key, const std::string& value) {
    state_.settings[key] = value;
    return *this;
}

Array& ScenarioBuilder::array(const std::string& name, const std::string& site) {
    // n is one-based, so the first array gets makeSaa(1). The serial carries only n % 100 in its
    // last two digits, while the WWN carries n in four hex digits.
    int n = int(state_.arrays.size()) + 1;
    Array a;
    a.name = name;
    a.saa = makeSaa(n);
    char buf[32];
    std::snprintf(buf, sizeof buf, "00000001234567%02d", n % 100);
    a.serial = buf;
    a.product = "E100";
    std::snprintf(buf, sizeof buf, "2000005E0053%04X", unsigned(n));
    a.wwn = buf;
    a.vendor = "VEKSTOR";
    a.site = site;
    state_.arrays.push_back(a);
    return state_.arrays.back();
}

ScenarioBuilder& ScenarioBuilder::link(const std::string& a, const std::string& b) {
    state_.links.push_back({a, b, false});
    return *this;
}

LogicalDisk& ScenarioBuilder::ld(const std::string& array, uint32_t ldn, const std::string& name,
                                 const std::string& capacity) {
    LogicalDisk l;
    l.array = array;
    l.ldn = ldn;
    l.name = name;
    l.capacity = capacity;
    state_.lds.push_back(l);
    return state_.lds.back();
}

Pair& ScenarioBuilder::pair(const std::string& mv, const std::string& rv, const std::string& atg) {
    Pair p;
    p.mv = mv;
    p.rv = rv;
    p.atg = atg;
    // Every new pair gets the same set point in time; its other fields keep the State defaults.
    p.pointInTime = {true, 2024, 5, 1, 10, 20, 30};
    state_.pairs.push_back(p);
    return state_.pairs.back();
}

AtGroup& ScenarioBuilder::atg(const std::string& name, const std::string& array,
                              const std::string& linkArray) {
    AtGroup g;
    g.name = name;
    g.array = array;
    g.linkArray = linkArray;
    state_.atgs.push_back(g);
    return state_.atgs.back();
}

LdSet& ScenarioBuilder::ldset(const std::string& array, const std::string& platform,
                              const std::string& name, bool iscsi) {
    LdSet l;
    l.array = array;
    l.platform = platform;
    l.name = name;
    l.iscsi = iscsi;
    state_.ldsets.push_back(l);
    return state_.ldsets.back();
}

Director& ScenarioBuilder::director(const std::string& array, const std::string& no) {
    Director d;
    d.array = array;
    d.no = no;
    state_.directors.push_back(d);
    return state_.directors.back();
}

Port& ScenarioBuilder::port(const std::string& array, const std::string& director,
                            const std::string& no, const std::string& wwpn,
                            const std::string& type) {
    Port p;
    p.array = array;
    p.director = director;
    p.no = no;
    p.wwpn = wwpn;
    p.type = type;
    state_.ports.push_back(p);
    return state_.ports.back();
}

bool ScenarioBuilder::save(const std::string& path, std::string& error) {
    return saveState(path, state_, error);
}

}  // namespace veksim
