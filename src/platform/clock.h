// Time and waits. Sleep and the clock go through a seam so unit tests can
// record waits instead of waiting.
#pragma once

#include <functional>
#include <string>

namespace platform {

struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};
LocalTime localTimeNow();
// Calendar time in the C library's textual form, without the line end
// ("Thu Mar 26 13:21:32 2020").
std::string calendarTimeText();
// Seconds since the epoch.
long long calendarTime();
// Replaces the calendar-time read for tests (the record of a pair-state
// query carries it); empty: the real clock.
using CalendarTimeFunction = std::function<long long()>;
void setCalendarTimeFunction(CalendarTimeFunction fn);

using SleepFunction = std::function<void(int milliseconds)>;
void sleepMs(int milliseconds);
void setSleepFunction(SleepFunction fn);  // empty: real sleep

// Pseudo-random numbers for texts that only need to look different
// (seeded from the calendar time); replaceable for tests.
using RandomFunction = std::function<int()>;
int randomNumber();
void setRandomFunction(RandomFunction fn);  // empty: the standard generator
// Re-seeds the standard generator (used when a text must follow the C
// library's srand/rand sequence for a given seed).
void seedRandom(unsigned seed);

}  // namespace platform
