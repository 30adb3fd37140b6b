// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/relative_time.h"

#include "util/date_time_text.h"

#include <chrono>

namespace dadav {

// Reduces the gap to whole seconds and divides down from there, cutting off and never rounding up:
// 299.5 seconds gives 4m ago.
QString relativeTime(const std::optional<QString>& text, Timestamp now) {
    if (!text)
        return {};
    const std::optional<Timestamp> at = parseDateTimeText(*text);
    if (!at)
        return {};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *at).count();
    // A time later than now gives a negative gap and also ends here.
    if (seconds < 60)
        return QStringLiteral("just now");
    const auto minutes = seconds / 60;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("m ago");
    const auto hours = minutes / 60;
    if (hours < 24)
        return QString::number(hours) + QStringLiteral("h ago");
    const auto days = hours / 24;
    if (days <= 29)
        return QString::number(days) + QStringLiteral("d ago");
    // At least 30 days remain here, so the result is 1 or more; 365 days give 12.
    return QString::number(days / 30) + QStringLiteral("mo ago");
}

} // namespace dadav
