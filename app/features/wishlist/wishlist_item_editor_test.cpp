// SPDX-License-Identifier: GPL-3.0-or-later
// The wanted-item form without a window: its number and spec rules across category switches, and
// the save, alert and load sequences on a scripted backend and site.
#include "core/api/api_providers.h"
#include "core/platform/haptics.h"
#include "features/wishlist/wishlist_item_editor.h"
#include "features/wishlist/wishlist_repository.h"
#include "features/wishlist/wishlist_test_fixture.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/scripted_http_server.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Checks the editor controller on two levels. The rule tests build it with no repository and no
// haptics and look only at how texts, drafts and specs turn into an item. The fixture tests run
// load, save and remove through a real repository against two scripted servers, one holding the
// item rows and one answering the alert calls. Responses have to be scripted before the task that
// needs them runs, and an edit has to be loaded before it can be saved.
const QString kEditorMember = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kEditorItems = QStringLiteral("/rest/v1/wishlist_items");
const QString kEditorAlerts = QStringLiteral("/api/wishlist/items/i1/alerts");

TEST(WishlistItemEditorRules, NumbersAndPhotoTypes) {
    // Blank, unreadable, negative and infinite texts all give none; only zero and positive amounts
    // survive, with blanks around them ignored.
    const std::pair<const char*, std::optional<double>> numbers[] = {
        {"", std::nullopt},    {"  ", std::nullopt}, {"abc", std::nullopt}, {"-1", std::nullopt},
        {"inf", std::nullopt}, {" 0 ", 0.0},         {"99.5", 99.5},        {"1000000000", 1e9},
    };
    for (const auto& [text, value] : numbers)
        EXPECT_EQ(WishlistItemEditorController::num(QString::fromLatin1(text)), value) << text;
    // The third name has a folder ending in ".png", which must not decide the type of the file
    // inside it.
    const std::pair<const char*, const char*> photos[] = {
        {"/tmp/a.PNG", "png"},        {"shot.png", "png"}, {"C:\\dir.png\\photo.jpeg", "jpg"},
        {"/tmp/no_extension", "jpg"}, {"x.webp", "jpg"},
    };
    for (const auto& [name, ext] : photos)
        EXPECT_EQ(wishlistPhotoExtension(QString::fromLatin1(name)), QString::fromLatin1(ext)) << name;
}

