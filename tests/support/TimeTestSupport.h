// Helpers shared by the time tests: a guard that pins the local time zone (TZ) and restores
// the previous setting afterwards, a fixed sample of instants, and the text of an exception.
// Tests only; TZ is process-wide, so pin it from one thread while no other thread converts
// local times.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lang/String.h"

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* previous = getenv("TZ"))
            _previous = previous;
        setenv("TZ", zone, 1);
        tzset();
    }

    ~ScopedTimeZone() {
        if (_previous)
            setenv("TZ", _previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> _previous;
};

// Zones with odd offsets: half and quarter hours, +1400, and daylight-saving changes.
inline const std::vector<const char*>& oddTimeZones() {
    static const std::vector<const char*> zones = {
        "UTC",           "America/St_Johns",  "Asia/Kathmandu",     "Pacific/Kiritimati",
        "Europe/Berlin", "Pacific/Pago_Pago", "Australia/Lord_Howe"};
    return zones;
}

// Instants from 1970 to the last second before infinite: the edges, both sides of the
// Berlin daylight-saving changes of 2024, and a fixed pseudo-random sample.
inline std::vector<time_t> sampleInstants() {
    std::vector<time_t> instants = {0,          1,          59,         86399,      86400,      951782400,
                                    1709647629, 1711846799, 1711846800, 1729990799, 1729990800, 2147483646};
    std::mt19937_64 generator(20240305);
    std::uniform_int_distribution<time_t> distribution(0, 2147483646);
    for (int i = 0; i < 3000; ++i)
        instants.push_back(distribution(generator));
    return instants;
}

inline std::string toStd(const StringDsc& text) {
    return std::string(text.pointer, static_cast<size_t>(text.length));
}

// The what() text of the exception of type E that action throws, or a note that none came.
template <typename E, typename Action> std::string whatOf(Action action) {
    try {
        action();
    } catch (const E& e) {
        return e.what();
    }
    return "(no exception)";
}
