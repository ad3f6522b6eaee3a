/*
 * Implements the strict fake tool runner. The constructor installs run() as the tool runner; on(),
 * notStarted() and respond() all go through add(), which appends an answer to the entry holding
 * exactly that argument vector, creating the entry on first use. run() records each vector, picks
 * its answer while holding the mutex, and calls the hook, the action and the responder only after
 * the lock is released. The destructor uninstalls the fake and reports entries that ran fewer
 * times than times(n) asked. Entry's then(), does() and times() change the entry without taking
 * the mutex.
 */
#include "fake_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

namespace testsupport {

std::string showArgv(const Argv& argv) {
    std::string text = "{";
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i > 0) text += ", ";
        text += "\"" + argv[i] + "\"";
    }
    return text + "}";
}

namespace {

// started 0 marks a program that did start; notStarted() and unmatched runs use -1 instead.
ToolRunResult ranWith(int status, const std::string& output) {
    ToolRunResult r;
    r.started = 0;
    r.status = status;
    r.output = output;
    return r;
}

}  // namespace

FakeRunner::FakeRunner() {
    // The lambda captures this; the destructor clears the runner first, so no later run reaches a
    // destroyed fake.
    setToolRunner([this](const Argv& argv) { return run(argv); });
}

FakeRunner::~FakeRunner() {
    setToolRunner(nullptr);
    for (const auto& e : m_entries) {
        // Only entries with a limit are checked here; runs beyond the limit were already reported
        // in run().
        if (e->m_times >= 0 && e->m_runs < e->m_times) {
            ADD_FAILURE() << "the fake tool " << showArgv(e->m_argv) << " ran " << e->m_runs
                          << " times, expected " << e->m_times;
        }
    }
}

FakeRunner::Entry& FakeRunner::on(const Argv& argv, int status, const std::string& output) {
    return on(argv, ranWith(status, output));
}

FakeRunner::Entry& FakeRunner::on(const Argv& argv, const ToolRunResult& result) {
    return add(argv, Entry::Answer{result, nullptr, nullptr});
}

FakeRunner::Entry& FakeRunner::respond(const Argv& argv, Responder responder) {
    return add(argv, Entry::Answer{ToolRunResult{}, nullptr, std::move(responder)});
}

FakeRunner::Entry& FakeRunner::add(const Argv& argv, Entry::Answer answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Matching is by whole-vector equality, so registering the same vector again adds the next
    // answer to the existing entry.
    Entry* e = find(argv);
    if (e == nullptr) {
        // Each Entry sits behind a unique_ptr and keeps its address, so references returned
        // earlier stay valid as more entries are added.
        m_entries.push_back(std::make_unique<Entry>());
        e = m_entries.back().get();
        e->m_argv = argv;
    }
    e->m_answers.push_back(std::move(answer));
    return *e;
}

FakeRunner::Entry& FakeRunner::notStarted(const Argv& argv, int err) {
    ToolRunResult r;
    r.started = -1;
    r.err = err;
    return on(argv, r);
}

void FakeRunner::beforeEach(std::function<void(const Argv&)> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hook = std::move(hook);
}

std::vector<Argv> FakeRunner::commands() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

void FakeRunner::clearCommands() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.clear();
}

int FakeRunner::runsOf(const std::string& program) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const Argv& argv : m_commands) n += (!argv.empty() && argv[0] == program) ? 1 : 0;
    return n;
}

FakeRunner::Entry* FakeRunner::find(const Argv& argv) {
    for (const auto& e : m_entries)
        if (e->m_argv == argv) return e.get();
    return nullptr;
}

ToolRunResult FakeRunner::run(const Argv& argv) {
    // Copied out under the lock so they can be called after it is released.
    std::function<void(const Argv&)> hook;
    std::function<void(const Argv&)> action;
    Responder responder;
    ToolRunResult result;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before matching, so unmatched and over-limit runs still show in commands() and
        // runsOf().
        m_commands.push_back(argv);
        hook = m_hook;
        Entry* e = find(argv);
        if (e == nullptr) {
            ADD_FAILURE() << "no fake answer for the command " << showArgv(argv);
            result.started = -1;
            result.err = ENOENT;
        } else if (e->m_times >= 0 && e->m_runs >= e->m_times) {
            ADD_FAILURE() << "the fake tool " << showArgv(argv) << " ran more than " << e->m_times
                          << " times";
            result.started = -1;
            result.err = ENOENT;
        } else {
            // With answers {busy, ok}, runs 0, 1, 2 and 3 take indices 0, 1, 1 and 1, so the last
            // answer repeats; add() always pushes an answer, so the subtraction never wraps.
            const std::size_t i = std::min<std::size_t>(e->m_runs, e->m_answers.size() - 1);
            ++e->m_runs;
            result = e->m_answers[i].result;
            action = e->m_answers[i].action;
            responder = e->m_answers[i].responder;
        }
    }
    // Outside the lock: a hook or action may block on the code under test.
    if (hook) hook(argv);
    if (action) action(argv);
    // A responder's result replaces the stored one; answers from respond() store only a default
    // result.
    if (responder) result = responder(argv);
    return result;
}

FakeRunner::Entry& FakeRunner::Entry::then(int status, const std::string& output) {
    return then(ranWith(status, output));
}

FakeRunner::Entry& FakeRunner::Entry::then(const ToolRunResult& result) {
    m_answers.push_back(Answer{result, nullptr, nullptr});
    return *this;
}

FakeRunner::Entry& FakeRunner::Entry::does(std::function<void(const Argv&)> action) {
    // Entries are handed out only by add(), which has already pushed an answer, so back() exists;
    // then() followed by does() attaches the action to the new answer.
    m_answers.back().action = std::move(action);
    return *this;
}

FakeRunner::Entry& FakeRunner::Entry::times(int n) {
    m_times = n;
    return *this;
}

}  // namespace testsupport
