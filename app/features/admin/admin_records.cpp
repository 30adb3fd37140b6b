// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/admin_records.h"

#include "features/admin/admin_json.h"

#include <QStringList>

#include <cmath>

namespace dadav {

AdminRowView::AdminRowView(Json row)
    : m_row(std::move(row)) {
    if (!m_row.is_object())
        throw JsonFormatError("", "A record is not an object.");
}

std::optional<QString> AdminRowView::text(const char* key) const {
    return json::textOrNull(m_row, key);
}

std::optional<std::int64_t> AdminRowView::whole(const char* key) const {
    const std::optional<double> number = json::numberOrNull(m_row, key);
    if (!number)
        return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*number));
}

std::optional<double> AdminRowView::decimal(const char* key) const {
    return json::numberOrNull(m_row, key);
}

QString AdminRowView::requiredText(const char* key) const {
    return json::text(m_row, key);
}

std::int64_t AdminCreditEntry::delta() const {
    const std::optional<std::int64_t> value = whole("delta");
    if (!value)
        throw JsonFormatError("delta", "is required");
    return *value;
}

std::optional<bool> AdminRowView::flag(const char* key) const {
    const auto found = m_row.find(key);
    if (found == m_row.end() || found->is_null())
        return std::nullopt;
    if (!found->is_boolean())
        throw JsonFormatError(key, "Expected a boolean.");
    return found->get<bool>();
}

QString AdminImage::productTitle() const {
    QStringList parts;
    for (const std::optional<QString>& part : {brand(), model(), variant()})
        if (part && !part->isEmpty())
            parts << *part;
    return parts.isEmpty() ? QStringLiteral("\u2014") : parts.join(u' ');
}

std::vector<AdminImage> AdminImagesResult::pending() const {
    std::vector<AdminImage> rows;
    for (Json& row : adminList(this->row(), "pending"))
        rows.emplace_back(std::move(row));
    return rows;
}

std::vector<AdminImage> AdminImagesResult::approved() const {
    std::vector<AdminImage> rows;
    for (Json& row : adminList(this->row(), "approved"))
        rows.emplace_back(std::move(row));
    return rows;
}

QString AdminKnife::name() const {
    QStringList parts;
    for (const std::optional<QString>& part : {brand(), model(), variant()})
        if (part && !part->isEmpty())
            parts << *part;
    return parts.join(QStringLiteral(" \u00b7 "));
}

AdminAction::AdminAction(Json row)
    : m_row(std::move(row)) {
    if (!m_row.is_object())
        throw JsonFormatError("", "An action is not an object.");
    for (const char* key :
         {"event", "action", "category", "actor_handle", "subject_handle", "target_id", "created_at"})
        (void)json::textOrNull(m_row, key);
}

QString AdminAction::label() const {
    return event().value_or(action().value_or(QStringLiteral("action")));
}

AdminOverview::AdminOverview(Json answer)
    : m_answer(std::move(answer)) {
    if (!m_answer.is_object())
        throw JsonFormatError("", "The overview is not an object.");
    m_users = adminCount(m_answer, "users");
    m_knives = adminCount(m_answer, "knives");
    m_invites = adminCount(m_answer, "invites");
    m_banned = adminCount(m_answer, "banned");
    m_comparisons = adminCount(m_answer, "comparisons");
    for (Json& row : adminList(m_answer, "actions"))
        m_actions.emplace_back(std::move(row));
}

} // namespace dadav
