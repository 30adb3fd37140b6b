// SPDX-License-Identifier: GPL-3.0-or-later
// The people search's typing on a manual clock: one search 300 ms after the last key, Enter at
// once, and at-signs or blanks back to the opening state without a search.
#include "features/social/people_search.h"

#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

struct PeopleSearchTest : ::testing::Test {
    test::ManualClock clock;
    PeopleSearch search{clock};
    QStringList queries;

    void SetUp() override {
        // The queries results would be shown for, in the order they were settled.
        QObject::connect(&search, &PeopleSearch::changed, &search, [this] {
            if (!search.searching() && !search.query().isEmpty())
                queries << search.query();
        });
    }
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        test::drainEvents();
    }
};

TEST_F(PeopleSearchTest, KeystrokesLessThan300MsApartLeadToOneSearch) {
    for (const QString& text : {u"j"_s, u"ja"_s, u"jan"_s, u"jane"_s}) {
        search.search(text);
        EXPECT_TRUE(search.searching());
        advance(200ms);
    }
    EXPECT_TRUE(queries.isEmpty());
    EXPECT_TRUE(search.query().isEmpty());
    advance(100ms);
    EXPECT_EQ(queries, QStringList{u"jane"_s});
    EXPECT_FALSE(search.searching());
}

TEST_F(PeopleSearchTest, EnterSearchesAtOnceAndThePendingWaitDoesNotSearchAgain) {
    search.search(u"@Jane  Doe"_s);
    advance(100ms);
    search.search(u"@Jane  Doe"_s, true);
    EXPECT_EQ(search.query(), u"jane doe"_s);
    EXPECT_FALSE(search.searching());
    advance(500ms);
    EXPECT_EQ(queries, QStringList{u"jane doe"_s});
}

TEST_F(PeopleSearchTest, AtSignsOrBlanksShowTheOpeningStateAtOnce) {
    search.search(u"ann"_s, true);
    for (const QString& text : {u"@@"_s, u"  "_s, QString()}) {
        search.search(u"bo"_s);
        search.search(text);
        EXPECT_TRUE(search.query().isEmpty()) << text.toStdString();
        EXPECT_FALSE(search.searching());
    }
    advance(1s);
    EXPECT_EQ(queries, QStringList{u"ann"_s}) << "the waits of \"bo\" were cancelled";
}

} // namespace
} // namespace dadav
