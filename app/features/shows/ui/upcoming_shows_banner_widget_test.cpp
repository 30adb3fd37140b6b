// SPDX-License-Identifier: GPL-3.0-or-later
// The upcoming-shows banner offscreen: the first show's name and line, "+N", where its taps lead, and
// a dismissal that moves on to the next show and hides the banner after the last.
#include "features/shows/ui/upcoming_shows_banner.h"

#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"
#include "features/shows/shows_providers.h"
#include "features/shows/upcoming_shows_banner_controller.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Drives the real banner and its controller with a scripted list of two shows and in-memory
// preferences, then checks what a user would see and where the taps lead. The list passes from the
// overridden provider through the controller to the labels, while taps are collected as locations
// in `went`. Start dates are counted from 1 January 2026, the day the scripted clock gives. The
// dismissals made by clicks are read back from the same preferences object, and a second banner
// built on it must stay empty.
UpcomingShow bannerShow(const QString& id, const QString& name, int inDays, std::int64_t exhibitors) {
    Show show;
    show.id = id;
    show.name = name;
    show.startDate = LocalDate(2026, 1, 1).addDays(inDays);
    return {.show = show, .exhibitorCount = exhibitors};
}

class UpcomingShowsBannerTest : public test::WidgetTest {
protected:
    UpcomingShowsBannerTest()
        : w(test::kScriptedMember,
            {overrideWithValue(preferencesProvider, std::shared_ptr<Preferences>(device)),
             overrideWith(upcomingShowsProvider, [](Ref&) -> QCoro::Task<std::vector<UpcomingShow>> {
                 // The show 12 days away is listed before the one a day away: the banner follows
                 // the order of the list and does not sort by date.
                 co_return std::vector<UpcomingShow>{
                     bannerShow(u"s1"_s, u"Blade Show"_s, 12, 3),
                     bannerShow(u"s2"_s, u"Northwest Knife Expo with a name long enough to be cut short"_s, 1,
                                1)};
             })}) {}

    // Members are built in the order they are declared. The zone is fixed before anything works
    // out a local day, and `device` must stand above `w`, whose overrides copy the pointer.
    test::TimeZoneScope zone{"UTC"};
    std::shared_ptr<InMemoryPreferences> device = std::make_shared<InMemoryPreferences>();
    test::ScriptedWindow w;
    QStringList went;
};

TEST_F(UpcomingShowsBannerTest, ShowsTheNextShowLeadsToItAndDismissesOneAtATime) {
    UpcomingShowsBanner* banner = nullptr;
    (void)showFilling([&](QWidget* parent) {
        auto* page = new QWidget(parent);
        auto* column = new QVBoxLayout(page);
        banner = new UpcomingShowsBanner(
            *w.container, [this](const QString& to) { went << to; }, page);
        column->addWidget(banner);
        column->addStretch(1);
        return page;
    });
    // The list comes from a coroutine, so the banner starts hidden and appears once the answer has
    // been delivered.
    ASSERT_TRUE(waitFor([&] { return banner->isVisible(); }));
    // The accessible name is compared because text() may already be cut at the width the label
    // got.
    EXPECT_EQ(find<QLabel>(u"upcomingShowsBannerName"_s).accessibleName(), u"Blade Show"_s);
    EXPECT_EQ(find<QLabel>(u"upcomingShowsBannerLine"_s).accessibleName(),
              u"is in 12 days \u2014 3 exhibitors listed"_s);
    EXPECT_EQ(find<QPushButton>(u"upcomingShowsBannerMore"_s).text(), u"+1"_s);
    EXPECT_EQ(find<QToolButton>(u"upcomingShowsBannerDismiss"_s).toolTip(), u"Dismiss Blade Show"_s);
    click(u"upcomingShowsBannerOpen"_s);
    click(u"upcomingShowsBannerMore"_s);
    EXPECT_EQ(went, (QStringList{u"/shows/s1"_s, u"/shows"_s}));

    click(u"upcomingShowsBannerDismiss"_s);
    EXPECT_EQ(find<QLabel>(u"upcomingShowsBannerLine"_s).accessibleName(),
              u"is in 1 day \u2014 1 exhibitor listed"_s);
    // Only s2 is left, so there are 0 further shows and the "+N" button goes.
    EXPECT_FALSE(find(u"upcomingShowsBannerMore"_s).isVisible());
    // A fixed width leaves the long name less room than it needs. The events are drained so that
    // the layout passes the new width on and the label cuts its text again.
    banner->parentWidget()->setFixedWidth(520);
    test::drainEvents();
    const QString cut = find<QLabel>(u"upcomingShowsBannerName"_s).text();
    EXPECT_TRUE(cut.endsWith(u'\u2026')) << cut.toStdString();
    click(u"upcomingShowsBannerDismiss"_s);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(device->getStringList(kDismissedShowBannersKey), (QStringList{u"s1"_s, u"s2"_s}));

    // The same device after a restart: still hidden.
    UpcomingShowsBanner again(*w.container, {});
    test::drainEvents();
    EXPECT_FALSE(again.controller().view());
}

} // namespace
} // namespace dadav
