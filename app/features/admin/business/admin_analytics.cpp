// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/business/admin_analytics.h"

#include "features/admin/admin_date.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace dadav {

namespace {

Json analyticsObject(const Json& object, std::string_view key) {
    const Json* value = adminBusinessKey(object, key);
    return value && value->is_object() ? *value : Json::object();
}

std::vector<Json> analyticsList(const Json& object, std::string_view key) {
    std::vector<Json> rows;
    const Json* value = adminBusinessKey(object, key);
    if (!value || !value->is_array())
        return rows;
    for (const Json& row : *value)
        if (row.is_object())
            rows.push_back(row);
    return rows;
}

bool analyticsFilled(const Json* value) {
    return value && !value->is_null() && !(value->is_string() && value->get<std::string>().empty());
}

// One column of a table: its header, the row key and whether the cell is a date.
struct AnalyticsColumn {
    const char* header;
    const char* key;
    bool date = false;
};

QStringList analyticsCells(const Json& row, const std::vector<AnalyticsColumn>& columns) {
    QStringList cells;
    for (const AnalyticsColumn& column : columns) {
        const Json* value = adminBusinessKey(row, column.key);
        if (column.date)
            cells << adminDate(value ? *value : Json());
        else
            cells << adminAnalyticsText(value);
    }
    return cells;
}

AdminAnalyticsTable analyticsTable(QString section, const std::vector<Json>& rows,
                                   const std::vector<AnalyticsColumn>& columns,
                                   QString (*member)(const Json&) = nullptr) {
    AdminAnalyticsTable table{std::move(section), {}, {}};
    if (member)
        table.headers << QStringLiteral("Member");
    for (const AnalyticsColumn& column : columns)
        table.headers << QString::fromUtf8(column.header);
    for (const Json& row : rows) {
        QStringList cells;
        if (member)
            cells << member(row);
        cells << analyticsCells(row, columns);
        table.rows.push_back(std::move(cells));
    }
    return table;
}

std::vector<std::pair<QString, QString>>
analyticsFacts(const Json& summary, const std::vector<std::pair<const char*, const char*>>& figures) {
    std::vector<std::pair<QString, QString>> facts;
    for (const auto& [label, key] : figures)
        facts.emplace_back(QString::fromUtf8(label), adminAnalyticsText(adminBusinessKey(summary, key)));
    return facts;
}

} // namespace

QString adminAnalyticsName(AdminAnalytics kind) {
    switch (kind) {
    case AdminAnalytics::activity:
        return QStringLiteral("activity");
    case AdminAnalytics::vazez:
        return QStringLiteral("vazez");
    case AdminAnalytics::credits:
        return QStringLiteral("credits");
    }
    return {};
}

QString adminAnalyticsLabel(AdminAnalytics kind) {
    switch (kind) {
    case AdminAnalytics::activity:
        return QStringLiteral("Active users");
    case AdminAnalytics::vazez:
        return QStringLiteral("Vazez analytics");
    case AdminAnalytics::credits:
        return QStringLiteral("Credits");
    }
    return {};
}

std::optional<AdminAnalytics> adminAnalyticsFromName(const QString& name) {
    for (AdminAnalytics kind : {AdminAnalytics::activity, AdminAnalytics::vazez, AdminAnalytics::credits})
        if (adminAnalyticsName(kind) == name)
            return kind;
    return std::nullopt;
}

const QStringList& adminAnalyticsWindows() {
    static const QStringList windows{QStringLiteral("7d"), QStringLiteral("30d"), QStringLiteral("90d")};
    return windows;
}

QString adminAnalyticsWindowLabel(const QString& window) {
    return QStringLiteral("Last ") + window.chopped(1) + QStringLiteral(" days");
}

void AdminAnalyticsState::chooseWindow(const QString& chosen) {
    window = chosen;
    page = 1;
}

QString AdminAnalyticsState::path() const {
    QString path = QStringLiteral("/api/admin/%1?page=%2&limit=50").arg(adminAnalyticsName(kind)).arg(page);
    if (kind == AdminAnalytics::activity)
        path += QStringLiteral("&win=") + window;
    return path;
}

