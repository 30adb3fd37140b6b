// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/maintenance_records.h"

#include "testing/manual_clock.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Pins the rules of the maintenance records with tables of cases: how a row becomes a Reminder,
// how days, label and due flag follow from a date, how log rows fall into sessions, which detail
// columns an action gets and what passes as an item id. The tables hold rows as JSON text, so
// nulls, absent keys and wrong types go through the real parser. Dates are passed in or come from
// a manual clock, so no result depends on the day of the run.
Json row(const char* text) {
    return Json::parse(text);
}

// The later rows carry the edges. 12.9 becomes 12 and -3.7 becomes -3, as the cut is toward zero
// and not down; 1e300 is held at the largest int before the cast. The text "true" and the number 1
// both leave the reminder disabled.
TEST(MaintenanceReminder, FromRowReadsNullsTruncatesAndEnablesOnlyForTrue) {
    const struct {
        const char* row;
        Reminder expected;
    } cases[] = {
        {R"({"id":"r1","action_type":"sharpening","interval_days":90,"next_due":"2025-06-01","enabled":true})",
         {.id = u"r1"_s,
          .actionType = u"sharpening"_s,
          .intervalDays = 90,
          .nextDue = u"2025-06-01"_s,
          .enabled = true}},
        {R"({"id":"r2","action_type":null,"interval_days":null,"next_due":null,"enabled":null})",
         {.id = u"r2"_s,
          .actionType = u"other"_s,
          .intervalDays = 0,
          .nextDue = std::nullopt,
          .enabled = false}},
        {R"({"id":"r3"})", {.id = u"r3"_s, .actionType = u"other"_s, .intervalDays = 0, .enabled = false}},
        {R"({"id":"r4","interval_days":12.9,"enabled":"true"})",
         {.id = u"r4"_s, .actionType = u"other"_s, .intervalDays = 12, .enabled = false}},
        {R"({"id":"r5","interval_days":-3.7,"enabled":1})",
         {.id = u"r5"_s, .intervalDays = -3, .enabled = false}},
        {R"({"id":"r6","interval_days":1e300,"next_due":"2025-06-01T00:00:00+00:00","enabled":false})",
         {.id = u"r6"_s,
          .intervalDays = 2147483647,
          .nextDue = u"2025-06-01T00:00:00+00:00"_s,
          .enabled = false}},
    };
    // Reminders are compared whole, so a field left out of an initialiser is checked against its
    // default, as the action of r5 is against "other".
    for (const auto& c : cases)
        EXPECT_EQ(Reminder::fromRow(row(c.row)), c.expected) << c.row;
}

// The id must be there as text, while the other columns may be absent but not of another type. The
// last case, an array, fails because it is no object and so has no id.
TEST(MaintenanceReminder, FromRowRefusesAMissingIdAndWrongTypes) {
    for (const char* bad :
         {R"({"action_type":"oil"})", R"({"id":null})", R"({"id":7})", R"({"id":"r","action_type":3})",
          R"({"id":"r","interval_days":"90"})", R"({"id":"r","next_due":20250601})", R"([1])"}) {
        EXPECT_THROW((void)Reminder::fromRow(row(bad)), JsonFormatError) << bad;
    }
}