TEST(WishlistItemEditorRules, SeedingShowsTheStoredValuesAndSpecsSurviveCategorySwitches) {
    // The null repository is fine here because nothing is loaded or saved.
    WishlistItemEditorController form(QStringLiteral("l1"), std::nullopt, nullptr, nullptr, {});
    // The specs mix keys of several categories with two that no category knows: "from_elsewhere"
    // has a value and "blank" holds only a space.
    form.seed(WishlistItem::fromJson(parseJson(std::string_view(
        R"({"id":"i1","category":"knife","brand":"Spyderco","blade_steel":"S30V","blade_shape":"drop_point",
            "blade_length_mm":76.2,"blade_finish":"satin","blade_color":"black","damascus_pattern":"ladder",
            "weight_g":88,"source_url":"https://shop.example/p","target_price":150,"retail_price":99.5,
            "specs":{"max_lumens":1200,"refill":"Parker G2","from_elsewhere":"kept","blank":" ","usb_c_charging":true,
                     "windproof":true}})"))));
    EXPECT_EQ(form.texts.target, QStringLiteral("150.0"));
    EXPECT_EQ(form.texts.retail, QStringLiteral("99.5"));
    // 76.2 mm divided by 25.4 is 3 inches.
    EXPECT_EQ(form.texts.bladeLength, QStringLiteral("3"));
    // Filled although the category is knife, because seeding prepares the rows of all categories.
    EXPECT_EQ(form.specTextOf(QStringLiteral("max_lumens")), QStringLiteral("1200"));

    // A knife writes its own blade fields and no specs of other categories.
    WishlistItem knife = form.collect();
    EXPECT_EQ(knife.bladeSteel, QStringLiteral("S30V"));
    EXPECT_EQ(knife.bladeFinish, QStringLiteral("satin"));
    // The other categories' keys are dropped as known but not a knife's, and "blank" is dropped
    // for having no visible text.
    EXPECT_EQ(knife.specs, (Json{{"from_elsewhere", "kept"}}));

    form.setCategory(QStringLiteral("pen"));
    // Typed the way a widget does it, straight into the row's text; the padding checks that the
    // write trims it.
    form.specText(QStringLiteral("pen_type")) = QStringLiteral("  Fountain ");
    const WishlistItem pen = form.collect();
    // Shape and length aren't limited to knives, so they are still written for a pen, unlike the
    // steel below.
    EXPECT_EQ(pen.bladeShape, QStringLiteral("drop_point"));
    EXPECT_EQ(pen.bladeLengthMm, 76.2);
    EXPECT_EQ(pen.bladeSteel, std::nullopt);
    EXPECT_EQ(pen.bladeFinish, std::nullopt);
    EXPECT_EQ(pen.bladeColor, std::nullopt);
    EXPECT_EQ(pen.damascusPattern, std::nullopt);
    EXPECT_EQ(pen.weightG, 88.0);
    EXPECT_EQ(pen.sourceUrl, QStringLiteral("https://shop.example/p"));
    // The refill comes back with the pen category although the knife write left it out: the form
    // kept its text all along.
    EXPECT_EQ(pen.specs,
              (Json{{"from_elsewhere", "kept"}, {"pen_type", "Fountain"}, {"refill", "Parker G2"}}));

    struct Case {
        const char* lumens;
        Json stored; // null: left out
    };
    // One number of each kind, then three texts that must leave the key out: negative, not a
    // number, and blank.
    const Case cases[] = {{"12", 12}, {"3.5", 3.5}, {"-4", nullptr}, {"bright", nullptr}, {" ", nullptr}};
    form.setCategory(QStringLiteral("flashlight"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lumens);
        form.specText(QStringLiteral("max_lumens")) = QString::fromLatin1(c.lumens);
        const Json specs = form.cleanedSpecs();
        if (c.stored.is_null()) {
            EXPECT_FALSE(specs.contains("max_lumens"));
        } else {
            ASSERT_TRUE(specs.contains("max_lumens"));
            EXPECT_EQ(specs.at("max_lumens"), c.stored);
            // JSON equality treats 12 and 12.0 as equal, so the comparison above can't tell
            // whether an integer was stored as one.
            EXPECT_EQ(specs.at("max_lumens").is_number_integer(), c.stored.is_number_integer());
        }
        // The toggle was seeded as true and is read from specValues, so changing the lumens text
        // leaves it alone.
        EXPECT_EQ(specs.value("usb_c_charging", Json()), true);
        EXPECT_FALSE(specs.contains("windproof")) << "another category's toggle";
    }
    form.setCategory(QStringLiteral("zippo"));
    // The seed stored this toggle as true; removing it gives the state of a toggle nobody has
    // touched.
    form.specValues.erase("windproof");
    EXPECT_EQ(form.cleanedSpecs().value("windproof", Json()), false)
        << "an untouched toggle is written false";
}

TEST(WishlistItemEditorRules, ADraftFillsTheFormByItsOverwriteRule) {
    // Besides usable values the draft has an empty variant, and a category, target, notes and
    // specs that must not reach the form.
    const Json draft = parseJson(std::string_view(
        R"({"category":"pen","brand":"Spyderco","model":"Para 3","variant":"","blade_steel":"CPM S45VN",
            "blade_length_mm":82.55,"retail_price":288,"weight_g":99,"opener":"thumb hole","blade_finish":"satin",
            "source_url":"https://shop.example/para-3","cover_image_url":"https://shop.example/p3.jpg",
            "target_price":10,"notes":"from the page","specs":{"from_elsewhere":"x"}})"));
    struct Case {
        const char* name;
        bool overwrite;
        bool ownCover;
        const char* brand; // what the form shows after the draft
        const char* steel;
        const char* retail;
        std::optional<double> weight;
        const char* opener;
        const char* source;
        const char* cover;
    };
    const Case cases[] = {
        // The member's "Benchmade", weight 88 and source stay; gaps take the draft.
        {"import", false, false, "Benchmade", "CPM S45VN", "288", 88, "thumb hole", "https://mine.example",
         "https://shop.example/p3.jpg"},
        // A catalogue hit wins where it has a value, never clears one, never replaces a cover.
        {"catalogue", true, true, "Spyderco", "CPM S45VN", "288", 99, "thumb hole", "https://mine.example",
         "https://mine.example/own.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WishlistItemEditorController form(QStringLiteral("l1"), std::nullopt, nullptr, nullptr, {});
        // This item has no model, steel, opener or finish, so those are the gaps the draft may
        // fill in both modes.
        form.seed(WishlistItem::fromJson(parseJson(std::string_view(
            R"({"brand":"Benchmade","variant":"Mini","weight_g":88,"source_url":"https://mine.example",
                "notes":"mine","target_price":150,"specs":{"from_elsewhere":"mine"}})"))));
        // Set after seeding, since seed() replaces the cover with the item's, which is none here.
        if (c.ownCover)
            form.coverUrl = QStringLiteral("https://mine.example/own.jpg");
        form.applyDraft(draft, c.overwrite);
        EXPECT_EQ(form.texts.brand, QString::fromUtf8(c.brand));
        EXPECT_EQ(form.texts.model, QStringLiteral("Para 3"));
        EXPECT_EQ(form.texts.variant, QStringLiteral("Mini")) << "an empty draft value never clears";
        EXPECT_EQ(form.texts.steel, QString::fromUtf8(c.steel));
        // 82.55 mm divided by 25.4 is 3.25 inches.
        EXPECT_EQ(form.texts.bladeLength, QStringLiteral("3.25"));
        EXPECT_EQ(form.texts.retail, QString::fromUtf8(c.retail));
        EXPECT_EQ(form.coverUrl, QString::fromUtf8(c.cover));
        // What a draft never brings: its category, target, notes and specs.
        EXPECT_EQ(form.category, QStringLiteral("knife"));
        // The seeded target shows "150.0" where the draft's retail price shows "288": seeding
        // formats the amount, while a draft keeps the number as it was written.
        EXPECT_EQ(form.texts.target, QStringLiteral("150.0"));
        EXPECT_EQ(form.texts.notes, QStringLiteral("mine"));
        // Weight, opener, finish and source link have no text in the form, so the collected item
        // is where their merge shows.
        const WishlistItem written = form.collect();
        EXPECT_EQ(written.weightG, c.weight);
        EXPECT_EQ(written.opener, QString::fromUtf8(c.opener));
        EXPECT_EQ(written.bladeFinish, QStringLiteral("satin"));
        EXPECT_EQ(written.sourceUrl, QString::fromUtf8(c.source));
        EXPECT_EQ(written.specs.value("from_elsewhere", Json()), "mine");
    }
    // With no link of its own the form takes the draft's, which shows that the link above stayed
    // because it was already there.
    WishlistItemEditorController blank(QStringLiteral("l1"), std::nullopt, nullptr, nullptr, {});
    blank.applyDraft(draft);
    EXPECT_EQ(blank.collect().sourceUrl, QStringLiteral("https://shop.example/para-3"));
    // A brand that is a number has the wrong shape and must throw, not be turned into text.
    EXPECT_THROW(blank.applyDraft(Json{{"brand", 7}}), JsonFormatError);

    EXPECT_TRUE(WishlistItemEditorController::draftHasCover(draft));
    // A missing, an empty and a null cover all count as none.
    for (const Json& none :
         {Json::object(), Json{{"cover_image_url", ""}}, Json{{"cover_image_url", nullptr}}})
        EXPECT_FALSE(WishlistItemEditorController::draftHasCover(none)) << none.dump();
}

// Holds the two servers, the repository and the refresh counter shared by the tests below. Members
// are built in the order they are declared, which matters here: the fixture `f` needs the site's
// URL and the backend's client, and the repository pointer needs `f`.
class WishlistItemEditorTest : public ::testing::Test {
protected:
    std::unique_ptr<WishlistItemEditorController> open(std::optional<QString> itemId) {
        // The callback captures the fixture; forms are locals of the tests and are gone before the
        // counter is.
        return std::make_unique<WishlistItemEditorController>(
            QStringLiteral("l1"), std::move(itemId), repository, haptics, [this] { ++listsChanged; });
    }
    // An edit form that went through a real load(), so it is writable and remembers 120 as the
    // loaded target.
    std::unique_ptr<WishlistItemEditorController> loaded() {
        server.on(
            "GET", kEditorItems,
            ScriptedResponse::json(
                200,
                R"({"id":"i1","list_id":"l1","brand":"Benchmade","model":"Bugout","target_price":120})"));
        auto form = open(QStringLiteral("i1"));
        runTask(form->load());
        return form;
    }

    test::ScriptedBackend backend{{.member = kEditorMember}};
    test::ScriptedHttpServer& server = backend.server;
    test::ScriptedHttpServer site;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(backend.clock);
    test::WishlistFixture f{backend.client, backend.clock,
                            apiClientSignedInOn(site.url().toString(), backend.client)};
    // The fixture `f` owns the repository, so this pointer gets a deleter that does nothing; an
    // ordinary one would delete it a second time.
    std::shared_ptr<WishlistRepository> repository{f.repo.get(), [](WishlistRepository*) {}};
    int listsChanged = 0;
};

TEST_F(WishlistItemEditorTest, ANewItemIsInsertedWithItsTargetAndBlankNamesFallBack) {
    server.on("POST", kEditorItems, ScriptedResponse::json(201, R"({"id":"i9","list_id":"l1"})"));
    auto form = open(std::nullopt);
    EXPECT_TRUE(form->canWrite());
    // Zero must arrive as an amount, while the negative retail price below must arrive as null.
    form->texts.target = QStringLiteral("0");
    form->texts.retail = QStringLiteral("-3");
    EXPECT_TRUE(runTask(form->save()));
    const Json body = server.last().jsonBody();
    // The form collects both names as empty; the fallbacks are put in on the way to the request.
    EXPECT_EQ(body["brand"], "Unknown");
    EXPECT_EQ(body["model"], "Unnamed");
    EXPECT_EQ(body["target_price"], 0.0);
    EXPECT_TRUE(body["retail_price"].is_null());
    EXPECT_EQ(body["list_id"], "l1");
    EXPECT_EQ(listsChanged, 1);
    // The insert already carried the target, so no separate alert call may follow.
    EXPECT_TRUE(site.requestsTo(kEditorAlerts).isEmpty());
}

TEST_F(WishlistItemEditorTest, AnEditSendsTheAlertTargetOnlyWhenItChanged) {
    site.on("PATCH", kEditorAlerts, ScriptedResponse::json(200, R"({"ok":true})"));
    server.on("PATCH", kEditorItems, ScriptedResponse::json(200, R"({"id":"i1","list_id":"l1"})"));
    auto form = loaded();
    ASSERT_TRUE(form->canWrite());
    EXPECT_EQ(form->texts.brand, QStringLiteral("Benchmade"));
    // The loaded 120 shows as "120.0" and parses back to the same number, so this save has to
    // leave the target out of the update and make no alert call.
    EXPECT_TRUE(runTask(form->save()));
    EXPECT_FALSE(server.last().jsonBody().contains("target_price"));
    EXPECT_TRUE(site.requestsTo(kEditorAlerts).isEmpty());

    // Clearing the target is a change from 120 to none, which is sent as an explicit null.
    form->texts.target = QString();
    EXPECT_TRUE(runTask(form->save()));
    ASSERT_EQ(site.requestsTo(kEditorAlerts).size(), 1);
    EXPECT_EQ(site.requestsTo(kEditorAlerts).front().jsonBody(), (Json{{"target_price", nullptr}}));
    // One refresh for each of the two saves; the alert call adds none.
    EXPECT_EQ(listsChanged, 2);
}

TEST_F(WishlistItemEditorTest, AFailedAlertCallKeepsTheScreenWithItsSentence) {
    // Only the alert call fails; the item update on the other server succeeds.
    site.on("PATCH", kEditorAlerts, ScriptedResponse::json(500, R"({"error":"down"})"));
    server.on("PATCH", kEditorItems, ScriptedResponse::json(200, R"({"id":"i1","list_id":"l1"})"));
    auto form = loaded();
    form->texts.target = QStringLiteral("90");
    EXPECT_FALSE(runTask(form->save()));
    EXPECT_EQ(form->error(), WishlistItemEditorController::kAlertTargetFailed);
    EXPECT_FALSE(form->saving());
    EXPECT_EQ(listsChanged, 1) << "the update itself went through";
    // The read from loaded() and one update: the failed alert call doesn't cause the update to be
    // sent again.
    EXPECT_EQ(server.requestsTo(kEditorItems).size(), 2);
}

TEST_F(WishlistItemEditorTest, AFailedSaveKeepsTheFormAndShowsTheFailure) {
    server.on("POST", kEditorItems, ScriptedResponse::json(500, R"({"message":"no connection"})"));
    auto form = open(std::nullopt);
    form->texts.brand = QStringLiteral("Chris Reeve");
    EXPECT_FALSE(runTask(form->save()));
    // The wording comes from the shared failure texts, so the test only asks that there is some.
    EXPECT_TRUE(form->error().has_value());
    EXPECT_FALSE(form->error()->isEmpty());
    EXPECT_FALSE(form->saving());
    // A failed insert must leave the form ready for another try, with the typed brand still in it.
    EXPECT_TRUE(form->canWrite());
    EXPECT_EQ(form->texts.brand, QStringLiteral("Chris Reeve"));
    // Nothing was stored, so the lists have no reason to refresh.
    EXPECT_EQ(listsChanged, 0);
}

TEST_F(WishlistItemEditorTest, AFormWhoseReadFailedNeverWritesUntilARetryLoadsIt) {
    server.onceThen("GET", kEditorItems, ScriptedResponse::json(500, R"({"message":"down"})"));
    // The update and the delete are scripted to succeed from the start, so only the controller's
    // own check can hold them back.
    server.on("PATCH", kEditorItems, ScriptedResponse::json(200, R"({"id":"i1","list_id":"l1"})"));
    server.on("DELETE", kEditorItems, ScriptedResponse::json(200, R"([{"id":"i1","list_id":"l1"}])"));
    auto form = open(QStringLiteral("i1"));
    // The item id alone puts the form in its loading state, before load() has been called.
    EXPECT_FALSE(form->canWrite()) << "nothing is read yet";
    runTask(form->load());
    EXPECT_TRUE(form->loadFailed());
    EXPECT_TRUE(form->error().has_value());
    EXPECT_FALSE(form->canWrite());
    EXPECT_FALSE(runTask(form->save()));
    EXPECT_FALSE(runTask(form->remove()));
    // A count of one shows that save() and remove() returned before sending anything.
    EXPECT_TRUE(server.requestsTo(kEditorItems).size() == 1) << "only the read";

    server.on("GET", kEditorItems,
              ScriptedResponse::json(200, R"({"id":"i1","list_id":"l1","brand":"Hinderer"})"));
    // The same form loads again: a good read clears the error, fills the texts and opens the form
    // for writing.
    runTask(form->load());
    EXPECT_FALSE(form->loadFailed());
    EXPECT_EQ(form->error(), std::nullopt);
    EXPECT_EQ(form->texts.brand, QStringLiteral("Hinderer"));
    EXPECT_TRUE(runTask(form->save()));
    EXPECT_EQ(server.last().jsonBody()["brand"], "Hinderer");
    // Removing right after a save works because save() has released the busy flag and the form
    // still counts as loaded.
    EXPECT_TRUE(runTask(form->remove()));
    EXPECT_EQ(server.last().method, "DELETE");
}

} // namespace
} // namespace dadav
