// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace dadav {

class BackendClient;

// The member's active board suspension and its latest appeal, each the row as read or none. Both
// none: the member is not suspended.
struct AppealState {
    std::optional<Json> ban;
    std::optional<Json> appeal;

    [[nodiscard]] bool suspended() const { return ban.has_value(); }
    // The suspension's `reason`; a non-text reason throws JsonFormatError.
    [[nodiscard]] std::optional<QString> banReason() const;
    [[nodiscard]] bool hasPendingAppeal() const;
    friend bool operator==(const AppealState&, const AppealState&) = default;
};

// What the member reads of an appeal's `status`: the fixed label of "pending", "overturned" and
// "upheld", the empty text for none, else the stored text.
[[nodiscard]] QString appealStatusLabel(const std::optional<QString>& status);

// The suspension and its appeals, read and written with the member's own rights.
class AppealRepository final {
public:
    explicit AppealRepository(std::shared_ptr<BackendClient> backend);

    // Fails when nobody is signed in, and when two suspensions are active.
    QCoro::Task<AppealState> load();
    // `submit_ban_appeal` with the trimmed message.
    QCoro::Task<void> submit(QString message);

private:
    std::shared_ptr<BackendClient> m_backend;
};

} // namespace dadav
