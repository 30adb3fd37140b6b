// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's import and catalogue dialogs offscreen over a scripted web API: keys and focus,
// the draft handed to the editor, refusals kept in the dialog, Close while reading, the
// search's hint, ring, rows and pick on a manual clock, and the gallery shots.
#include "features/item_pages/ui/knife_editor_assists.h"

#include "core/api/api_client.h"
#include "core/state/provider_container.h"
#include "features/identify/identify_repository.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"
#include "testing/widget_test.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Drives both dialogs from typed key to the draft handed over, with a real repository and API
// client talking HTTP to a scripted server, so requests and sentences are checked at the two ends.
// A test scripts the route's answer, opens a dialog over the page, acts on widgets found by key
// and waits until the expected one shows or goes. Drafts that reach the editor side collect in
// `applied`, which stays empty when a dialog refuses or is closed. The catalogue search also runs
// on the manual clock, so its request goes out when the test advances time.
class EditorAssistsTest : public test::WidgetTest {
protected:
    // The override points the repository at the scripted server's address. The page has to be
    // visible before a dialog opens, because Qt counts a child as visible only while its ancestors
    // are, and `shown` relies on that.
    EditorAssistsTest() {
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWithValue(identifyRepositoryProvider,
                              std::make_shared<IdentifyRepository>(std::make_shared<ApiClient>(
                                  web.url().toString(), [] { return ApiSession{}; }))),
        });
        auto page = std::make_unique<QWidget>();
        page->resize(test::kGalleryWidth, test::kGalleryHeight);
        QWidget& shown = show(std::move(page));
        EXPECT_TRUE(waitFor([&] { return shown.isVisible(); }));
    }
    // Runs before the members are destroyed, so events still queued find the container, the clock
    // and `applied` alive.
    ~EditorAssistsTest() override { test::drainEvents(); }

    // Appends one pair per call, so the size of `applied` also shows how often a dialog called it.
    EditorDraftSink sink() {
        return [this](const Json& draft, bool overwrite) { applied.emplace_back(draft, overwrite); };
    }
    void openImport() {
        closed = false;
        // QCoro starts the coroutine at the call, so the dialog comes up although nothing awaits
        // the task; `running` holds it for the length of the test.
        running = std::make_unique<QCoro::Task<void>>(showImportUrlDialog(&root(), *container, sink()));
        ASSERT_TRUE(waitFor([&] { return shown(u"importUrlDialog"_s); }));
    }
    void openCatalog() {
        running =
            std::make_unique<QCoro::Task<void>>(showCatalogSearchDialog(&root(), *container, sink(), clock));
        ASSERT_TRUE(waitFor([&] { return shown(u"catalogSearchDialog"_s); }));
    }
    // False both for a missing and for a hidden widget, so it can be polled before a dialog exists
    // and after it has gone.
    [[nodiscard]] bool shown(const QString& key) const {
        const auto widgets = root().findChildren<QWidget*>(key);
        return !widgets.isEmpty() && widgets.front()->isVisible();
    }
    [[nodiscard]] QString textOf(const QString& key) const { return find<QLabel>(key).text(); }
    // Replaces the field's text, whereas `type` adds to it: "p" then "a" there searches for "pa".
    void typeInto(const QString& key, const QString& text) {
        auto& field = find<QLineEdit>(key);
        field.clear();
        QTest::keyClicks(&field, text);
    }

    test::ScriptedHttpServer web;
    test::ManualClock clock;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QCoro::Task<void>> running;
    std::vector<std::pair<Json, bool>> applied;
    bool closed = false;
};

