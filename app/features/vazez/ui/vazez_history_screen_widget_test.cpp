// SPDX-License-Identifier: GPL-3.0-or-later
// The history screen offscreen over a scripted backend: the signed-out text, paging, chips and the
// failure panel.
#include "features/vazez/ui/vazez_history_screen.h"

#include "core/state/provider_container.h"
#include "shared/chip.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

QByteArray historyRows(int count, int from = 0) {
    Json rows = Json::array();
    for (int i = from; i < from + count; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", 900 - i);
        rows.push_back(
            Json{{"id", id},
                 {"platform", i % 2 ? "ebay" : "desktop"},
                 {"raw_title", "Lot " + std::to_string(i)},
                 {"parsed_brand", i % 3 ? "Spyderco" : "Benchmade"},
                 {"parsed_model", i % 3 ? "Para 3" : "Bugout 535"},
                 {"bid_at_check", 80 + i},
                 {"market_median", 140.5 + i},
                 {"market_low", 110},
                 {"market_high", 190},
                 {"market_n", 12},
                 {"retail_median", 170},
                 {"created_at", "2026-03-" + std::to_string(10 + i % 18) + "T10:00:00.000001+00:00"}});
    }
    return dumpJson(rows);
}

class VazezHistoryScreenTest : public test::WidgetTest {
protected:
    bool shown(const QString& key) const {
        const auto* widget = root().findChild<QWidget*>(key);
        return widget && widget->isVisibleTo(&root());
    }
    QUrlQuery lastQuery() const { return QUrlQuery(w.backend.server.last().query); }
    test::ScriptedWindow w;
};

TEST_F(VazezHistoryScreenTest, PagesBackFiftyAtATime) {
    w.backend.server.on("GET", u"/rest/v1/live_checks"_s, test::ScriptedResponse::json(200, historyRows(51)));
    showFilling([&](QWidget* parent) { return new VazezHistoryScreen(*w.container, parent); });
    ASSERT_TRUE(waitFor([&] { return shown(u"vazezHistoryRow0"_s); }));
    EXPECT_TRUE(shown(u"vazezHistoryRow49"_s));
    EXPECT_FALSE(root().findChild<QWidget*>(u"vazezHistoryRow50"_s));
    EXPECT_EQ(find<QLabel>(u"vazezHistoryRow0Title"_s).text(), u"Benchmade Bugout 535"_s);
    EXPECT_TRUE(find<Chip>(u"vazezHistoryPlatform0"_s).isSelected());
    EXPECT_FALSE(shown(u"vazezHistoryBackToNewest"_s));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"vazez_history"_s));

    w.backend.server.on("GET", u"/rest/v1/live_checks"_s,
                        test::ScriptedResponse::json(200, historyRows(3, 50)));
    click(u"vazezHistoryLoadOlder"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"vazezHistoryBackToNewest"_s); }));
    EXPECT_TRUE(lastQuery()
                    .queryItemValue(u"or"_s, QUrl::FullyDecoded)
                    .contains(u"00000000-0000-4000-8000-000000000851"_s));
    EXPECT_FALSE(shown(u"vazezHistoryLoadOlder"_s));

    // Tapping the selected chip on an older page goes back to the newest one, with the typed search.
    w.backend.server.on("GET", u"/rest/v1/live_checks"_s, test::ScriptedResponse::json(200, "[]"));
    find<QLineEdit>(u"vazezHistorySearch"_s).setText(u"para"_s);
    click(u"vazezHistoryPlatform0"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"vazezHistoryEmpty"_s); }));
    EXPECT_FALSE(shown(u"vazezHistoryBackToNewest"_s));
    EXPECT_TRUE(lastQuery().queryItemValue(u"or"_s, QUrl::FullyDecoded).contains(u"imatch.para"_s));
    click(u"vazezHistoryPlatform3"_s);
    ASSERT_TRUE(waitFor([&] { return find<Chip>(u"vazezHistoryPlatform3"_s).isSelected(); }));
    EXPECT_FALSE(find<Chip>(u"vazezHistoryPlatform0"_s).isSelected());
}

TEST_F(VazezHistoryScreenTest, AFailedLoadOffersRetry) {
    w.backend.server.on("GET", u"/rest/v1/live_checks"_s,
                        test::ScriptedResponse::json(500, R"({"code":"XX000","message":"boom"})"));
    showFilling([&](QWidget* parent) { return new VazezHistoryScreen(*w.container, parent); });
    ASSERT_TRUE(waitFor([&] { return shown(u"errorStateText"_s); }));
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), vazez_history_text::kFailed);
    w.backend.server.on("GET", u"/rest/v1/live_checks"_s, test::ScriptedResponse::json(200, historyRows(2)));
    click(u"errorStateRetry"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"vazezHistoryRow1"_s); }));
    EXPECT_TRUE(shown(u"vazezHistorySearch"_s));
}

TEST(VazezHistorySignedOut, AsksToSignIn) {
    test::ScriptedWindow signedOut(QString{});
    VazezHistoryScreen screen(*signedOut.container);
    EXPECT_TRUE(screen.findChild<QLabel*>(u"vazezHistorySignIn"_s));
}

} // namespace
} // namespace dadav