// Only the first ten characters count, read as midnight UTC. "2025-06-01T23:59:59-09:00" is
// already 2 June in UTC, yet it gives 0 days. 2024-06-01 gives -365 and not -366, as the leap day
// of 2024 lies before it.
TEST(MaintenanceReminder, DueValuesAroundTheDueDateOnAFixedToday) {
    const QString today = QStringLiteral("2025-06-01");
    const struct {
        std::optional<QString> nextDue;
        bool enabled;
        // No value comes about in three ways: "2025-6-1" has eight characters and stops at the
        // length check, "2025-6-1xxxx" and month 13 pass that check and fail to parse, and the
        // last case has no date at all.
        std::optional<int> days;
        const char* label;
        bool due;
    } cases[] = {
        {u"2025-06-01"_s, true, 0, "due today", true},
        {u"2025-06-01T00:00:00+00:00"_s, true, 0, "due today", true},
        {u"2025-06-01T23:59:59-09:00"_s, true, 0, "due today", true}, // only the date counts
        {u"2025-05-31"_s, true, -1, "1d overdue", true},
        {u"2025-06-02"_s, true, 1, "in 1d", false},
        {u"2024-06-01"_s, true, -365, "365d overdue", true},
        {u"2025-05-31"_s, false, -1, "1d overdue", false}, // disabled is never due
        {u"2025-6-1"_s, true, std::nullopt, "no date", false},
        {u"2025-6-1xxxx"_s, true, std::nullopt, "no date", false},
        {u"2025-13-01"_s, true, std::nullopt, "no date", false},
        {std::nullopt, true, std::nullopt, "no date", false},
    };
    for (const auto& c : cases) {
        const Reminder reminder{.id = u"r"_s, .nextDue = c.nextDue, .enabled = c.enabled};
        const std::string name = c.nextDue.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(reminder.daysUntilDue(today), c.days) << name;
        EXPECT_EQ(reminder.dueLabel(today), QString::fromUtf8(c.label)) << name;
        EXPECT_EQ(reminder.isDue(today), c.due) << name;
    }
    // Both ends of the difference must parse, so an unreadable today gives no value even for a
    // good due date.
    EXPECT_EQ(Reminder{.nextDue = u"2025-06-01"_s}.daysUntilDue(QStringLiteral("06/01/2025")), std::nullopt);
}

TEST(MaintenanceReminder, TodayIsTheUtcDateNotTheLocalOne) {
    // One millisecond before midnight UTC, so still the first of June.
    test::ManualClock clock(Timestamp::parse(std::string_view("2025-06-01T23:59:59.999Z")));
    EXPECT_EQ(maintenanceTodayUtc(clock), QStringLiteral("2025-06-01"));
    // 20:30 in New York on 1 June is already 2 June in UTC: tomorrow's reminder is due.
    clock.setNow(Timestamp::parse(std::string_view("2025-06-01T20:30:00-04:00")));
    EXPECT_EQ(maintenanceTodayUtc(clock), QStringLiteral("2025-06-02"));
    EXPECT_TRUE((Reminder{.id = u"r"_s, .nextDue = u"2025-06-02"_s, .enabled = true})
                    .isDue(maintenanceTodayUtc(clock)));
}

// Row e returns to the key of a and b after c and d, so it must be found in the table of keys and
// not by comparing with the previous row. Absent and null make one key for f and g, while h, with
// the text "null", stays apart because the kind of a part is compared as well as its text.
TEST(MaintenanceSessions, GroupsByItemAndInsertInFirstSeenOrder) {
    const Json log = row(R"([
        {"id":"a","knife_id":"k1","created_at":"2025-03-09T10:00:00.1+00:00"},
        {"id":"b","knife_id":"k1","created_at":"2025-03-09T10:00:00.1+00:00"},
        {"id":"c","knife_id":"k1","created_at":"2025-03-08T10:00:00+00:00"},
        {"id":"d","knife_id":"k2","created_at":"2025-03-09T10:00:00.1+00:00"},
        {"id":"e","knife_id":"k1","created_at":"2025-03-09T10:00:00.1+00:00"},
        {"id":"f"},
        {"id":"g","knife_id":null,"created_at":null},
        {"id":"h","knife_id":"null","created_at":"null"}])");
    const std::vector<Json> entries(log.begin(), log.end());
    std::vector<std::vector<std::string>> ids;
    for (const auto& session : maintenanceSessions(entries)) {
        ids.emplace_back();
        for (const Json& entry : session)
            ids.back().push_back(entry.at("id").get<std::string>());
    }
    const std::vector<std::vector<std::string>> expected = {{"a", "b", "e"}, {"c"}, {"d"}, {"f", "g"}, {"h"}};
    EXPECT_EQ(ids, expected);
    const std::vector<std::vector<std::size_t>> positions = {{0, 1, 4}, {2}, {3}, {5, 6}, {7}};
    EXPECT_EQ(maintenanceSessionIndexes(entries), positions);
    std::vector<Json> copy = entries;
    // Here the log is given up instead of copied; e, at position 4 of the input, must arrive as
    // the third entry of session 0.
    const auto moved = maintenanceSessions(std::move(copy));
    ASSERT_EQ(moved.size(), 5U);
    EXPECT_EQ(moved[0][2].at("id"), "e");
    // A stamp that is no text still groups by its value.
    const std::vector<Json> numbers = {Json{{"created_at", 1}}, Json{{"created_at", "1"}},
                                       Json{{"created_at", 1}}};
    // The number 1 and the text "1" are spelled alike, and only their kinds keep them in separate
    // sessions.
    EXPECT_EQ(maintenanceSessionIndexes(numbers), (std::vector<std::vector<std::size_t>>{{0, 2}, {1}}));
    EXPECT_TRUE(maintenanceSessions(std::vector<Json>{}).empty());
}