TEST_F(EditorAssistsTest, ImportSendsTheLinkWithItsSchemeAndHandsTheDraftOn) {
    web.on("POST", u"/api/vault/import-url"_s,
           test::ScriptedResponse::json(
               200, R"({"identified":true,"draft":{"brand":"Spyderco","model":"Para 3"}})"));
    openImport();
    EXPECT_EQ(QApplication::focusWidget(), &find<QLineEdit>(u"importUrlField"_s));
    EXPECT_EQ(find<QLineEdit>(u"importUrlField"_s).placeholderText(), u"https://..."_s);
    EXPECT_TRUE(find<QPushButton>(u"importKeepMine"_s).isChecked());
    EXPECT_FALSE(find<QPushButton>(u"importOverwrite"_s).isChecked());
    EXPECT_FALSE(shown(u"importUrlReason"_s));
    ASSERT_TRUE(test::renderGalleryShot(root(), u"editor_import_url_dialog"_s));

    // A tap outside the card does not close it.
    QTest::mouseClick(&find(u"importUrlDialog"_s), Qt::LeftButton, {}, QPoint(8, 8));
    // Lets a close that was merely queued take effect, so the next check can't pass too early.
    test::drainEvents();
    ASSERT_TRUE(shown(u"importUrlDialog"_s));

    // The chips exclude each other: checking one clears the other, and the choice arrives as the
    // sink's `overwrite`.
    click(u"importOverwrite"_s);
    EXPECT_TRUE(find<QPushButton>(u"importOverwrite"_s).isChecked());
    EXPECT_FALSE(find<QPushButton>(u"importKeepMine"_s).isChecked());
    typeInto(u"importUrlField"_s, u"  shop.example/para-3 "_s);
    press(u"importUrlField"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !shown(u"importUrlDialog"_s); }));
    EXPECT_EQ(web.last().jsonBody(), Json::parse(R"({"url":"https://shop.example/para-3"})"));
    ASSERT_EQ(applied.size(), 1U);
    // The sink gets the inner "draft" object, without the "identified" wrapper around it.
    EXPECT_EQ(applied[0].first, Json::parse(R"({"brand":"Spyderco","model":"Para 3"})"));
    EXPECT_TRUE(applied[0].second);
}

TEST_F(EditorAssistsTest, RefusalsStayInTheDialogWithTheirSentence) {
    struct Case {
        int status;
        const char* answer;
        QString reason;
    };
    // A 200 that identifies nothing shows the server's reason, or a stock sentence when there is
    // none. For the error statuses the dialog puts its own words in place of the server's: 402
    // with "Out." reads "You're out of credits."
    const Case cases[] = {
        {200, R"({"identified":false,"reason":"That page doesn't show a single product."})",
         u"That page doesn't show a single product."_s},
        {200, R"({"identified":false})", u"Couldn't read that page."_s},
        {402, R"({"error":"insufficient_credits","message":"Out."})", u"You're out of credits."_s},
        {429, R"({"error":"rate_limited","message":"Later."})", u"Slow down a moment."_s},
        {400, R"({"error":"invalid_url","message":"No."})",
         u"That doesn't look like a valid product link."_s},
    };
    openImport();
    // All cases run in one open dialog, so each refusal must leave it ready for another try.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        web.on("POST", u"/api/vault/import-url"_s, test::ScriptedResponse::json(c.status, c.answer));
        typeInto(u"importUrlField"_s, u"https://shop.example/"_s);
        click(u"importUrlSubmit"_s);
        // From the second case on this depends on a submit hiding the previous sentence; one left
        // visible would end the wait with the old text.
        ASSERT_TRUE(waitFor([&] { return shown(u"importUrlReason"_s); }));
        EXPECT_EQ(textOf(u"importUrlReason"_s), c.reason);
        EXPECT_TRUE(find<QLineEdit>(u"importUrlField"_s).isEnabled());
        EXPECT_EQ(find<QPushButton>(u"importUrlSubmit"_s).text(), u"Import"_s);
        EXPECT_TRUE(shown(u"importUrlDialog"_s));
    }
    ASSERT_TRUE(test::renderGalleryShot(root(), u"editor_import_url_refused"_s));
    EXPECT_TRUE(applied.empty());
}

TEST_F(EditorAssistsTest, CloseWhileReadingDropsTheLateAnswer) {
    test::ScriptedResponse slow =
        test::ScriptedResponse::json(200, R"({"identified":true,"draft":{"brand":"Late"}})");
    // Keeps the answer outstanding while the reading state is checked and the dialog closed.
    slow.delay = 400ms;
    web.on("POST", u"/api/vault/import-url"_s, slow);
    openImport();
    typeInto(u"importUrlField"_s, u"https://shop.example/p"_s);
    click(u"importUrlSubmit"_s);
    // The caption turning from "Cancel" to "Close" marks the start of reading, so the checks below
    // wait for it.
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"importUrlCancel"_s).text() == u"Close"_s; }));
    EXPECT_FALSE(find<QLineEdit>(u"importUrlField"_s).isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"importUrlSubmit"_s).isEnabled());
    EXPECT_EQ(find<QPushButton>(u"importUrlSubmit"_s).text(), u"Reading..."_s);
    EXPECT_TRUE(find<QPushButton>(u"importOverwrite"_s).isEnabled()) << "the chips stay usable";
    click(u"importUrlCancel"_s);
    ASSERT_TRUE(waitFor([&] { return !shown(u"importUrlDialog"_s); }));
    // The answer still on its way finds no dialog; the controller's tests pin that it is dropped.
    EXPECT_TRUE(applied.empty());
}

