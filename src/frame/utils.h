// XML path access to the three documents, the tool runner, the run's error
// code and the text functions used by every tool-output parser.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "frame/xmlparser.h"

// ---- XML paths --------------------------------------------------------------
std::string getXmlValue(const std::string& path);     // request document
std::string getConfigValue(const std::string& path);  // configuration document
// True when the request document holds the element of the path (a last
// attribute step left out): a list position that stands, whatever its value.
bool hasRequestElement(const std::string& path);
[[nodiscard]] int setXmlValue(const std::string& path, const std::string& text);  // response
[[nodiscard]] int setXmlValue(const std::string& path, int value);
[[nodiscard]] int setXMLNodeValue(CXmlNodeWrapper start, const std::string& path,
                                  const std::string& text);
// Fills exactly the integer placeholders of the template: one when j == -1,
// two when both are >= 0; anything else is refused with "".
std::string getXMLPath(const std::string& tmpl, int i, int j = -1);

// ---- Run error code -------------------------------------------------------
extern int g_errorCode;
void setErrorCode(int code);
int isErrorCodeSet();

// ---- Tool runner ------------------------------------------------------------
// A tool command: the argument vector that is run, and the command line as it
// is shown in the trace. Built from a template whose words are split at
// blanks; each "%s" placeholder (quoted in the template or not) is replaced by
// one value and the word stays one argument, even when the value is empty or
// holds blanks. "%%" stands for a percent sign. Blanks between double quotes
// of the template stay inside the word; the quotes themselves are dropped from
// the argument and kept in the display text.
struct ToolCommand {
    std::vector<std::string> argv;
    std::string display;  // for a refused command: the template alone
    bool valid = false;   // false: refused (unsafe value, placeholder count), nothing may run
    std::string error;    // why it was refused
};
ToolCommand makeCommand(const std::string& tmpl, const std::vector<std::string>& values = {});
// A value holding a double quote, a NUL or a control character (below 0x20,
// or 0x7f) is refused. makeCommand also refuses a value that begins an
// argument with '-', which the tool would read as an option.
bool isSafeCommandValue(const std::string& value);

// The seam through which every tool runs. Returns 0 when the program started
// (status then holds its exit status), else -1 with err set to errno.
struct ToolRunResult {
    int started = -1;  // 0: ran; -1: could not be started
    int status = 0;    // exit status (128 + signal when killed)
    int err = 0;       // errno of a failure
    std::string output;
    bool outputCut = false;  // more than MAX_TOOL_OUTPUT bytes: the tool was stopped
};
using ToolRunner = std::function<ToolRunResult(const std::vector<std::string>& argv)>;
void setToolRunner(ToolRunner runner);  // empty: back to the real processes
ToolRunResult runTool(const std::vector<std::string>& argv);

// Runs the command, captures standard output and standard error together into
// out (on every path; a CR before a LF is dropped), and returns 0 only for exit
// status 0. A refused command runs nothing and returns 1; so does a tool whose
// output passed MAX_TOOL_OUTPUT bytes (it is stopped, out holds the first ones).
[[nodiscard]] int _System(const ToolCommand& cmd, std::string& out, const char* srcFile,
                          int srcLine);
#define SYSTEM(cmd, out) _System((cmd), (out), __FILE__, __LINE__)

// ---- Trace text and the work folder ----------------------------------------
// A value from the request as it is written into a trace line: CR, LF and
// the other control characters escaped (as \r, \n, \xNN), so that no
// request text can end a trace line or forge another.
std::string traceText(const std::string& value);

// The trace folder, in which the work files lie; joinPath(getLogDir(), name)
// names a work file.
std::string getLogDir();
