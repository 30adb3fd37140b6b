// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inbox/inbox_activity.h"

namespace dadav {

// The switch has no default, so a compiler that checks enum switches can point out an enumerator
// added without a name. A value outside the enum gives a null string.
QString activityTypeName(ActivityType type) {
    switch (type) {
    case ActivityType::friendRequest:
        return QStringLiteral("friendRequest");
    case ActivityType::message:
        return QStringLiteral("message");
    case ActivityType::comparisonInvite:
        return QStringLiteral("comparisonInvite");
    case ActivityType::maintenance:
        return QStringLiteral("maintenance");
    }
    return {};
}

} // namespace dadav
