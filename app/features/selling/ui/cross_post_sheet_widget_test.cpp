// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ui/cross_post_sheet.h"

#include "core/async/detached.h"
#include "core/state/provider_container.h"
#include "testing/gallery.h"
#include "testing/scripted_backend.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::ScriptedResponse;

// Tests the cross-post sheet by opening it in a window backed by a scripted server and working its
// controls by object name. Each test builds a knife, calls open(), then checks texts, visibility
// and button states. One test covers the requirements view, one saves a listing through a PATCH
// route, and one builds venue texts. The window member supplies the container and the fake
// backend, so routes have to be set before the click that uses them.
class CrossPostSheetWidgetTest : public test::WidgetTest {
protected:
    // The base knife has a price but no cover image, so the photo requirement stays unmet until a
    // test sets coverImageUrl.
    Knife item() {
        Knife knife;
        knife.id = u"k1"_s;
        knife.userId = window.backend.member();
        knife.brand = u"Spyderco"_s;
        knife.model = u"Para 3"_s;
        knife.bladeSteel = u"S45VN"_s;
        knife.handleMaterial = u"g10"_s;
        knife.condition = u"excellent"_s;
        knife.askPrice = 120;
        knife.updatedAt = u"2026-01-01T00:00:00Z"_s;
        return knife;
    }
    // The sheet's task finishes when the sheet closes, so it runs detached here; awaiting it would
    // block the test before any click.
    void open(Knife knife, std::optional<bool> profileIsPublic,
              std::function<void(const CaseListingValues&)> changed = {}) {
        QWidget& page = showFilling([](QWidget* parent) { return new QWidget(parent); });
        runDetached(CrossPostSheet::show(&page, *window.container, std::move(knife), std::nullopt,
                                         profileIsPublic, std::move(changed)),
                    u"test sheet"_s);
        ASSERT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"crossPostSheet"_s).isEmpty(); }));
        ASSERT_TRUE(settled());
    }
    // The sheet rises and is placed again as its content grows; a control is pointed at (or the
    // sheet shot) once the sheet has stayed put for a few turns.
    ::testing::AssertionResult settled() {
        // Any movement resets the count to 0. With a new rectangle seen as A, A, A, A the count
        // runs 0, 1, 2, 3, so four equal looks in a row are needed.
        QRect last;
        int still = 0;
        return waitFor([&] {
            const QWidget& sheet = find(u"crossPostSheet"_s);
            const QRect now(sheet.mapToGlobal(QPoint(0, 0)), sheet.size());
            still = now == last ? still + 1 : 0;
            last = now;
            return still >= 3;
        });
    }

    test::ScriptedWindow window;
};

TEST_F(CrossPostSheetWidgetTest, TheCaseViewShowsItsRequirementsAndLists) {
    Knife knife = item();
    open(knife, false);
    EXPECT_EQ(find<QLineEdit>(u"crossPostAskPrice"_s).text(), u"120.0"_s);
    EXPECT_TRUE(find(u"crossPostNeedPhoto"_s).isVisible());
    EXPECT_TRUE(find(u"crossPostNeedPublic"_s).isVisible());
    // With neither a photo nor a public profile the switch is disabled, and the save button stays
    // hidden.
    EXPECT_FALSE(find<QAbstractButton>(u"crossPostAvailable"_s).isEnabled());
    EXPECT_FALSE(find(u"crossPostSave"_s).isVisible());
    EXPECT_EQ(find<QLabel>(u"crossPostAvailableTitle"_s).text(), u"Not listed"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"cross_post_sheet_case"_s));
}

TEST_F(CrossPostSheetWidgetTest, ListingSavesAndTellsTheEditor) {
    // Answers with a base row overlaid by the fields that were sent, so the sheet reads its own
    // values back. The reply is wrapped in brackets because it is an array of rows.
    window.backend.server.on("PATCH", u"/rest/v1/knives"_s, [this](const test::RecordedRequest& request) {
        Json row{{"id", "k1"},
                 {"user_id", window.backend.member().toStdString()},
                 {"brand", "Spyderco"},
                 {"model", "Para 3"},
                 {"updated_at", "2026-01-02T00:00:00Z"}};
        const Json body = request.jsonBody();
        for (const auto& [key, value] : body.items())
            row[key] = value;
        return ScriptedResponse::json(200, QByteArray::fromStdString("[" + dumpJsonText(row) + "]"));
    });
    Knife knife = item();
    // A cover image on the test server's own address meets the photo requirement, and the true
    // passed to open() meets the profile one.
    knife.coverImageUrl =
        window.backend.server.url().toString() + u"/storage/v1/object/public/knife-photos/a.jpg"_s;
    std::optional<CaseListingValues> saved;
    open(knife, true, [&](const CaseListingValues& values) { saved = values; });
    EXPECT_FALSE(find(u"crossPostNeedPhoto"_s).isVisible());
    click(u"crossPostAvailable"_s);
    EXPECT_TRUE(find(u"crossPostAskNote"_s).isVisible());
    EXPECT_EQ(find<QPushButton>(u"crossPostSave"_s).text(), u"List this piece"_s);
    // Switching on availability reveals more controls and the sheet grows, so the next click waits
    // until it has stopped moving.
    ASSERT_TRUE(settled());
    click(u"crossPostKind_both"_s);
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"crossPostKind_both"_s).isChecked(); }));
    click(u"crossPostSave"_s);
    ASSERT_TRUE(waitFor([&] { return saved.has_value(); }));
    EXPECT_EQ(saved->askKind, u"both"_s);
    EXPECT_EQ(saved->askPrice, 120.0);
    EXPECT_TRUE(saved->forSaleAt);
    // The button label is awaited separately, as it may change after the callback has run.
    EXPECT_TRUE(waitFor([&] { return find<QPushButton>(u"crossPostSave"_s).text() == u"Save listing"_s; }));
}

TEST_F(CrossPostSheetWidgetTest, AVenueGivesItsTextsAndKeepsThePrice) {
    open(item(), true);
    click(u"crossPostVenue_bladeforums"_s);
    EXPECT_FALSE(find(u"crossPostCaseView"_s).isVisible());
    EXPECT_EQ(find<QLineEdit>(u"crossPostPrice"_s).text(), u"120.0"_s);
    // The same price of 120 reads "120.0" in the edit field but "$120" in the title.
    EXPECT_EQ(find<QLabel>(u"crossPostText_title"_s).text(), u"[FS] Spyderco Para 3 \u2014 $120"_s);
    type(u"crossPostNotes"_s, u"Includes pouch"_s);
    EXPECT_TRUE(find<QLabel>(u"crossPostText_body"_s).text().contains(u"Includes pouch"_s));
    click(u"crossPostCopy_title"_s);
    // Copying marks the button of that one text; the body's button keeps its label.
    EXPECT_EQ(find<QPushButton>(u"crossPostCopy_title"_s).text(), u"Copied"_s);
    EXPECT_EQ(find<QPushButton>(u"crossPostCopy_body"_s).text(), u"Copy"_s);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"cross_post_sheet_bladeforums"_s));
    // The generic venue has no separate title, so its title block is hidden.
    click(u"crossPostVenue_generic"_s);
    EXPECT_FALSE(find(u"crossPostTitleBlock"_s).isVisible());
}

} // namespace
} // namespace dadav
