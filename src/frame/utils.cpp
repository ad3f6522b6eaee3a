// The tool runner, the run's error code and the text functions shared by the
// tool-output parsers. The XML path functions live in utils_xml.cpp.
#include "frame/utils.h"

#include <utility>

#include "frame/log.h"
#include "frame/stdafx.h"
#include "platform/process.h"

// ---- Run error code -------------------------------------------------------

int g_errorCode = 0;

// The first code recorded wins, and later calls only trace. For example, setErrorCode(2005)
// followed by setErrorCode(2009) leaves 2005. A code of 0 stored while unset leaves the slot free
// for the next code.
void setErrorCode(int code) {
    if (g_errorCode == 0) {
        g_errorCode = code;
        return;
    }
    SRA_TRACE("setErrorCode() : set error code repeat: %d", code);
}

int isErrorCodeSet() { return g_errorCode != 0 ? 1 : 0; }

// ---- Command lines ------------------------------------------------------------

bool isSafeCommandValue(const std::string& value) {
    // Bytes are read as unsigned char, so bytes from 0x80 up pass the check. NUL, being below
    // 0x20, is refused.
    for (unsigned char c : value) {
        if (c == '"' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

namespace {

// An empty value is never option-like.
bool isOptionLike(const std::string& value) { return !value.empty() && value[0] == '-'; }

// The display holds only the template, so a refused value never reaches the trace.
ToolCommand refused(const std::string& tmpl, std::string why) {
    ToolCommand cmd;
    cmd.valid = false;
    cmd.display = tmpl;  // the template only: a refused value never reaches the trace
    cmd.error = std::move(why);
    return cmd;
}

}  // namespace

// Every value is checked before the template is scanned, so one bad value refuses the command
// regardless of where its placeholder sits.
ToolCommand makeCommand(const std::string& tmpl, const std::vector<std::string>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!isSafeCommandValue(values[i])) {
            return refused(tmpl, "value " + std::to_string(i + 1) +
                                     " holds a double quote or a control character");
        }
    }

    ToolCommand cmd;
    std::size_t next = 0;   // next value to substitute
    bool inWord = false;    // an argument is being built
    bool inQuotes = false;  // between double quotes of the template
    std::string arg;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        const char c = tmpl[i];
        // Only blanks outside quotes end a word. Because inWord is false after a blank, a run of
        // blanks adds no empty arguments.
        if (c == ' ' && !inQuotes) {
            if (inWord) cmd.argv.push_back(std::move(arg));
            arg.clear();
            inWord = false;
            cmd.display += c;
            continue;
        }
        // inWord is set before the quote test, so a quoted empty pair "" still produces one empty
        // argument.
        inWord = true;
        if (c == '"') {
            inQuotes = !inQuotes;
            cmd.display += c;
            continue;
        }
        if (c != '%') {
            arg += c;
            cmd.display += c;
            continue;
        }
        // A lone '%' at the end of the template gets kind '\0' and is refused by the last branch.
        const char kind = i + 1 < tmpl.size() ? tmpl[i + 1] : '\0';
        if (kind == '%') {
            arg += '%';
            cmd.display += '%';
            ++i;
        } else if (kind == 's') {
            if (next >= values.size()) {
                return refused(tmpl, "the command template has more placeholders than the " +
                                         std::to_string(values.size()) + " values given");
            }
            // A value that would begin an argument with '-' reads as an option.
            if (arg.empty() && isOptionLike(values[next])) {
                // The check applies only when the value would start the argument. A value after a
                // template quote counts, since quotes never enter arg. "-x%s" passes because arg
                // already holds "-x".
                return refused(tmpl, "value " + std::to_string(next + 1) +
                                         " starts with '-' and would read as an option");
            }
            // The value is appended whole. Splitting looks only at template characters, so blanks
            // inside a value never split the argument.
            arg += values[next];
            cmd.display += values[next];
            ++next;
            ++i;
        } else {
            return refused(tmpl, "the command template holds a '%' that is neither %s nor %%");
        }
    }
    if (inQuotes) return refused(tmpl, "the command template has an unbalanced double quote");
    if (inWord) cmd.argv.push_back(std::move(arg));
    // Fewer placeholders than values is refused too; the earlier check caught only the opposite
    // case.
    if (next != values.size()) {
        return refused(tmpl, "the command template has " + std::to_string(next) +
                                 " placeholders for " + std::to_string(values.size()) + " values");
    }
    // Refuses a template of only blanks, or a first argument that came out empty, such as "%s"
    // filled with "".
    if (cmd.argv.empty() || cmd.argv[0].empty()) {
        return refused(tmpl, "the command names no program");
    }
    cmd.valid = true;
    return cmd;
}

