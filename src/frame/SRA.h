// Process entry of the adapter: one request from the command line to the
// exit code. Also the five adapter-information commands and the error table
// that two of them publish.
#pragma once

#include <string>
#include <vector>

int sraMain(int argc, char** argv);

// ---- Certification hook ----------------------------------------------------
// A program that, when present and trusted, takes over the whole run.
extern const char* const CERT_HOOK_PATH;

enum class CertHookState {
    Absent,     // no program at the path: the run goes on
    Trusted,    // a regular file (not a symbolic link) owned by root or this user,
                // writable by neither group nor others, in a folder protected the
                // same way
    Untrusted,  // present but not trusted: the run ends with 1
};
CertHookState checkCertHook(const std::string& path, std::string& reason);
// Tries the hook at path with the run's two arguments. Returns true when the
// hook decided the run, with exitCode set: the hook's exit status (its output
// passed through to standard output), or 1 when it is untrusted or cannot be
// started (one line on standard error).
bool tryCertHook(const std::string& path, const std::string& requestFile,
                 const std::string& traceDir, int& exitCode);

// ---- Start-up and end of the run -------------------------------------------
int initLog(const std::string& traceDir);
int initSystem();
int initGlobalVar();
// Reads the request file and parses it into the request document.
int loadStdInInputToXml(const std::string& requestFile);
// The adapter's own file that a response at outputFile would remove or
// replace (oem.xml of the current folder, the request, a trace file, a
// temporary, a work, lock or export file of the trace folder), compared as
// files, not as texts; "" when none.
std::string ownFileAtOutput(const std::string& outputFile, const std::string& requestFile,
                            const std::string& traceDir);
void printProgramInfo(const std::string& shownName);
int termSystem();
int termGlobalVar();
// Selects the handler for the command name and runs it; refused names
// return 1 without recording a code.
int dispatchCommand(const std::string& name);
// True when the dispatch table holds a handler for the name with the swap
// switch in the given state (a name without one is refused like an unknown
// name).
bool hasCommandHandler(const std::string& name, bool dpsOn);

// ---- Information commands ----------------------------------------------------
int queryInfoMain();
int queryCapabilitiesMain();
int queryConnectionParametersMain();
int queryErrorDefinitionsMain();
int queryStringsMain();

// ---- Error table -------------------------------------------------------------
struct ErrorDefinition {
    int code;
    const char* description;
    const char* fixHint;
};
inline constexpr int ERROR_TABLE_ROWS = 18;
// The same codes in the same order in both languages (UTF-8 texts).
const std::vector<ErrorDefinition>& englishErrorTable();
const std::vector<ErrorDefinition>& japaneseErrorTable();
// Codes from 1000 to 1999 are warnings; all others are errors.
bool isWarningCode(int code);
// The swap-failover rows, published only when the switch is on.
bool isSwapOnlyCode(int code);
