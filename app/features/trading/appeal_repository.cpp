// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/appeal_repository.h"

#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"

#include <nlohmann/json.hpp>

namespace dadav {

// Reads a member's active suspension and newest appeal, sends a new appeal, and turns an appeal's
// status into display text. A load runs two queries in order, because the second filters on the id
// found by the first, and packs both rows into one AppealState. The state's accessors then read
// those JSON rows on demand, without further requests. Submitting returns no state, so a caller
// has to load again to see the new appeal.
std::optional<QString> AppealState::banReason() const {
    return ban ? json::textOrNull(*ban, "reason") : std::nullopt;
}

// A missing or non-text `status` counts as not pending here, whereas banReason throws on a
// non-text reason.
bool AppealState::hasPendingAppeal() const {
    if (!appeal)
        return false;
    const Json* status = json::member(*appeal, "status");
    return status && status->is_string() && status->get<std::string>() == "pending";
}

QString appealStatusLabel(const std::optional<QString>& status) {
    if (!status)
        return {};
    if (*status == u"pending")
        return QStringLiteral("Pending admin review");
    if (*status == u"overturned")
        return QStringLiteral("Suspension overturned");
    if (*status == u"upheld")
        return QStringLiteral("Suspension upheld");
    return *status;
}

AppealRepository::AppealRepository(std::shared_ptr<BackendClient> backend)
    : m_backend(std::move(backend)) {}

QCoro::Task<AppealState> AppealRepository::load() {
    // The coroutine's own shared_ptr keeps the backend alive across both awaits, even if the
    // repository is destroyed meanwhile.
    const auto backend = m_backend;
    const QString member = requireSignedInUserId(*backend);
    auto bans = backend->from(QStringLiteral("trading_bans"))
                    .select(QStringLiteral("id, reason, status, created_at"));
    bans.eq(QStringLiteral("user_id"), member)
        .eq(QStringLiteral("status"), QStringLiteral("active"))
        .maybeSingle();
    PostgrestResponse ban = co_await bans.execute();
    if (ban.data.is_null())
        co_return AppealState{};
    if (!ban.data.is_object())
        throw JsonFormatError("", "expected the suspension's row");
    auto appeals = backend->from(QStringLiteral("trading_ban_appeals"))
                       .select(QStringLiteral("id, status, message, created_at"));
    // Newest first and limited to one row, so a suspension with several appeals still satisfies
    // maybeSingle and yields the latest.
    appeals.eq(QStringLiteral("ban_id"), json::text(ban.data, "id"))
        .order(QStringLiteral("created_at"), {.ascending = false, .nullsFirst = false})
        .limit(1)
        .maybeSingle();
    PostgrestResponse appeal = co_await appeals.execute();
    AppealState state{std::move(ban.data), std::nullopt};
    if (!appeal.data.is_null()) {
        if (!appeal.data.is_object())
            throw JsonFormatError("", "expected the appeal's row");
        state.appeal = std::move(appeal.data);
    }
    (void)state.banReason();
    // The reason was read just above for its check alone: a non-text value fails the load instead
    // of surfacing later in a caller.
    co_return state;
}

QCoro::Task<void> AppealRepository::submit(QString message) {
    const auto backend = m_backend;
    const auto call = backend->rpc(QStringLiteral("submit_ban_appeal"),
                                   Json{{"p_message", message.trimmed().toStdString()}});
    (void)co_await call.execute();
}

} // namespace dadav
