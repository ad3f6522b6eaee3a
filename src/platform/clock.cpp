// Clock, waits and pseudo-random numbers, each replaceable through a seam.
#include "platform/clock.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace platform {

namespace {

// Each override lives in a function-local static created on first use; an empty function object
// means the system call is used instead.
SleepFunction& sleepOverride() {
    static SleepFunction fn;
    return fn;
}

CalendarTimeFunction& calendarOverride() {
    static CalendarTimeFunction fn;
    return fn;
}

RandomFunction& randomOverride() {
    static RandomFunction fn;
    return fn;
}

// Set by seedRandom, so that randomNumber seeds from the clock only once.
bool& randomSeeded() {
    static bool seeded = false;
    return seeded;
}

}  // namespace

LocalTime localTimeNow() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm parts {};
    const time_t seconds = ts.tv_sec;
    ::localtime_r(&seconds, &parts);
    LocalTime t{};
    // tm_year counts from 1900 and tm_mon from zero, hence the offsets.
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    // For example, 987654321 nanoseconds gives 987 milliseconds.
    t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return t;
}

std::string calendarTimeText() {
    const time_t now = ::time(nullptr);
    char buffer[64] = {};  // ctime_r needs at least 26 bytes
    if (::ctime_r(&now, buffer) == nullptr) return std::string();
    std::string text(buffer);
    // ctime_r ends its text with a newline, which this loop trims along with any other trailing
    // whitespace.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '\t'))
        text.pop_back();
    return text;
}

long long calendarTime() {
    if (calendarOverride()) return calendarOverride()();
    return static_cast<long long>(::time(nullptr));
}

void setCalendarTimeFunction(CalendarTimeFunction fn) { calendarOverride() = std::move(fn); }

void sleepMs(int milliseconds) {
    // The override also receives zero or negative values, which the real path ignores.
    if (sleepOverride()) {
        sleepOverride()(milliseconds);
        return;
    }
    if (milliseconds <= 0) return;
    struct timespec rest {};
    rest.tv_sec = milliseconds / 1000;
    // For example, 2500 ms becomes 2 seconds and 500000000 nanoseconds.
    rest.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // On interruption, nanosleep writes the remaining time back into rest, so the loop sleeps only
    // for what is left.
    while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

void setSleepFunction(SleepFunction fn) { sleepOverride() = std::move(fn); }

int randomNumber() {
    if (randomOverride()) return randomOverride()();
    // An explicit seedRandom call beforehand prevents this clock-based seed.
    if (!randomSeeded()) seedRandom(static_cast<unsigned>(::time(nullptr)));
    return std::rand();
}

void setRandomFunction(RandomFunction fn) { randomOverride() = std::move(fn); }

void seedRandom(unsigned seed) {
    std::srand(seed);
    randomSeeded() = true;
}

}  // namespace platform
