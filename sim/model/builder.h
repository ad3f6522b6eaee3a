// Writing scenario states from code (tests, benchmarks): short calls with
// the usual defaults. Large discovery scenarios: model/hosts_generate.h.
#pragma once

#include "model/state.h"

#include <string>

namespace veksim {

// 56 upper-case hexadecimal digits, distinct for each n.
std::string makeSaa(int n);
// 16 hexadecimal digits, distinct for each n.
std::string makeWwpn(int n);

// References returned by the adders stay valid until the next addition of
// the same kind.
class ScenarioBuilder {
public:
    ScenarioBuilder& setting(const std::string& key, const std::string& value);
    // An array with generated identity (SAA, serial, WWN) listed at the site.
    Array& array(const std::string& name, const std::string& site);
    ScenarioBuilder& link(const std::string& a, const std::string& b);
    LogicalDisk& ld(const std::string& array, uint32_t ldn, const std::string& name,
                    const std::string& capacity = "10.0 GB");
    // A replicating, synchronised pair with a read-only RV.
    Pair& pair(const std::string& mv, const std::string& rv, const std::string& atg = "");
    AtGroup& atg(const std::string& name, const std::string& array, const std::string& linkArray);
    LdSet& ldset(const std::string& array, const std::string& platform, const std::string& name,
                 bool iscsi);
    Director& director(const std::string& array, const std::string& no);
    Port& port(const std::string& array, const std::string& director, const std::string& no,
               const std::string& wwpn, const std::string& type = "host");

    State& state() { return state_; }
    // Checks the state and writes it under the lock.
    bool save(const std::string& path, std::string& error);

private:
    State state_;
};

}  // namespace veksim
