// The one strict stand-in for the tool runner used by in-process tests.
//
//     testsupport::FakeRunner fake;               // installed until it goes out of scope
//     fake.on({"Vekview", "-d"}, 0, "output...");  // answers exactly this argument vector
//     fake.on({"Vekrc_query", "-atg", "g1"}, 1, "busy").then(0, "ok");  // a sequence
//     ... code under test ...
//     EXPECT_EQ(fake.commands(), expected);         // every vector run, in order
//
// Answers: the answers of one argument vector are given in the order they were
// added (by then(), or by registering the same vector again with on()); the
// last one repeats for every further run. times(n) makes the vector answer
// exactly n runs: a further run is a failure, and so is having run fewer times
// when the fake goes away.
// A command that has no answer is a test failure naming its arguments, and is
// answered as a program that could not be started (started -1, err ENOENT), so
// a misspelt command never passes for a failing tool.
// Answers are set up before the code runs; runs may then come from several
// threads.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/utils.h"

namespace testsupport {

using Argv = std::vector<std::string>;

// An argument vector as one readable line, for failure messages.
std::string showArgv(const Argv& argv);

class FakeRunner {
public:
    class Entry;

    FakeRunner();   // installs itself as the tool runner
    ~FakeRunner();  // restores the real runner; reports unmet times(n)
    FakeRunner(const FakeRunner&) = delete;
    FakeRunner& operator=(const FakeRunner&) = delete;

    // The program ran and ended with status, printing output.
    Entry& on(const Argv& argv, int status = 0, const std::string& output = "");
    // Any result, for a program that cannot be started or a failed read.
    Entry& on(const Argv& argv, const ToolRunResult& result);
    // The program cannot be started (started -1, err).
    Entry& notStarted(const Argv& argv, int err);
    // A stand-in tool whose answer depends on the run (e.g. it fails a number
    // of times, or writes a file).
    using Responder = std::function<ToolRunResult(const Argv&)>;
    Entry& respond(const Argv& argv, Responder responder);

    // Called with every command before it is answered, matched or not.
    void beforeEach(std::function<void(const Argv&)> hook);

    // The argument vectors run so far, in order.
    std::vector<Argv> commands() const;
    void clearCommands();
    // How many runs the program (argv[0]) has had.
    int runsOf(const std::string& program) const;

    class Entry {
    public:
        // The next answer of the same vector.
        Entry& then(int status, const std::string& output = "");
        Entry& then(const ToolRunResult& result);
        // Done whenever the answer added last is given (e.g. the tool writes
        // a file), before the result is returned.
        Entry& does(std::function<void(const Argv&)> action);
        Entry& times(int n);

    private:
        friend class FakeRunner;
        struct Answer {
            ToolRunResult result;
            std::function<void(const Argv&)> action;
            Responder responder;  // when set, gives the result instead
        };
        Argv m_argv;
        std::vector<Answer> m_answers;
        int m_runs = 0;
        int m_times = -1;  // -1: unlimited
    };

private:
    ToolRunResult run(const Argv& argv);
    Entry* find(const Argv& argv);
    Entry& add(const Argv& argv, Entry::Answer answer);

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::vector<Argv> m_commands;
    std::function<void(const Argv&)> m_hook;
};

}  // namespace testsupport
