// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace dadav {

// An official giveaway: the row object exactly as received, each key read when asked. Absent or null
// keys give the defaults below; a value of another type is a type failure (JsonFormatError).
class Giveaway {
public:
    // Throws JsonFormatError when `row` is not an object.
    explicit Giveaway(Json row);

    // Empty text when absent.
    [[nodiscard]] QString id() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString prize() const;
    [[nodiscard]] std::optional<double> prizeValueUsd() const;
    [[nodiscard]] std::optional<QString> imageUrl() const;
    [[nodiscard]] std::optional<QString> endsAt() const;
    [[nodiscard]] std::optional<QString> winnerName() const;
    [[nodiscard]] std::optional<QString> winnerDrawnAt() const;

    [[nodiscard]] const Json& row() const { return m_row; }
    friend bool operator==(const Giveaway&, const Giveaway&) = default;

protected:
    [[nodiscard]] std::optional<QString> textOrNull(const char* key) const;
    // Present and not null.
    [[nodiscard]] bool isSet(const char* key) const;

private:
    Json m_row;
};

} // namespace dadav
