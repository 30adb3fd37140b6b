// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_access_text.h"

#include <chrono>

namespace dadav {

QString formatOfflineAge(Timestamp time, const Clock& clock) {
    using namespace std::chrono;
    const auto age = clock.nowUtc() - time;
    if (age < minutes(1))
        return QStringLiteral("just now");
    if (age < hours(1))
        return QString::number(duration_cast<minutes>(age).count()) + QStringLiteral("m ago");
    if (age < hours(24))
        return QString::number(duration_cast<hours>(age).count()) + QStringLiteral("h ago");
    return QString::number(duration_cast<hours>(age).count() / 24) + QStringLiteral("d ago");
}

} // namespace dadav
