// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace dadav {

// A console record: the JSON object of one row as received. The screens that show a record read its
// fields; those not listed here belong to the screen that shows them.
class AdminRowView {
public:
    // Throws JsonFormatError when `row` is not an object.
    explicit AdminRowView(Json row);
    [[nodiscard]] const Json& row() const { return m_row; }
    friend bool operator==(const AdminRowView&, const AdminRowView&) = default;

protected:
    // A text or null (absent: none); another type throws.
    [[nodiscard]] std::optional<QString> text(const char* key) const;
    // A JSON number truncated toward zero, or none for null or absent; another type throws.
    [[nodiscard]] std::optional<std::int64_t> whole(const char* key) const;
    // A JSON number as a decimal, or none for null or absent; another type throws.
    [[nodiscard]] std::optional<double> decimal(const char* key) const;
    // A JSON bool, or none for null or absent; another type throws.
    [[nodiscard]] std::optional<bool> flag(const char* key) const;
    // A text that must be there; null, absent or another type throws.
    [[nodiscard]] QString requiredText(const char* key) const;

private:
    Json m_row;
};

// A member as `admin_users_search` and `admin_user_detail` answer one.
class AdminUserRow final : public AdminRowView {
public:
    using AdminRowView::AdminRowView;
    // Required: throws when absent.
    [[nodiscard]] QString id() const { return requiredText("id"); }
    [[nodiscard]] std::optional<QString> handle() const { return text("handle"); }
    [[nodiscard]] std::optional<QString> displayName() const { return text("display_name"); }
    [[nodiscard]] QString role() const { return text("role").value_or(QStringLiteral("user")); }
    [[nodiscard]] std::optional<QString> email() const { return text("email"); }
    [[nodiscard]] std::optional<QString> bio() const { return text("bio"); }
    [[nodiscard]] std::int64_t knifeCount() const { return whole("knife_count").value_or(0); }
    [[nodiscard]] std::int64_t friendCount() const { return whole("friend_count").value_or(0); }
    // All members matching the search; repeated on every row of a page.
    [[nodiscard]] std::optional<std::int64_t> totalCount() const { return whole("total_count"); }
};
// One entry of a member's AI-credit ledger.
class AdminCreditEntry final : public AdminRowView {
public:
    using AdminRowView::AdminRowView;
    [[nodiscard]] std::int64_t delta() const;
    [[nodiscard]] std::optional<std::int64_t> balanceAfter() const { return whole("balance_after"); }
    [[nodiscard]] QString reason() const { return requiredText("reason"); }
    [[nodiscard]] QString action() const { return requiredText("action"); }
    [[nodiscard]] QString createdAt() const { return requiredText("created_at"); }
};
class AdminUnconfirmed final : public AdminRowView {
public:
    using AdminRowView::AdminRowView;
    [[nodiscard]] QString id() const { return requiredText("id"); }
    [[nodiscard]] std::optional<QString> email() const { return text("email"); }
    [[nodiscard]] std::optional<QString> phone() const { return text("phone"); }
    [[nodiscard]] QString createdAt() const { return requiredText("created_at"); }
};
class AdminSupportRequest final : public AdminRowView {
public:
    using AdminRowView::AdminRowView;
    [[nodiscard]] QString id() const { return requiredText("id"); }
    [[nodiscard]] std::optional<QString> userId() const { return text("user_id"); }
    [[nodiscard]] std::optional<QString> handle() const { return text("handle"); }
    [[nodiscard]] std::optional<QString> displayName() const { return text("display_name"); }
    [[nodiscard]] std::optional<QString> kind() const { return text("kind"); }
    [[nodiscard]] std::optional<QString> subject() const { return text("subject"); }
    [[nodiscard]] std::optional<QString> body() const { return text("body"); }
    [[nodiscard]] std::optional<QString> email() const { return text("email"); }
    [[nodiscard]] QString status() const { return requiredText("status"); }
    [[nodiscard]] QString createdAt() const { return requiredText("created_at"); }
};
class AdminInvite final : public AdminRowView {
public:
    using AdminRowView::AdminRowView;
    [[nodiscard]] QString inviteeEmail() const { return requiredText("invitee_email"); }
    [[nodiscard]] std::optional<QString> inviterHandle() const { return text("inviter_handle"); }
    [[nodiscard]] QString status() const { return requiredText("status"); }
    [[nodiscard]] QString createdAt() const { return requiredText("created_at"); }
    [[nodiscard]] std::optional<QString> expiresAt() const { return text("expires_at"); }
};
// One open report of the staff queue.
class AdminReport final : public AdminRowView {
public:
    using AdminRowView::AdminRowView;
    [[nodiscard]] QString id() const { return requiredText("id"); }
    [[nodiscard]] QString targetType() const {
        return text("target_type").value_or(QStringLiteral("content"));
    }
    [[nodiscard]] QString reason() const { return text("reason").value_or(QStringLiteral("other")); }
    [[nodiscard]] std::optional<QString> details() const { return text("details"); }
    [[nodiscard]] std::optional<QString> preview() const { return text("preview"); }
    [[nodiscard]] std::optional<QString> reporterHandle() const { return text("reporter_handle"); }
    [[nodiscard]] std::optional<QString> reportedHandle() const { return text("reported_handle"); }
    [[nodiscard]] std::optional<QString> reportedUserId() const { return text("reported_user_id"); }
    [[nodiscard]] bool hasTargetUser() const { return reportedUserId().has_value(); }
    [[nodiscard]] QString createdAt() const { return requiredText("created_at"); }
};
// One pending appeal against a trading-board suspension.
class AdminAppeal final : public AdminRowView {
public:
    using AdminRowView::AdminRowView;
    [[nodiscard]] QString id() const { return requiredText("id"); }
    [[nodiscard]] QString userId() const { return requiredText("user_id"); }
    [[nodiscard]] std::optional<QString> handle() const { return text("handle"); }
    [[nodiscard]] std::optional<QString> displayName() const { return text("display_name"); }
    [[nodiscard]] std::optional<QString> message() const { return text("message"); }
    [[nodiscard]] QString createdAt() const { return requiredText("created_at"); }
};
// A pooled photo of the image review, pending or approved.
class AdminImage final : public AdminRowView {
public:
    using AdminRowView::AdminRowView;
    [[nodiscard]] QString id() const { return requiredText("id"); }
    [[nodiscard]] std::optional<QString> brand() const { return text("brand"); }
    [[nodiscard]] std::optional<QString> model() const { return text("model"); }
    [[nodiscard]] std::optional<QString> variant() const { return text("variant"); }
    [[nodiscard]] QString imageUrl() const { return requiredText("image_url"); }
    [[nodiscard]] std::optional<QString> contributorHandle() const { return text("contributor_handle"); }
    [[nodiscard]] bool isPrimary() const { return flag("is_primary").value_or(false); }
    // Brand, model and variant, absent and empty ones left out, or "\u2014" when none is left.
    [[nodiscard]] QString productTitle() const;
};
class AdminImagesResult final : public AdminRowView {
public:
    using AdminRowView::AdminRowView;
    [[nodiscard]] std::vector<AdminImage> pending() const;
    [[nodiscard]] std::vector<AdminImage> approved() const;
    [[nodiscard]] std::int64_t rejected() const { return whole("rejected").value_or(0); }
};
class AdminComparison final : public AdminRowView {
public:
    using AdminRowView::AdminRowView;
    [[nodiscard]] std::optional<QString> initiatorHandle() const { return text("initiator_handle"); }
    [[nodiscard]] std::optional<QString> partnerHandle() const { return text("partner_handle"); }
    [[nodiscard]] QString status() const { return requiredText("status"); }
    [[nodiscard]] QString createdAt() const { return requiredText("created_at"); }
    [[nodiscard]] std::optional<QString> expiresAt() const { return text("expires_at"); }
};
class AdminSponsor final : public AdminRowView {
public:
    using AdminRowView::AdminRowView;
    [[nodiscard]] QString id() const { return requiredText("id"); }
    [[nodiscard]] QString name() const { return requiredText("name"); }
    [[nodiscard]] std::optional<QString> imageUrl() const { return text("image_url"); }
    [[nodiscard]] std::optional<QString> linkUrl() const { return text("link_url"); }
    [[nodiscard]] std::optional<QString> placement() const { return text("placement"); }
    [[nodiscard]] bool active() const { return flag("active").value_or(false); }
    [[nodiscard]] std::int64_t weight() const { return whole("weight").value_or(0); }
    [[nodiscard]] std::optional<QString> startsAt() const { return text("starts_at"); }
    [[nodiscard]] std::optional<QString> endsAt() const { return text("ends_at"); }
    [[nodiscard]] std::int64_t impressions() const { return whole("impressions").value_or(0); }
    [[nodiscard]] std::int64_t clicks() const { return whole("clicks").value_or(0); }
};
class AdminKnife final : public AdminRowView {
public:
    using AdminRowView::AdminRowView;
    [[nodiscard]] std::optional<QString> brand() const { return text("brand"); }
    [[nodiscard]] std::optional<QString> model() const { return text("model"); }
    [[nodiscard]] std::optional<QString> variant() const { return text("variant"); }
    [[nodiscard]] std::optional<QString> category() const { return text("category"); }
    [[nodiscard]] std::optional<QString> ownerHandle() const { return text("owner_handle"); }
    [[nodiscard]] double currentValue() const { return decimal("current_value").value_or(0.0); }
    // Brand, model and variant that are present and not empty, joined by " · ".
    [[nodiscard]] QString name() const;
};