const Json* adminBusinessKey(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

QString adminAnalyticsText(const Json* value) {
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(value->dump());
}

QString adminAnalyticsMember(const Json& row) {
    const Json* handle = adminBusinessKey(row, "handle");
    if (analyticsFilled(handle))
        return QStringLiteral("@") + adminAnalyticsText(handle);
    return adminAnalyticsText(adminBusinessKey(row, "id"));
}

QString adminAnalyticsFeedMember(const Json& row) {
    const Json* handle = adminBusinessKey(row, "handle");
    if (analyticsFilled(handle))
        return QStringLiteral("@") + adminAnalyticsText(handle);
    const Json* user = adminBusinessKey(row, "user_id");
    if (analyticsFilled(user))
        return adminAnalyticsText(user);
    return QStringLiteral("System");
}

AdminAnalyticsReport adminAnalyticsReport(AdminAnalytics kind, const Json& answer) {
    AdminAnalyticsReport report;
    report.scope = analyticsObject(answer, "scope");
    report.users = analyticsObject(answer, "users");
    const Json summary = analyticsObject(answer, "summary");
    const std::vector<Json> members = analyticsList(report.users, "rows");
    switch (kind) {
    case AdminAnalytics::activity:
        report.facts = analyticsFacts(summary, {{"Confirmed accounts", "confirmed_users"},
                                                {"Active members", "active_users"},
                                                {"Logins", "total_logins"}});
        report.tables.push_back(analyticsTable({}, members,
                                               {{"Member", "name"},
                                                {"Logins", "logins"},
                                                {"Last active", "lastActive", true},
                                                {"Joined", "joined", true},
                                                {"Pieces", "knives"}}));
        break;
    case AdminAnalytics::vazez:
        report.facts = analyticsFacts(summary, {{"All checks", "checks_total"},
                                                {"Last 24h", "checks_24h"},
                                                {"Last 7d", "checks_7d"},
                                                {"Matched", "matched"},
                                                {"Members checking", "snipers"},
                                                {"Connected members", "connected_users"},
                                                {"Active installs", "active_tokens"},
                                                {"Installs used in 7d", "tokens_used_7d"},
                                                {"Credits spent", "spent"},
                                                {"Refunded", "refunded"}});
        report.tables.push_back(analyticsTable(QStringLiteral("Match tiers"), analyticsList(answer, "tiers"),
                                               {{"Tier", "tier"}, {"Checks", "count"}}));
        report.tables.push_back(analyticsTable(QStringLiteral("Top brands"), analyticsList(answer, "brands"),
                                               {{"Brand", "brand"}, {"Checks", "count"}}));
        report.tables.push_back(analyticsTable(QStringLiteral("Credit activity"),
                                               analyticsList(answer, "actions"),
                                               {{"Action", "action"},
                                                {"Events", "count"},
                                                {"Spent", "spent"},
                                                {"Refunded", "refunded"},
                                                {"Free samples", "free"}}));
        report.tables.push_back(analyticsTable(QStringLiteral("Members"), members,
                                               {{"Checks", "checks"},
                                                {"Matched", "matched"},
                                                {"Credits spent", "credits"},
                                                {"Last check", "last", true}},
                                               &adminAnalyticsMember));
        break;
    case AdminAnalytics::credits:
        report.facts = analyticsFacts(summary, {{"Lifetime purchased", "lifetime_purchased"},
                                                {"Credit balance", "outstanding_credits"},
                                                {"Allowance balance", "outstanding_allowance"},
                                                {"Paying members", "payers"},
                                                {"Ledger entries", "ledger_total"}});
        report.tables.push_back(
            analyticsTable(QStringLiteral("Credit movement"), analyticsList(answer, "reasons"),
                           {{"Reason", "reason"}, {"Credits", "credits"}, {"Events", "count"}}));
        report.tables.push_back(analyticsTable(
            QStringLiteral("Latest activity"), analyticsList(answer, "feed"),
            {{"Action", "action"}, {"Reason", "reason"}, {"Change", "delta"}, {"When", "created_at", true}},
            &adminAnalyticsFeedMember));
        report.tables.push_back(analyticsTable(QStringLiteral("Members"), members,
                                               {{"Purchased", "purchased"},
                                                {"Credit balance", "balance"},
                                                {"Allowance", "allowance"},
                                                {"Spent", "spent"},
                                                {"Last activity", "last", true}},
                                               &adminAnalyticsMember));
        break;
    }
    return report;
}

} // namespace dadav
