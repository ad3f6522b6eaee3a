// Process entry: argument forms, certification hook, trace, the three
// documents, the request, the start-up gates, dispatch to one command
// handler, the error response and the exit code.
#include "frame/SRA.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include <libxml/parser.h>

#include "discovery/DiscoverArrays.h"
#include "discovery/DiscoverDevices.h"
#include "failover/DPSwapFailover.h"
#include "failover/FailOver.h"
#include "failover/prepareFailover.h"
#include "frame/Commons.h"
#include "frame/log.h"
#include "frame/mirror.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "frame/xmlparser.h"
#include "maintenance/SyncOnce.h"
#include "maintenance/restoreReplication.h"
#include "maintenance/reverseReplication.h"
#include "platform/fs.h"
#include "platform/process.h"

const char* const CERT_HOOK_PATH = "/opt/CertSRA/Dravo_VER_CHK_9854";

namespace {

// Settings of the run's trace.
const int TRACE_THRESHOLD = 4;
const int TRACE_FILE_SIZE = 4194304;
const int TRACE_FILE_COUNT = 2;

// Owners of the three process-wide documents; the g_ pointers refer to them.
std::unique_ptr<CXmlDocumentWrapper> s_configHolder;
std::unique_ptr<CXmlDocumentWrapper> s_inputHolder;
std::unique_ptr<CXmlDocumentWrapper> s_outputHolder;

// Plain standard-output text of the frame, flushed at once so it keeps its
// place among the progress lines.
void printOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printOut(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

void printErr(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printErr(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

// Owned by root or by the user the adapter runs as, and writable by neither
// group nor others.
bool isProtectedEntry(const platform::FileOwnership& st) {
    const unsigned self = platform::effectiveUid();
    return (st.uid == 0 || st.uid == self) && (st.mode & 022u) == 0;
}

// Creates the folder together with every missing folder above it.
bool makeFolderPath(const std::string& folder) {
    if (platform::isDirectory(folder)) return true;
    const std::string parent = platform::dirName(folder);
    if (parent != folder && !platform::exists(parent) && !makeFolderPath(parent)) return false;
    return platform::makeDirectory(folder);
}

// ---- Dispatch table ------------------------------------------------------------
// The single place where command handlers plug in. An entry with neither
// handler nor refusal text belongs to a command that is not built yet and is
// refused like an unknown name.
enum class When { Always, DpsOn, DpsOff };

struct CommandEntry {
    const char* name;
    When when;
    int (*run)();         // handler without argument
    int (*runMode)(int);  // handler taking the command mode
    int mode;
    const char* banner;   // name shown by the banner; nullptr: no banner
    const char* refusal;  // trace line of a refused name
};

const CommandEntry COMMAND_TABLE[] = {
    {"queryInfo", When::Always, queryInfoMain, nullptr, 0, nullptr, nullptr},
    {"queryCapabilities", When::Always, queryCapabilitiesMain, nullptr, 0, nullptr, nullptr},
    {"queryConnectionParameters", When::Always, queryConnectionParametersMain, nullptr, 0, nullptr,
     nullptr},
    {"queryErrorDefinitions", When::Always, queryErrorDefinitionsMain, nullptr, 0, nullptr,
     nullptr},
    {"queryStrings", When::Always, queryStringsMain, nullptr, 0, nullptr, nullptr},
    {"discoverArrays", When::Always, discoverArraysMain, nullptr, 0, nullptr, nullptr},
    {"discoverDevices", When::Always, discoverDevicesMain, nullptr, 0, "discoverDevices", nullptr},
    // runMode: failOverMain (FailOver.h)
    {"testFailoverStart", When::Always, nullptr, failOverMain, MODE_TEST_FAILOVER_START,
     "testFailoverStart", nullptr},
    {"testFailoverStop", When::Always, nullptr, failOverMain, MODE_TEST_FAILOVER_STOP,
     "testFailoverStop", nullptr},
    // run: prepareFailoverMain (prepareFailover.h)
    {"prepareFailover", When::DpsOn, prepareFailoverMain, nullptr, 0, "prepareFailover", nullptr},
    {"prepareFailover", When::DpsOff, nullptr, nullptr, 0, nullptr,
     "Error: prepareFailover command not support"},
    // run: DPSwapFailoverMain (DPSwapFailover.h)
    {"failover", When::DpsOn, DPSwapFailoverMain, nullptr, 0, "DPSFailover", nullptr},
    // runMode: failOverMain (FailOver.h)
    {"failover", When::DpsOff, nullptr, failOverMain, MODE_FAILOVER, "failover", nullptr},
    // runMode: syncOnceMain (SyncOnce.h)
    {"syncOnce", When::Always, nullptr, syncOnceMain, MODE_SYNC_ONCE, "syncOnce", nullptr},
    {"querySyncStatus", When::Always, nullptr, syncOnceMain, MODE_QUERY_SYNC_STATUS, nullptr,
     nullptr},
    {"reverseReplication", When::Always, nullptr, reverseReplicationMain, MODE_REVERSE_REPLICATION,
     "reverseReplication", nullptr},
    {"prepareReverseReplication", When::Always, nullptr, reverseReplicationMain,
     MODE_PREPARE_REVERSE_REPLICATION, "prepareReverseReplication", nullptr},
    // runMode: restoreReplicationMain (restoreReplication.h)
    {"restoreReplication", When::Always, nullptr, restoreReplicationMain, MODE_RESTORE_REPLICATION,
     "restoreReplication", nullptr},
    {"prepareRestoreReplication", When::Always, nullptr, nullptr, 0, nullptr,
     "Error: prepareRestoreReplication command not support"},
};

// The entry for the name under the given state of the swap switch; the
// switch is read only for names whose entries depend on it.
const CommandEntry* findCommand(const std::string& name, const bool* dpsOn) {
    for (const CommandEntry& entry : COMMAND_TABLE) {
        if (name != entry.name) continue;
        if (entry.when != When::Always) {
            const bool on = dpsOn != nullptr ? *dpsOn : isDpsSwitchOn();
            if ((entry.when == When::DpsOn) != on) continue;
        }
        return &entry;
    }
    return nullptr;
}

// Set when the response could not be written: the run then ends with 1.
bool s_responseSaveFailed = false;

// The request document, made before the other two so that the request is
// known before any other start-up step can fail.
int initRequestDocument() {
    // The XML library's global state, which the documents need.
    xmlInitParser();
    s_inputHolder = std::make_unique<CXmlDocumentWrapper>();
    g_inputDoc = s_inputHolder.get();
    if (!g_inputDoc->IsValid()) {
        SRA_TRACE_AT(SRA_LOG_TRIVIA, "Error: init xml pdoc failed");
        return 1;
    }
    return 0;
}

// A response left at OutputFile by an earlier run must never pass for this
// run's answer: a regular file there goes before the configuration, the
// library or the command can fail (a device or FIFO is left alone; it is
// written in place at the end).
void removeStaleResponse() {
    const std::string outputFile =
        g_inputDoc->GetDocumentElement().FindNode("/Command/OutputFile").GetText();
    if (outputFile.empty() || !platform::entryInfo(outputFile).regular) return;
    if (platform::removeRegularFile(outputFile)) {
        SRA_TRACE("stale response file %s removed before the command",
                  traceText(outputFile).c_str());
    } else {
        SRA_TRACE("Error: stale response file %s cannot be removed", traceText(outputFile).c_str());
    }
}

// An OutputFile reached through a folder link that the kernel's
// protected-symlinks rule would not follow, or that is one of the adapter's
// own files, is refused before anything is removed: the run then answers
// nothing. 0, or 1 when refused.
int refuseUnsafeOutput(const std::string& requestFile) {
    const std::string outputFile =
        g_inputDoc->GetDocumentElement().FindNode("/Command/OutputFile").GetText();
    if (outputFile.empty()) return 0;
    // A host may have that rule off: another user's link in a shared folder
    // must not lead the response, or the removal before it, elsewhere.
    const std::string link = platform::unfollowableFolderLink(outputFile);
    if (!link.empty()) {
        SRA_TRACE(
            "Error: OutputFile %s passes the link %s, which another user owns in a sticky "
            "world-writable folder; the request is refused",
            traceText(outputFile).c_str(), traceText(link).c_str());
        setErrorCode(ERR_REQUEST);
        return 1;
    }
    const std::string own = ownFileAtOutput(outputFile, requestFile, getLogDir());
    if (own.empty()) return 0;
    SRA_TRACE("Error: OutputFile %s is the adapter's own file %s; the request is refused",
              traceText(outputFile).c_str(), traceText(own).c_str());
    setErrorCode(ERR_REQUEST);
    return 1;
}

// The request's road from the parsed documents to the handler's result.
int runRequest(const std::string& requestFile, std::string& commandName) {
    if (initRequestDocument() != 0) {
        SRA_TRACE("Error: system init failed");
        return 1;
    }
    if (loadStdInInputToXml(requestFile) != 0) return 1;
    if (refuseUnsafeOutput(requestFile) != 0) return 1;
    removeStaleResponse();
    if (initSystem() != 0) {
        SRA_TRACE("Error: system init failed");
        // A start-up that failed answers nothing: only the exit code tells.
        s_outputHolder.reset();
        g_outputDoc = nullptr;
        return 1;
    }
    if (checkUserPermit() != 0) {
        SRA_TRACE("Error, checkUserPermit() is failed");
        setErrorCode(ERR_NOT_ADMIN);
        return 1;
    }
    if (checkVersion() != 0) {
        SRA_TRACE("Error, Veksvr or Vekpk Version is not support");
        return 1;
    }
    commandName = getXmlValue("/Command/Name");
    if (commandName.empty()) {
        SRA_TRACE("Error: InputXML file CommandName is null");
        setErrorCode(ERR_REQUEST);
        return 1;
    }
    return dispatchCommand(commandName);
}

// A failed run answers with the empty response holding one Error element
// that carries the first recorded code (2000 when none was recorded).
void writeErrorResponse() {
    SRA_TRACE("dump incompleted output xml: %s", g_outputDoc->GetXML().c_str());
    setErrorCode(ERR_INTERNAL);
    if (!g_outputDoc->LoadXML(emptyResponseTemplate())) {
        SRA_TRACE_AT(SRA_LOG_TRIVIA, "Error: Output xml init failed");
    }
    // The run already ends in error: a code that cannot be written leaves the
    // bare response, and nothing more can be reported.
    (void)setXmlValue("/Response/Error/@code", g_errorCode);
}

}  // namespace

// ---- The adapter's own files -----------------------------------------------------

namespace {

// The work files of the trace folder.
const char* const kWorkFiles[] = {"atg.ini", "pattern.ini", "tmp.ini", "syncmode.ini",
                                  "prereverse.ini"};

// The trace files of the trace folder.
const char* const kTraceFiles[] = {"Veksra0.trc", "Veksra1.trc"};
static_assert(sizeof kTraceFiles / sizeof kTraceFiles[0] == TRACE_FILE_COUNT,
              "one name per trace file");

// Names of the trace folder's files that the adapter writes: the trace
// files, the atomic writes' temporaries, the pair-information exports and
// their lock, the work files and their lock files.
bool isOwnTraceFolderName(const std::string& name) {
    const auto endsWith = [&name](const std::string& end) {
        return name.size() >= end.size() &&
               name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    for (const char* trace : kTraceFiles)
        if (name == trace) return true;
    if (name.rfind(platform::TEMP_FILE_PREFIX, 0) == 0) return true;
    if (name.rfind("PairInfo_", 0) == 0 && endsWith(".csv")) return true;
    if (name == "MutexGetPairInfo.lock") return true;
    for (const char* work : kWorkFiles)
        if (name == work || name == std::string(work) + ".lock") return true;
    return false;
}

}  // namespace

std::string ownFileAtOutput(const std::string& outputFile, const std::string& requestFile,
                            const std::string& traceDir) {
    // By folder and name, so that a file not made yet counts too.
    const platform::FileId folder = platform::fileId(platform::dirName(outputFile), true);
    const std::string name = platform::baseName(outputFile);
    if (folder == platform::fileId(".", true) && name == "oem.xml") return "oem.xml";
    if (folder == platform::fileId(traceDir, true) && isOwnTraceFolderName(name))
        return platform::joinPath(traceDir, name);
    // By the file itself, whatever path names it (the entry or a link's target).
    const platform::FileId entry = platform::fileId(outputFile, false);
    const platform::FileId target = platform::fileId(outputFile, true);
    std::vector<std::string> own = {"oem.xml", requestFile};
    for (const char* trace : kTraceFiles) own.push_back(platform::joinPath(traceDir, trace));
    for (const char* work : kWorkFiles) own.push_back(platform::joinPath(traceDir, work));
    for (const std::string& path : own) {
        const platform::FileId file = platform::fileId(path, true);
        if (file == entry || file == target) return path;
    }
    return "";
}

// ---- Certification hook ----------------------------------------------------------

CertHookState checkCertHook(const std::string& path, std::string& reason) {
    reason.clear();
    const platform::FileOwnership file = platform::fileOwnership(path);
    if (!file.exists) return CertHookState::Absent;
    // A link would make the folder test look at the link's folder, not the
    // program's: only the program file itself is trusted.
    if (file.symlink) {
        reason = "a symbolic link, not the program file itself";
        return CertHookState::Untrusted;
    }
    if (!file.regular) {
        reason = "not a regular file";
        return CertHookState::Untrusted;
    }
    if (!isProtectedEntry(file)) {
        reason = "owned by another user or writable by group or others";
        return CertHookState::Untrusted;
    }
    const platform::FileOwnership folder = platform::fileOwnership(platform::dirName(path));
    if (!folder.exists || !folder.directory || !isProtectedEntry(folder)) {
        reason = "its folder is owned by another user or writable by group or others";
        return CertHookState::Untrusted;
    }
    return CertHookState::Trusted;
}

bool tryCertHook(const std::string& path, const std::string& requestFile,
                 const std::string& traceDir, int& exitCode) {
    std::string reason;
    switch (checkCertHook(path, reason)) {
        case CertHookState::Absent: return false;
        case CertHookState::Untrusted:
            printErr("certification hook %s refused: %s\n", path.c_str(), reason.c_str());
            exitCode = 1;
            return true;
        case CertHookState::Trusted: break;
    }
    const platform::ProcessResult hook = platform::runProcess({path, requestFile, traceDir});
    if (!hook.output.empty()) {
        std::fwrite(hook.output.data(), 1, hook.output.size(), stdout);
        std::fflush(stdout);
    }
    if (!hook.started) {
        printErr("certification hook %s could not be started: %s\n", path.c_str(),
                 std::strerror(hook.err));
        exitCode = 1;
        return true;
    }
    exitCode = hook.status < 0 ? 1 : hook.status;
    return true;
}

// ---- Start-up ----------------------------------------------------------------------

int initLog(const std::string& traceDir) {
    // Checked before any folder is created, so a refused path leaves nothing.
    if (!CLog::pathFits(traceDir)) {
        printOut("g_log.log_init() failed.\n");
        return LOG_E_PATH;
    }
    if (!platform::exists(traceDir)) {
        printOut(" _taccess() return %d", -1);
        if (!makeFolderPath(traceDir)) {
            printOut(" System(%s) failed", traceDir.c_str());
            setErrorCode(ERR_SYSTEM);
            return 1;
        }
    }
    const int ret = g_log.log_init(TRACE_THRESHOLD, TRACE_FILE_SIZE, TRACE_FILE_COUNT, traceDir);
    if (ret != LOG_OK) {
        printOut("g_log.log_init() failed.\n");
        return ret;
    }
    return 0;
}

int initGlobalVar() {
    s_configHolder = std::make_unique<CXmlDocumentWrapper>();
    g_configDoc = s_configHolder.get();
    if (!g_configDoc->IsValid()) {
        SRA_TRACE_AT(SRA_LOG_TRIVIA, "Error: init config pdoc failed");
        return 1;
    }
    if (!g_configDoc->Load("oem.xml")) {
        SRA_TRACE_AT(SRA_LOG_TRIVIA, "Error: Load oem.xml file failed");
        return 1;
    }
    // The request document may be made and loaded already (see runRequest).
    if (s_inputHolder == nullptr) {
        s_inputHolder = std::make_unique<CXmlDocumentWrapper>();
        g_inputDoc = s_inputHolder.get();
        if (!g_inputDoc->IsValid()) {
            SRA_TRACE_AT(SRA_LOG_TRIVIA, "Error: init xml pdoc failed");
            return 1;
        }
    }
    s_outputHolder = std::make_unique<CXmlDocumentWrapper>();
    g_outputDoc = s_outputHolder.get();
    if (!g_outputDoc->IsValid()) {
        SRA_TRACE_AT(SRA_LOG_TRIVIA, "Error: load xml pout failed");
        return 1;
    }
    if (!g_outputDoc->LoadXML(emptyResponseTemplate())) {
        SRA_TRACE_AT(SRA_LOG_TRIVIA, "Error: Output xml init failed");
        return 1;
    }
    return 0;
}

int initSystem() {
    // The XML library's global state, which the documents need.
    xmlInitParser();
    if (initGlobalVar() != 0) return 1;
    if (initVekrcOptions() != 0) return 1;
    return 0;
}

int loadStdInInputToXml(const std::string& requestFile) {
    std::string text;
    // Only a regular file, and a bounded one: a FIFO or a device never holds
    // the run, and the whole request must fit in memory.
    const platform::ReadRefusal read = platform::readRegularFile(requestFile, text, MAX_INPUT_FILE);
    if (read == platform::ReadRefusal::NotRegular) {
        SRA_TRACE("request file %s is not a regular file", traceText(requestFile).c_str());
    } else if (read == platform::ReadRefusal::TooLarge) {
        SRA_TRACE("request file %s is larger than %zu bytes", traceText(requestFile).c_str(),
                  MAX_INPUT_FILE);
    }
    if (read != platform::ReadRefusal::None) {
        SRA_TRACE("Error: freopen failed");
        setErrorCode(ERR_SYSTEM);
        return 1;
    }
    if (g_inputDoc == nullptr || !g_inputDoc->LoadXML(text)) {
        SRA_TRACE_AT(SRA_LOG_TRIVIA, "Error: load xml failed");
        setErrorCode(ERR_REQUEST);
        return 1;
    }
    return 0;
}

void printProgramInfo(const std::string& shownName) {
    SRA_CONSOLE("Dravo_Storage_Replication_Adapter/ Version %s; build: %s %s", SRA_VERSION,
                SRA_BUILD_DATE, SRA_BUILD_TIME);
    SRA_CONSOLE("Receving \"%s\" command from SRM", shownName.c_str());
}

bool hasCommandHandler(const std::string& name, bool dpsOn) {
    const CommandEntry* entry = findCommand(name, &dpsOn);
    return entry != nullptr && (entry->run != nullptr || entry->runMode != nullptr);
}

int dispatchCommand(const std::string& name) {
    const CommandEntry* entry = findCommand(name, nullptr);
    if (entry != nullptr && entry->refusal != nullptr) {
        SRA_TRACE("%s", entry->refusal);
        return 1;
    }
    if (entry == nullptr || (entry->run == nullptr && entry->runMode == nullptr)) {
        SRA_TRACE("Error: unknown command found: %s", traceText(name).c_str());
        return 1;
    }
    if (entry->banner != nullptr) printProgramInfo(entry->banner);
    if (entry->run != nullptr) return entry->run();
    return entry->runMode(entry->mode);
}

// ---- End of the run ------------------------------------------------------------------

int termGlobalVar() {
    if (g_outputDoc != nullptr) {
        const std::string outputFile = getXmlValue("/Command/OutputFile");
        if (outputFile.empty()) {
            SRA_TRACE("Error: InputXML file Command OutputFileName is null");
            setErrorCode(ERR_REQUEST);
            return 1;
        }
        SRA_TRACE("output xml : \n%s", g_outputDoc->GetXML().c_str());
        if (!g_outputDoc->Save(outputFile)) {
            SRA_TRACE("Error: Output File(%s) save failed", traceText(outputFile).c_str());
            s_responseSaveFailed = true;
            return 1;
        }
        s_outputHolder.reset();
        g_outputDoc = nullptr;
    }
    if (g_inputDoc != nullptr) {
        s_inputHolder.reset();
        g_inputDoc = nullptr;
    }
    return 0;
}

int termSystem() {
    if (termGlobalVar() != 0) {
        SRA_TRACE("termGlobalVar error return.");
        return 1;
    }
    // The XML library may only be cleaned up once no document is left.
    s_configHolder.reset();
    g_configDoc = nullptr;
    xmlCleanupParser();
    return 0;
}

static int runSra(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "-ver") == 0) {
        printOut("Veksra   Version %s", SRA_VERSION);
        return 0;
    }
    if (argc != 3) {
        printOut("cmd line parameters error");
        return 1;
    }
    const std::string requestFile = argv[1];
    const std::string traceDir = argv[2];

    int hookExit = 0;
    if (tryCertHook(CERT_HOOK_PATH, requestFile, traceDir, hookExit)) return hookExit;

    const int logRet = initLog(traceDir);
    if (logRet != 0) {
        printOut("Veksra log init failed, ret = %d\n", logRet);
        return 1;
    }

    std::string commandName;
    const int result = runRequest(requestFile, commandName);

    if (result != 0 && g_outputDoc != nullptr) writeErrorResponse();
    termSystem();
    // A response that could not be written is a failed run: the orchestrator
    // must not take the exit code for an answer it never got.
    int exitCode = result;
    if (s_responseSaveFailed) exitCode = 1;
    const std::string shownName = traceText(commandName);
    if (exitCode == 0) {
        SRA_TRACE("=================== main(%s) normal end ===================", shownName.c_str());
    } else {
        SRA_TRACE("=================== main(%s) error end ===================", shownName.c_str());
    }
    return exitCode;
}

// An exception that escaped the command ends the run as a failure that is
// answered (2007 in the error response) and exits 1, never as an abort.
static int endAfterException(const char* what) {
    try {
        SRA_TRACE("Error: the run was ended by an exception: %s", what);
        setErrorCode(ERR_SYSTEM);
        if (g_outputDoc != nullptr) writeErrorResponse();
        (void)termSystem();
    } catch (...) {
        // Nothing more can be reported; the exit code still says the run failed.
    }
    return 1;
}

int sraMain(int argc, char** argv) {
    try {
        return runSra(argc, argv);
    } catch (const std::exception& e) {
        return endAfterException(e.what());
    } catch (...) {
        return endAfterException("not a standard exception");
    }
}