TEST_F(EditorAssistsTest, SearchShowsTheHintThenTheRingThenTheRowsAndAPickOverwrites) {
    // Each row covers a case: complete with its own draft, a long model without brand or variant,
    // and one with an image address.
    web.on("GET", u"/api/catalog/search"_s, test::ScriptedResponse::json(200, R"({"results":[
        {"brand":"Spyderco","model":"Para 3","variant":"C223GP","draft":{"brand":"Spyderco","model":"Para 3"}},
        {"model":"A model whose name is long enough to be cut with an ellipsis somewhere along the row width of this dialog, surely by now"},
        {"brand":"Benchmade","model":"Bugout","image_url":"http://127.0.0.1:9/none.jpg"}]})"));
    openCatalog();
    EXPECT_EQ(QApplication::focusWidget(), &find<QLineEdit>(u"catalogSearchField"_s));
    EXPECT_EQ(textOf(u"catalogHint"_s), u"Type at least 2 characters."_s);
    // One character is below the minimum of two, so the hint stays and no search starts.
    type(u"catalogSearchField"_s, u"p"_s);
    test::drainEvents();
    EXPECT_TRUE(shown(u"catalogHint"_s));
    type(u"catalogSearchField"_s, u"a"_s);
    test::drainEvents();
    EXPECT_TRUE(shown(u"catalogSearching"_s)) << "the ring shows at once";
    // The ring precedes the request, which is held back until the manual clock moves; real time
    // passing can't send it.
    EXPECT_TRUE(web.requests().isEmpty());
    clock.advance(300ms);
    ASSERT_TRUE(waitFor([&] { return shown(u"catalogResult0"_s); }));
    EXPECT_EQ(web.last().query, u"q=pa"_s);
    // Model first, then brand and variant joined by the dot.
    EXPECT_EQ(find(u"catalogResult0"_s).accessibleName(), u"Para 3, Spyderco \u00B7 C223GP"_s);
    EXPECT_EQ(find(u"catalogResult1"_s).accessibleName().left(7), u"A model"_s) << "no subtitle without both";
    // Both kinds of thumbnail share the key pattern, so the widget's class tells them apart.
    EXPECT_TRUE(qobject_cast<QLabel*>(&find(u"catalogThumb0"_s))) << "no image: the placeholder";
    EXPECT_FALSE(qobject_cast<QLabel*>(&find(u"catalogThumb2"_s))) << "an image address: the picture view";
    ASSERT_TRUE(test::renderGalleryShot(root(), u"editor_catalog_search_results"_s));

    click(u"catalogResult0"_s);
    ASSERT_TRUE(waitFor([&] { return !shown(u"catalogSearchDialog"_s); }));
    ASSERT_EQ(applied.size(), 1U);
    EXPECT_EQ(applied[0].first, Json::parse(R"({"brand":"Spyderco","model":"Para 3"})"));
    EXPECT_TRUE(applied[0].second) << "a catalogue pick always overwrites";
}

TEST_F(EditorAssistsTest, SearchFailuresAndEmptyAnswersFillTheArea) {
    // An empty list is a successful answer and gets its own text, apart from the error below.
    web.on("GET", u"/api/catalog/search"_s, test::ScriptedResponse::json(200, R"({"results":[]})"));
    openCatalog();
    type(u"catalogSearchField"_s, u"zz"_s);
    clock.advance(300ms);
    ASSERT_TRUE(waitFor([&] { return shown(u"catalogEmpty"_s); }));
    EXPECT_EQ(textOf(u"catalogEmpty"_s), u"No matches in the catalog."_s);

    web.on("GET", u"/api/catalog/search"_s,
           test::ScriptedResponse::json(503, R"({"error":"busy","message":"The catalogue is resting."})"));
    // Changing the text starts a new search, which meets the answer scripted just before.
    typeInto(u"catalogSearchField"_s, u"zed"_s);
    clock.advance(300ms);
    ASSERT_TRUE(waitFor([&] { return shown(u"catalogError"_s); }));
    // The server's message is shown as it came, unlike the import's error statuses.
    EXPECT_EQ(textOf(u"catalogError"_s), u"The catalogue is resting."_s);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"editor_catalog_search_error"_s));
    // Escape works with the focus in the field and closes without a pick, so the sink isn't
    // called.
    press(u"catalogSearchField"_s, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !shown(u"catalogSearchDialog"_s); }));
    EXPECT_TRUE(applied.empty());
}

} // namespace
} // namespace dadav
