// The replication-control library as the adapter reaches it: one table of the
// four functions, filled by loading the library by name, or replaced by a
// test with an in-process fake.
#pragma once

#include "mirror_api.h"

struct MirrorApi {
    Vekrc_set_options_fn set_options = nullptr;
    Vekrc_queryEx_fn queryEx = nullptr;
    Vekrc_sense_fn sense = nullptr;
    Vekrc_atgsense_fn atgsense = nullptr;
};

// The table in use; loads the library on first use. nullptr members when the
// library could not be loaded.
const MirrorApi& mirrorApi();
// Loads the library (once); false when it or one of the functions is missing.
bool loadMirrorApi();
// Replaces the table (tests); a table whose members are all null restores the
// loaded library (and lets a failed load be tried again).
void setMirrorApi(const MirrorApi& api);

// Hands the library its options at start-up: 0 or 1.
int initVekrcOptions();
