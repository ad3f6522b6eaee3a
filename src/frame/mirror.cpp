// The replication-control library: loaded once by name, its four functions
// looked up by name into one table that tests may replace.
#include "frame/mirror.h"

#include <cstring>

#include "frame/log.h"
#include "frame/stdafx.h"
#include "platform/dynlib.h"

namespace {

// Shared by loadMirrorApi, mirrorApi and setMirrorApi. attempted makes the library load only once,
// and ok records whether that load succeeded. loaded is assigned only after all four lookups
// succeed, so it holds either every function or none.
struct MirrorState {
    platform::DynamicLibrary library;
    MirrorApi loaded;       // the library's functions, all or none
    MirrorApi replacement;  // a test's table
    bool replaced = false;
    bool attempted = false;
    bool ok = false;
};

// A function-local static is built on the first call, so the library handle it owns stays open
// until the program exits.
MirrorState& state() {
    static MirrorState s;
    return s;
}

// A table with all four members null is the signal that setMirrorApi treats as "restore the loaded
// library".
bool isEmpty(const MirrorApi& api) {
    return api.set_options == nullptr && api.queryEx == nullptr && api.sense == nullptr &&
           api.atgsense == nullptr;
}

// The symbol's address is cast to the member's function-pointer type. A missing name is traced
// together with the library's error text.
template <typename Fn>
bool lookUp(platform::DynamicLibrary& lib, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(lib.symbol(name));
    if (fn == nullptr) {
        SRA_TRACE("library %s has no function %s: %s", mirror::LIBRARY_NAME, name,
                  lib.error().c_str());
        return false;
    }
    return true;
}

}  // namespace

bool loadMirrorApi() {
    MirrorState& s = state();
    // A repeat call returns the cached outcome, a failure included, without opening the library
    // again. Only an empty table passed to setMirrorApi clears attempted after a failed load.
    if (s.attempted) return s.ok;
    s.attempted = true;
    if (!s.library.open(mirror::LIBRARY_NAME)) {
        SRA_TRACE("library %s cannot be loaded: %s", mirror::LIBRARY_NAME,
                  s.library.error().c_str());
        return false;
    }
    MirrorApi api;
    // The lookups fill a local table, so s.loaded keeps its null members when any name is missing.
    // The || chain stops at the first missing name.
    if (!lookUp(s.library, mirror::SYM_SET_OPTIONS, api.set_options) ||
        !lookUp(s.library, mirror::SYM_QUERY_EX, api.queryEx) ||
        !lookUp(s.library, mirror::SYM_SENSE, api.sense) ||
        !lookUp(s.library, mirror::SYM_ATGSENSE, api.atgsense)) {
        return false;
    }
    s.loaded = api;
    s.ok = true;
    return true;
}

const MirrorApi& mirrorApi() {
    MirrorState& s = state();
    // A test's table wins, and the library is then never loaded.
    if (s.replaced) return s.replacement;
    // The result is ignored. After a failed load s.loaded still has its default null members,
    // which callers must check.
    loadMirrorApi();
    return s.loaded;
}

void setMirrorApi(const MirrorApi& api) {
    MirrorState& s = state();
    if (isEmpty(api)) {
        s.replaced = false;
        s.replacement = MirrorApi{};
        // A failed load may be tried again (the library may have appeared).
        if (!s.ok) s.attempted = false;
        return;
    }
    // Any table that is not fully null replaces the whole table, even one with some null members.
    s.replacement = api;
    s.replaced = true;
}

int initVekrcOptions() {
    FuncTrace t("initVekrcOptions");
    mirror::RcOptionsInfo options;
    // The whole buffer is zeroed first, so only the option word and the option byte carry values.
    std::memset(options.bytes, 0, sizeof options.bytes);
    mirror::putU32(options.bytes + mirror::RcOptionsInfo::OFF_OPTION_WORD,
                   mirror::RcOptionsInfo::OPTION_WORD);
    options.bytes[mirror::RcOptionsInfo::OFF_OPTION_BYTE] = mirror::RcOptionsInfo::OPTION_BYTE;

    const MirrorApi& api = mirrorApi();
    // When set_options is null (the library did not load), ret is -1 and the call takes the error
    // road.
    const int ret = api.set_options != nullptr ? api.set_options(&options) : -1;
    if (ret != 0) {
        SRA_TRACE("Vekrc_set_options() Error return");
        SRA_TRACE("initVekrcOptions() error end (ret=%d)", ret);
        // This road has already traced its own end line with ret. ownEnd keeps the destructor from
        // adding a second one.
        return t.ownEnd(1);
    }
    return t.ok();
}
