// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace dadav {

// The three staff reports of the analytics screen, in their route order.
enum class AdminAnalytics { activity, vazez, credits };

// The path segment ("activity", "vazez", "credits") and the page title.
[[nodiscard]] QString adminAnalyticsName(AdminAnalytics kind);
[[nodiscard]] QString adminAnalyticsLabel(AdminAnalytics kind);
[[nodiscard]] std::optional<AdminAnalytics> adminAnalyticsFromName(const QString& name);

// The activity windows the drop-down offers, and each one's label ("Last 7 days").
[[nodiscard]] const QStringList& adminAnalyticsWindows();
[[nodiscard]] QString adminAnalyticsWindowLabel(const QString& window);

// Which page (and, for activity, which window) the report shows; every change is a new path.
struct AdminAnalyticsState {
    AdminAnalytics kind = AdminAnalytics::activity;
    std::int64_t page = 1;
    QString window = QStringLiteral("30d");

    // A new window starts again at page 1.
    void chooseWindow(const QString& chosen);
    // "/api/admin/<kind>?page=<page>&limit=50", then "&win=<window>" for activity only.
    [[nodiscard]] QString path() const;
};

// The member `key` of an object; none when it is absent or `object` is no object.
[[nodiscard]] const Json* adminBusinessKey(const Json& object, std::string_view key);

// The plain text of a JSON value as sent: a text unquoted, anything else in its JSON form, "" for
// none. No rounding or grouping.
[[nodiscard]] QString adminAnalyticsText(const Json* value);

// "@handle", else the row's id.
[[nodiscard]] QString adminAnalyticsMember(const Json& row);
// "@handle", else `user_id`, else "System".
[[nodiscard]] QString adminAnalyticsFeedMember(const Json& row);

// One table of a report, with its section caption (empty: the first table, under the figures).
struct AdminAnalyticsTable {
    QString section;
    QStringList headers;
    std::vector<QStringList> rows;
};

// What a report's answer shows, read leniently: a missing or mistyped object counts as empty, a
// missing or mistyped list as no rows.
struct AdminAnalyticsReport {
    Json scope = Json::object();
    std::vector<std::pair<QString, QString>> facts;
    std::vector<AdminAnalyticsTable> tables;
    Json users = Json::object(); // for the pager
};
[[nodiscard]] AdminAnalyticsReport adminAnalyticsReport(AdminAnalytics kind, const Json& answer);

} // namespace dadav