// The grouping remembers where the previous row had a column, so these rows move the columns about
// to make that guess miss. c lacks created_at and e has it null, so the two share a session
// although d stands between them.
TEST(MaintenanceSessions, GroupsWhateverTheOrderOfTheColumns) {
    const Json log = row(R"([
        {"id":"a","knife_id":"k1","created_at":"t1"},
        {"created_at":"t1","id":"b","knife_id":"k1"},
        {"knife_id":"k1","id":"c"},
        {"created_at":"t1","knife_id":"k2","id":"d"},
        {"id":"e","created_at":null,"knife_id":"k1"}])");
    const std::vector<Json> entries(log.begin(), log.end());
    EXPECT_EQ(maintenanceSessionIndexes(entries),
              (std::vector<std::vector<std::size_t>>{{0, 1}, {2, 4}, {3}}));
    const auto sessions = maintenanceSessions(entries);
    ASSERT_EQ(sessions.size(), 3U);
    // The call grouped a copy, so entries[4] still holds its row to compare with.
    EXPECT_EQ(sessions[1][1], entries[4]);
}

TEST(MaintenanceDetail, AddsOnlyTheColumnsOfTheAction) {
    const struct {
        const char* action;
        const char* expected;
    } cases[] = {
        {"sharpening", R"({"sharpening_angle":17.5,"sharpening_grit_low":400,"sharpening_grit_high":3000})"},
        {"stropping", R"({"sharpening_angle":17.5,"sharpening_grit_low":400,"sharpening_grit_high":3000})"},
        {"pivot_lubrication", R"({"pivot_lubricant":"KPL","torque_inlb":null})"},
        {"detent_tuning", R"({"pivot_lubricant":"KPL","torque_inlb":null})"},
        {"clean", "{}"},
        {"", "{}"},
    };
    for (const auto& c : cases) {
        // The high grit is passed before the low one, so 3000 has to land in sharpening_grit_high.
        const Json columns = maintenanceDetailFor(QString::fromUtf8(c.action), 17.5, 3000, 400,
                                                  QStringLiteral("KPL"), std::nullopt);
        // Comparing the dumped text makes the order of the columns count, not only their values.
        EXPECT_EQ(columns.dump(), row(c.expected).dump()) << c.action;
    }
    EXPECT_EQ(maintenanceDetailFor(QStringLiteral("sharpening"), {}, {}, {}, {}, {}).dump(),
              R"({"sharpening_angle":null,"sharpening_grit_low":null,"sharpening_grit_high":null})");
}

// The pattern is anchored at both ends and fixes the length of each group, so a trailing space,
// missing dashes, an appended parameter or a leading path is refused, while hex digits of either
// case pass.
TEST(MaintenanceItemId, OnlyAUuidNamesAnItem) {
    EXPECT_TRUE(isMaintenanceItemId(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")));
    EXPECT_TRUE(isMaintenanceItemId(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D")));
    for (const char* bad :
         {"", "k1", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d ", "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d",
          "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d&user_id=x", "../0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b"})
        EXPECT_FALSE(isMaintenanceItemId(QString::fromUtf8(bad))) << bad;
}

} // namespace
} // namespace dadav
