// Common declarations shared by every component of the adapter: version
// texts, the run's error codes and command modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The adapter's own version, reported by "-ver", the banner and the trace.
inline constexpr const char* SRA_VERSION = "8.1.1";
inline constexpr const char* SRA_BUILD_DATE = __DATE__;
inline constexpr const char* SRA_BUILD_TIME = __TIME__;

// Error codes of the run; the first one recorded is reported.
enum SraErrorCode : int {
    ERR_NO_ACCESSIBLE_ARRAY = 1001,  // warning
    ERR_INTERNAL = 2000,
    ERR_CONFIG = 2001,
    ERR_NOT_ADMIN = 2002,
    ERR_SVR_VERSION = 2003,
    ERR_RC_VERSION = 2004,
    ERR_REQUEST = 2005,
    ERR_NO_USABLE_LD = 2006,
    ERR_SYSTEM = 2007,
    ERR_VEKVIEW = 2008,
    ERR_VEKRC = 2009,
    ERR_PAIRINFO = 2010,
    ERR_REVERSE = 2011,
    ERR_ATG_INCOMPLETE = 2012,
    ERR_NO_TEST = 2013,
    ERR_SWAP = 2014,
    ERR_UNSUPPORTED_CONFIG = 2015,
    ERR_LOCALE = 101,
};

// One numbering of command types, passed to handlers and storage functions.
enum CommandMode : int {
    MODE_TEST_FAILOVER_START = 1,
    MODE_TEST_FAILOVER_STOP = 2,
    MODE_FAILOVER = 3,
    MODE_RESTORE_REPLICATION = 4,
    MODE_PREPARE_RESTORE_REPLICATION = 5,
    MODE_REVERSE_REPLICATION = 6,
    MODE_PREPARE_REVERSE_REPLICATION = 7,
    MODE_SYNC_ONCE = 8,
    MODE_QUERY_SYNC_STATUS = 9,
};

// Observable limits kept on purpose.
inline constexpr int MAX_REQUEST_DEVICES = 8192;
inline constexpr std::size_t MAX_VERSION_TEXT = 15;

// Bounds of what one run reads, captures and writes.
inline constexpr std::size_t MAX_TRACE_LINE = 65536;  // one trace line, its cut marker included
inline constexpr std::size_t MAX_INPUT_FILE = 64u * 1024 * 1024;    // the request and oem.xml
inline constexpr std::size_t MAX_TOOL_OUTPUT = 256u * 1024 * 1024;  // captured output of one tool
inline constexpr std::size_t MAX_XML_ATTRIBUTES = 256;              // attributes of one element
