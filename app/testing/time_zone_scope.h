// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs a test in one local time zone and puts the previous one back.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace dadav::test {

class TimeZoneScope final {
public:
    explicit TimeZoneScope(const char* zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_previous(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneScope() {
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    bool m_had;
    QByteArray m_previous;
};

} // namespace dadav::test