// One entry of the staff action log. Every field is checked when the entry is read, so that a value
// of another type fails the list it came in rather than a row on screen.
class AdminAction final {
public:
    explicit AdminAction(Json row);

    [[nodiscard]] std::optional<QString> event() const { return text("event"); }
    [[nodiscard]] std::optional<QString> action() const { return text("action"); }
    // `event`, else `action`, else "action".
    [[nodiscard]] QString label() const;
    [[nodiscard]] std::optional<QString> category() const { return text("category"); }
    // None: the system acted.
    [[nodiscard]] std::optional<QString> actorHandle() const { return text("actor_handle"); }
    [[nodiscard]] std::optional<QString> subjectHandle() const { return text("subject_handle"); }
    [[nodiscard]] std::optional<QString> targetId() const { return text("target_id"); }
    // Required by the log, yet an entry without one is still shown (with no date).
    [[nodiscard]] std::optional<QString> createdAt() const { return text("created_at"); }

    [[nodiscard]] const Json& row() const { return m_row; }
    friend bool operator==(const AdminAction&, const AdminAction&) = default;

private:
    [[nodiscard]] std::optional<QString> text(const char* key) const { return json::textOrNull(m_row, key); }
    Json m_row;
};

// The console's front-page figures and latest actions.
class AdminOverview final {
public:
    explicit AdminOverview(Json answer);

    [[nodiscard]] std::int64_t users() const { return m_users; }
    [[nodiscard]] std::int64_t knives() const { return m_knives; }
    [[nodiscard]] std::int64_t invites() const { return m_invites; }
    [[nodiscard]] std::int64_t banned() const { return m_banned; }
    [[nodiscard]] std::int64_t comparisons() const { return m_comparisons; }
    [[nodiscard]] const std::vector<AdminAction>& actions() const { return m_actions; }
    friend bool operator==(const AdminOverview&, const AdminOverview&) = default;

private:
    Json m_answer;
    std::int64_t m_users = 0;
    std::int64_t m_knives = 0;
    std::int64_t m_invites = 0;
    std::int64_t m_banned = 0;
    std::int64_t m_comparisons = 0;
    std::vector<AdminAction> m_actions;
};

} // namespace dadav
