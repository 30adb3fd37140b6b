// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/compare_ids.h"

namespace dadav {

QStringList compareIds(const std::optional<QString>& text) {
    QStringList ids;
    if (!text)
        return ids;
    for (const QString& part : text->split(u',')) {
        const QString id = part.trimmed();
        if (id.isEmpty() || ids.contains(id))
            continue;
        ids.append(id);
        if (ids.size() == kMaxComparedItems)
            break;
    }
    return ids;
}

} // namespace dadav
