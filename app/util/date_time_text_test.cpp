// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/date_time_text.h"

#include "testing/time_zone_scope.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace dadav {
namespace {

// Checks both directions of the date text code against fixed expectations. Parsed texts are
// compared as UTC ISO strings through this helper, which keeps a refused text as an empty
// optional, so it shows up as a mismatch. Tests whose result depends on local time set a named
// zone first, so that the machine's own zone does not decide the outcome.
std::optional<std::string> iso(const QString& text) {
    const auto instant = parseDateTimeText(text);
    return instant ? std::optional(instant->toIso()) : std::nullopt;
}

TEST(DateTimeTextTest, ReadsInstantsWithAZone) {
    struct Case {
        const char* text;
        const char* utc;
    };
    // The nine-digit fraction shows that extra digits are cut, not rounded. The "+02" case crosses
    // midnight back to the previous day, and the 1850 one lies before the epoch.
    const Case cases[] = {
        {"2026-03-14T09:30:15Z", "2026-03-14T09:30:15.000000Z"},
        {"2026-03-14 09:30:15z", "2026-03-14T09:30:15.000000Z"},
        {"2026-03-14T09:30:15.123456789Z", "2026-03-14T09:30:15.123456Z"},
        {"2026-03-14T09:30:15,5Z", "2026-03-14T09:30:15.500000Z"},
        {"2026-03-14T09:30+02:00", "2026-03-14T07:30:00.000000Z"},
        {"2026-03-14T09:30:00-0530", "2026-03-14T15:00:00.000000Z"},
        {"2026-03-14T01:00:00+02", "2026-03-13T23:00:00.000000Z"},
        {"20260314T093015Z", "2026-03-14T09:30:15.000000Z"},
        {"1850-06-01T00:00:00Z", "1850-06-01T00:00:00.000000Z"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(iso(QString::fromLatin1(each.text)), std::string(each.utc)) << each.text;
}

TEST(DateTimeTextTest, ReadsTextsWithoutAZoneAsLocalTime) {
    const test::TimeZoneScope zone("Europe/Berlin");
    // Berlin is one hour ahead of UTC in mid-March, so local midnight falls on the previous UTC
    // day.
    EXPECT_EQ(iso(QStringLiteral("2026-03-14")), std::string("2026-03-13T23:00:00.000000Z"));
    // Summer time makes it two hours in July; the offset must come from the date in the text, not
    // from today.
    EXPECT_EQ(iso(QStringLiteral("2026-07-01T12:00")), std::string("2026-07-01T10:00:00.000000Z"));
    EXPECT_EQ(iso(QStringLiteral("2026-07-01T12:00:00.25")), std::string("2026-07-01T10:00:00.250000Z"));
}

TEST(DateTimeTextTest, RefusesWhatIsNoDate) {
    // The texts fail at different stages. "2026-3-14", the bare "T" and the stray words or spaces
    // do not match the pattern; "2026-02-30" and "10:61" match but are no real date or time;
    // "+25:00" exceeds the offset's hour limit.
    for (const char* text :
         {"", "soon", "2026-3-14", "2026-02-30", "2026-13-01", "2026-03-14T25:00", "2026-03-14T10:61",
          "2026-03-14T10:00:00+25:00", "2026-03-14T", " 2026-03-14", "2026-03-14 extra", "14/03/2026"})
        EXPECT_EQ(parseDateTimeText(QString::fromLatin1(text)), std::nullopt) << text;
}

} // namespace
} // namespace dadav

namespace dadav {
namespace {

TEST(LocalDateTimeTextTest, EachFormInUsEnglishAndLocalTime) {
    const test::TimeZoneScope zone("America/Chicago");
    // Chicago is six hours behind UTC in the March and November cases and five in the June ones.
    // 06:07Z is thus 12:07 AM on the same day, while 05:59Z is still March 4. The last case has 31
    // microseconds past the millisecond, which must be padded to "031".
    const struct {
        const char* instant;
        LocalDateTimeForm form;
        const char* expected;
    } cases[] = {
        {"2026-03-05T06:07:00Z", LocalDateTimeForm::MonthDayAtTime, "3/5 at 12:07 AM"},
        {"2026-11-12T19:30:00Z", LocalDateTimeForm::MonthDayAtTime, "11/12 at 1:30 PM"},
        {"2026-11-12T18:05:00Z", LocalDateTimeForm::MonthDayAtTime, "11/12 at 12:05 PM"},
        {"2026-03-05T06:07:00Z", LocalDateTimeForm::MonthDayYear, "Mar 5, 2026"},
        {"2026-03-05T05:59:00Z", LocalDateTimeForm::FullMonthDayYear, "March 4, 2026"},
        {"2026-06-20T19:03:11Z", LocalDateTimeForm::Precise, "2026-06-20 14:03:11.000"},
        {"2026-06-20T19:03:11.250Z", LocalDateTimeForm::Precise, "2026-06-20 14:03:11.250"},
        {"2026-06-20T19:03:11.250031Z", LocalDateTimeForm::Precise, "2026-06-20 14:03:11.250031"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localDateTimeText(Timestamp::parse(std::string_view(c.instant)), c.form),
                  QString::fromUtf8(c.expected))
            << c.instant;
}

} // namespace
} // namespace dadav
