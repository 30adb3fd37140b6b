// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/trash_items.h"

#include "core/backend/session_providers.h"
#include "features/vault/vault_providers.h"

#include <nlohmann/json.hpp>

namespace dadav {

// Loads the deleted items and words the text for one of them: trashDaysLeft turns a deletion time
// into a day count, trashSubtitle words that count, and trashTitle reads the item's JSON. The user
// id is watched without using its value, so that a change of member loads the list again.
const FutureProvider<std::vector<Json>> trashedItemsProvider(
    [](Ref& ref) -> QCoro::Task<std::vector<Json>> {
        (void)ref.watch(currentUserIdProvider);
        const auto repository = ref.watch(vaultRepositoryProvider);
        co_return co_await repository->trashed();
    },
    {.name = "trashedItemsProvider", .autoDispose = true});

std::optional<std::int64_t> trashDaysLeft(const QString& deletedAt, Timestamp now) {
    std::optional<Timestamp> deleted;
    try {
        deleted = Timestamp::parse(deletedAt);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Deleted one microsecond ago leaves 30 days less one microsecond, which the division cuts to
    // 29.
    const std::int64_t remaining = deleted->micros() + kTrashWindowMicros - now.micros();
    const std::int64_t days = remaining / 86'400'000'000LL; // C++ division cuts towards zero
    return days < 0 ? 0 : days;
}

QString trashSubtitle(std::int64_t daysLeft) {
    if (daysLeft <= 0)
        return QStringLiteral("Purging soon");
    return QStringLiteral("Gone forever in ") + QString::number(daysLeft) +
           (daysLeft == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
}

QString trashTitle(const Json& row) {
    QStringList parts;
    for (const char* key : {"brand", "model"}) {
        // A row that is not an object goes straight to end(), so it yields an empty title.
        const auto it = row.is_object() ? row.find(key) : row.end();
        if (it != row.end() && it->is_string() && !it->get<std::string>().empty())
            parts << toQString(it->get<std::string>());
    }
    return parts.join(u' ').trimmed();
}

} // namespace dadav
