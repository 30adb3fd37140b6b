// SPDX-License-Identifier: GPL-3.0-or-later
// The listing editor against the local backend: a booth listed at a show that is added with it, where
// the listing's first insert fails and the retry adds the listing alone, not the show again.
#include "features/shows/show_listing_editor_controller.h"

#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/state/provider_container.h"
#include "core/time/zoned_time.h"
#include "features/shows/shows_repository.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;

TEST(ShowListingEditorE2eTest, ANewShowThenItsListingAndTheRetryInsertsOnlyTheListing) {
    test::DevstackMembers members;
    if (!members.available())
        GTEST_FAIL() << test::DevstackMembers::missingText();
    const std::shared_ptr<BackendClient> ava = members.signIn("listing-editor-a");
    TempDir dir;
    const auto container = test::devstackWindow(ava, dir).container();
    const QString name = test::DevstackMembers::newEmail("m").left(12) + u" Blade Meet"_s;
    const LocalDate start =
        localDateOf(Timestamp::fromQDateTime(QDateTime::currentDateTimeUtc())).addDays(12);

    ShowListingEditor editor(*container, std::nullopt, std::nullopt, [] { return true; });
    QSignalSpy left(&editor, &ShowListingEditor::leave);
    editor.select({.show = std::nullopt,
                   .draft = ShowDraft{.name = name, .location = u"Mobile, AL"_s, .startDate = start}});
    // Details past what the table takes: the show goes in, the listing does not.
    runTask(editor.save(
        {.displayName = u"Forge Co"_s, .boothNumber = u"A-17"_s, .details = QString(2001, u'x')}));
    ASSERT_TRUE(editor.error().has_value());
    ASSERT_TRUE(editor.chosenShow().has_value());
    EXPECT_EQ(left.count(), 0);

    runTask(editor.save({.displayName = u"Forge Co"_s, .boothNumber = u"A-17"_s, .details = u"Hunters"_s}));
    EXPECT_EQ(editor.error(), std::nullopt);
    ASSERT_EQ(left.count(), 1);

    ShowsRepository repository(ava, test::DevstackMembers::api(ava));
    const std::vector<Show> shows = runTask(repository.browse(name));
    ASSERT_EQ(shows.size(), 1u) << "the show was added once";
    EXPECT_EQ(shows[0].id, editor.chosenShow()->id);
    const auto listings = runTask(repository.listingsForShow(shows[0].id, signedInUserId(*ava)));
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(listings[0].displayName, u"Forge Co"_s);
    EXPECT_EQ(listings[0].blurb, u"Hunters"_s);
    EXPECT_EQ(left.at(0).at(0).value<ListingEditorExit>().location, u"/shows/"_s + shows[0].id);
}

} // namespace
} // namespace dadav
