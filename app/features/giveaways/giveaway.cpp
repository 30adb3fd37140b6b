// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/giveaway.h"

namespace dadav {

Giveaway::Giveaway(Json row)
    : m_row(std::move(row)) {
    if (!m_row.is_object())
        throw JsonFormatError("", "A giveaway row must be an object.");
}

std::optional<QString> Giveaway::textOrNull(const char* key) const {
    return json::textOrNull(m_row, key);
}

bool Giveaway::isSet(const char* key) const {
    const Json* value = json::member(m_row, key);
    return value && !value->is_null();
}

QString Giveaway::id() const {
    return textOrNull("id").value_or(QString());
}
QString Giveaway::title() const {
    return textOrNull("title").value_or(QString());
}
QString Giveaway::prize() const {
    return textOrNull("prize").value_or(QString());
}
std::optional<double> Giveaway::prizeValueUsd() const {
    return json::numberOrNull(m_row, "prize_value_usd");
}
std::optional<QString> Giveaway::imageUrl() const {
    return textOrNull("image_url");
}
std::optional<QString> Giveaway::endsAt() const {
    return textOrNull("ends_at");
}
std::optional<QString> Giveaway::winnerName() const {
    return textOrNull("winner_name");
}
std::optional<QString> Giveaway::winnerDrawnAt() const {
    return textOrNull("winner_drawn_at");
}

} // namespace dadav
