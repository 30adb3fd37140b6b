// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/time/timestamp.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace dadav {

enum class VaultMutationOp { Insert, Update };

// One queued collection write of one item.
struct VaultMutation {
    VaultMutationOp op = VaultMutationOp::Update;
    QString id;
    // The columns to write: the whole row for an insert, the changed columns for an update.
    Json payload = Json::object();
    Timestamp queuedAt;
    // The item's "updated_at" as the editor last saw it; the update applies only while it holds.
    std::optional<QString> expectedUpdatedAt;

    [[nodiscard]] Json toJson() const;
    // Throws JsonFormatError for anything but a well-formed entry.
    [[nodiscard]] static VaultMutation fromJson(const Json& json);
};

// Whether two values are the same write: op, id, instant, expected updated_at and the payload's
// JSON text (member order included) all equal.
[[nodiscard]] bool sameMutation(const VaultMutation& a, const VaultMutation& b);
// The same rule, so that an unchanged queue changes nothing for the providers that watch it.
[[nodiscard]] inline bool operator==(const VaultMutation& a, const VaultMutation& b) {
    return sameMutation(a, b);
}

} // namespace dadav