// ---- Tool runner ------------------------------------------------------------

namespace {

// An empty std::function, the initial state, means runTool starts real processes.
ToolRunner& toolRunner() {
    static ToolRunner runner;
    return runner;
}

// Lines of the captured text end with a line feed alone.
std::string dropCarriageReturns(const std::string& text) {
    // Only a CR directly before a LF is dropped; a lone CR stays. For example, "a\r\nb\r" becomes
    // "a\nb\r".
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace

void setToolRunner(ToolRunner runner) { toolRunner() = std::move(runner); }

ToolRunResult runTool(const std::vector<std::string>& argv) {
    // A test runner replaces the process start entirely, and the MAX_TOOL_OUTPUT cap is then the
    // runner's own concern.
    if (toolRunner()) return toolRunner()(argv);
    platform::ProcessResult pr = platform::runProcess(argv, MAX_TOOL_OUTPUT);
    ToolRunResult r;
    // The platform's bool is turned into the 0/-1 convention of ToolRunResult.started.
    r.started = pr.started ? 0 : -1;
    r.status = pr.status;
    r.err = pr.err;
    r.output = std::move(pr.output);
    r.outputCut = pr.outputCut;
    return r;
}

int _System(const ToolCommand& cmd, std::string& out, const char* srcFile, int srcLine) {
    // Cleared first, so each return, refusal included, leaves only this call's output in out.
    out.clear();
    if (!cmd.valid || cmd.argv.empty()) {
        SRA_TRACE("%s(%d): Command refused, nothing run: %s (%s)", srcFile, srcLine,
                  cmd.display.c_str(), cmd.error.c_str());
        return 1;
    }
    SRA_TRACE("%s(%d): Do command: %s...", srcFile, srcLine, cmd.display.c_str());

    ToolRunResult r = runTool(cmd.argv);
    out = dropCarriageReturns(r.output);

    // The cut is checked before the exit status, so a stopped tool is reported as stopped,
    // whatever status the kill left.
    if (r.started == 0 && r.outputCut) {
        // The tool was stopped: what it printed is incomplete and no answer.
        SRA_TRACE("%s(%d): Command output exceeds %zu bytes, the tool was stopped", srcFile,
                  srcLine, MAX_TOOL_OUTPUT);
        SRA_TRACE("%s(%d): Command failed return : %s...", srcFile, srcLine, out.c_str());
        return 1;
    }
    if (r.started != 0) {
        SRA_TRACE("%s(%d): Command failed return : %s...", srcFile, srcLine, out.c_str());
        SRA_TRACE("%s(%d): popen system call failed(errno=%d)", srcFile, srcLine, r.err);
        return 1;
    }
    if (r.status != 0) {
        SRA_TRACE("%s(%d): Command failed return : %s...", srcFile, srcLine, out.c_str());
        SRA_TRACE("%s(%d): pclose system call failed(cmdret=%d, errno=%d)", srcFile, srcLine,
                  r.status, r.err);
        return 1;
    }
    // Even with exit status 0, a nonzero err makes the run count as failed.
    if (r.err != 0) {
        SRA_TRACE("%s(%d): Command failed return : %s...", srcFile, srcLine, out.c_str());
        SRA_TRACE("errno = %d", r.err);
        return 1;
    }
    return 0;
}

// ---- Text functions -------------------------------------------------------

std::string traceText(const std::string& value) {
    // Each control byte other than CR and LF, and DEL, becomes \x plus two uppercase hex digits;
    // 0x1B becomes "\x1B". Bytes from 0x80 up are copied unchanged.
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Returns "" before log_init, and after an init refused for a too long path.
std::string getLogDir() { return g_log.get_log_path(); }
