// SPDX-License-Identifier: GPL-3.0-or-later
// The item editor offscreen over test providers: loading and failure, the form per category, the
// combo fields in the form, category switches that keep typed text, "Required" with nothing
// written, the sale block, and the gallery shots.
#include "features/item_pages/ui/knife_editor_screen.h"

#include "core/api/api_client.h"
#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "data/pretty.h"
#include "features/identify/identify_repository.h"
#include "features/labels/labels_providers.h"
#include "features/profile/profile_providers.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_screen_test_overrides.h"
#include "features/vault/vault_test_harness.h"
#include "features/vault/widgets/ui/choice_combo_field.h"
#include "routes/ui/screen_registry.h"
#include "shared/error_state.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/scripted_http_server.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Decides how the replaced item read ends: Data returns what keItem holds, Fails throws, and Hangs
// waits on keNever so the loading page stays up. Tests switch the mode through keLoad while the
// screen is open, and the read runs again because it watches that provider.
enum class EditorLoad { Data, Fails, Hangs };

const StateProvider<EditorLoad> keLoad([](Ref&) { return EditorLoad::Data; }, {.name = "keLoad"});
// Starts as an empty Knife; start() puts storedKnife() in before the screen exists, and a test can
// replace it later to stand for a row that changed elsewhere.
const StateProvider<Knife> keItem([](Ref&) { return Knife{}; }, {.name = "keItem"});
const StateProvider<bool> keOnline([](Ref&) { return true; }, {.name = "keOnline"});
// Nothing in these tests completes this, so a read awaiting its future stays pending. A test
// leaves the hanging state by changing keLoad, which starts a fresh read, not by finishing this
// one.
Completer<Knife> keNever;

// Lengths are in millimetres and the weight in grams, while the form shows other units, so the
// expected texts of the first test are derived from these numbers. The lock key is one outside the
// offered list, and the opener holds two keys in one text; both are there for the combo fields to
// cope with.
Knife storedKnife() {
    Knife k;
    k.id = u"k1"_s;
    k.userId = test::kScriptedMember;
    k.brand = u"Spyderco"_s;
    k.model = u"Paramilitary 2"_s;
    k.variant = u"Sprint run"_s;
    k.bladeSteel = u"CPM S30V"_s;
    k.bladeLengthMm = 88.9;
    k.bladeThicknessMm = 3.81;
    k.weightG = 100;
    k.lockType = u"custom_lock"_s;
    k.bladeShape = u"leaf"_s;
    k.opener = u"thumb_stud, flipper_tab"_s;
    k.purchasePrice = 120;
    k.currentValue = 250;
    k.valueSource = u"user"_s;
    k.condition = u"like_new"_s;
    k.hasBox = true;
    k.boxCondition = u"good"_s;
    k.updatedAt = u"2026-03-01T10:00:00.123456+00:00"_s;
    return k;
}

class KnifeEditorScreenTest : public test::WidgetTest {
protected:
    // The body runs before any member is destroyed, so events still queued are delivered while the
    // container, the servers and the harness are alive.
    ~KnifeEditorScreenTest() override { test::drainEvents(); }

    // Builds the container with its overrides, sets the item and the load mode, then shows the
    // editor and lets its first events run. Most tests can therefore assert on the form straight
    // after this returns. Navigation ends up in `went`, and an empty `review` leaves the editor's
    // own default in place.
    KnifeEditorScreen& start(KnifeEditorInputs inputs, EditorLoad load = EditorLoad::Data,
                             std::function<QCoro::Task<void>(QWidget*)> review = {}) {
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            test::overrideSignedInMember([](Ref&) { return std::optional<QString>(test::kScriptedMember); }),
            overrideWith(knifeEditorProvider,
                         [](Ref& ref, const QString&) -> QCoro::Task<Knife> {
                             (void)ref.watch(isOnlineProvider); // read again when the online state changes
                             // Both watches come before the branches, so the read depends on the
                             // mode and the item even when it then throws or hangs. Watching them
                             // further down would leave a failed or hanging read deaf to later
                             // changes.
                             const EditorLoad mode = ref.watch(keLoad);
                             Knife item = ref.watch(keItem);
                             if (mode == EditorLoad::Fails)
                                 throw std::runtime_error("the item is down");
                             if (mode == EditorLoad::Hangs)
                                 co_return co_await keNever.future();
                             co_return item;
                         }),
            overrideWith(
                subVaultsProvider,
                [](Ref&) -> QCoro::Task<std::vector<SubVault>> {
                    // Two sub-vaults with known ids; the router test selects "s2" from its draft.
                    co_return std::vector<SubVault>{{u"s1"_s, u"Safe queens"_s}, {u"s2"_s, u"EDC"_s}};
                }),
            overrideWith(
                labelCatalogProvider,
                [](Ref&) -> QCoro::Task<std::vector<KnifeLabel>> { co_return std::vector<KnifeLabel>{}; }),
            overrideWith(knifeLabelsProvider,
                         [](Ref&, const QString&) -> QCoro::Task<std::vector<KnifeLabel>> {
                             co_return std::vector<KnifeLabel>{};
                         }),
            overrideWith(isOnlineProvider, [](Ref& ref) { return ref.watch(keOnline); }),
            overrideWith(meProvider, [](Ref&) -> QCoro::Task<std::optional<Me>> { co_return std::nullopt; }),
            overrideWithValue(vaultRepositoryProvider,
                              std::shared_ptr<VaultRepository>(std::shared_ptr<void>(), &harness.repo())),
            overrideWithValue(vaultOutboxStoreProvider, harness.sharedOutbox()),
            overrideWithValue(identifyRepositoryProvider,
                              std::make_shared<IdentifyRepository>(std::make_shared<ApiClient>(
                                  web.url().toString(), [] { return ApiSession{}; }))),
        });
        // Both states are set before the screen is created, so its first read already sees the
        // stored item and the requested mode.
        container->notifier(keItem).setState(storedKnife());
        container->notifier(keLoad).setState(load);
        KnifeEditorOptions options;
        options.go = [this](const QString& location) { went << location; };
        // Reports that there is nothing to pop, so closing has to fall back to `go`, where the
        // location is recorded.
        options.pop = [] { return false; };
        options.pendingReview = std::move(review);
        auto& screen = show(std::make_unique<KnifeEditorScreen>(*container, std::move(inputs), options));
        screen.resize(test::kGalleryWidth, test::kGalleryHeight);
        EXPECT_TRUE(waitFor([&] { return screen.isVisible(); }));
        test::drainEvents();
        return screen;
    }

    // Looks only at the first widget with this object name. Visibility in Qt needs every ancestor
    // to be visible too, so a field on a hidden page counts as not shown, while one merely
    // scrolled out of the viewport still counts as shown.
    [[nodiscard]] bool shown(const QString& key) const {
        const auto widgets = root().findChildren<QWidget*>(key);
        return !widgets.isEmpty() && widgets.front()->isVisible();
    }
    // Gives an empty text when there is no snack bar host yet, so a waiting condition can keep
    // polling instead of failing.
    [[nodiscard]] QString snackText() const {
        auto* host = SnackBarHost::find(&root());
        return host ? host->currentText() : QString();
    }
    // Needs the exact text, and passes over hidden labels with the same text until it finds a
    // visible one.
    [[nodiscard]] bool labelShown(const QString& text) const {
        for (QLabel* label : root().findChildren<QLabel*>())
            if (label->text() == text && label->isVisible())
                return true;
        return false;
    }
    // Scrolls the form until the widget is in view with a vertical margin of 200 pixels, then
    // drains events so a click or a gallery shot meets the settled layout. The form and the named
    // widget must already exist.
    void reveal(const QString& key) {
        auto& scroll = find<QScrollArea>(u"editorForm"_s);
        scroll.ensureWidgetVisible(&find(key), 0, 200);
        test::drainEvents();
    }
    // Moves the focus to the serial field so that the field edited before loses it, which is when
    // the enumerated combos are checked for their committed key. It only works while the form is
    // up and has a serial field.
    void leaveField() {
        reveal(u"serial"_s);
        find(u"serial"_s).setFocus();
        test::drainEvents();
    }

    // Order matters here: the harness is built from the backend's client, so the backend comes
    // first. The container holds the harness's repository through a shared pointer that owns
    // nothing, so it is declared after the harness and thereby destroyed before it.
    test::ScriptedBackend backend;
    test::VaultHarness harness{backend.client};
    // Answers the API client behind the identify repository, such as the URL import and the image
    // contribution, whereas the vault rows go through `backend`.
    test::ScriptedHttpServer web;
    std::unique_ptr<ProviderContainer> container;
    QStringList went;
};

TEST_F(KnifeEditorScreenTest, AKnifeLoadsIntoItsSectionsInDisplayUnits) {
    auto& screen = start({.id = u"k1"_s});
    EXPECT_TRUE(shown(u"editorForm"_s));
    EXPECT_EQ(find<QLineEdit>(u"brand"_s).text(), u"Spyderco"_s);
    // 88.9 mm divided by 25.4 is 3.5 inches.
    EXPECT_EQ(find<QLineEdit>(u"blade_len"_s).text(), u"3.5"_s);
    // 3.81 mm divided by 25.4 is 0.15 inches.
    EXPECT_EQ(find<QLineEdit>(u"thickness"_s).text(), u"0.15"_s);
    // 100 g divided by 28.35 is about 3.527 ounces, shown rounded to two decimals.
    EXPECT_EQ(find<QLineEdit>(u"weight"_s).text(), u"3.53"_s);
    // A whole price keeps one decimal: the stored 120 reads "120.0".
    EXPECT_EQ(find<QLineEdit>(u"price"_s).text(), u"120.0"_s);
    EXPECT_EQ(find<QLineEdit>(u"steelField"_s).text(), u"CPM S30V"_s);
    EXPECT_TRUE(labelShown(u"Variant / sprint run"_s));
    // The stored value source is "user"; the flashlight draft, which names no source, gets
    // "AI-determined" in its test.
    EXPECT_TRUE(labelShown(u"user-edited"_s));
    EXPECT_TRUE(shown(u"editorBoxCondition"_s));
    EXPECT_TRUE(shown(u"knifeLabelsRow"_s));
    EXPECT_EQ(find<QPushButton>(u"editorSave"_s).text(), u"Save changes"_s);
    EXPECT_FALSE(shown(u"editorAddToWishlist"_s));

    // A stored key outside the list stays the field's value and is offered in its sorted place.
    EXPECT_EQ(find<QLineEdit>(u"combo:Lock"_s).text(), u"Custom Lock"_s);
    // Two keys held as one text are one value, shown as the stored text's words.
    EXPECT_EQ(find<QLineEdit>(u"combo:Opener"_s).text(), pretty(u"thumb_stud, flipper_tab"_s));

    EXPECT_TRUE(test::renderGalleryShot(screen, u"knife_editor_knife"_s));
    reveal(u"editorSave"_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"knife_editor_knife_provenance"_s));
    // The small windows members use.
    for (const QSize size : {QSize(1280, 720), QSize(1024, 700)}) {
        const QString suffix =
            u"_"_s + QString::number(size.width()) + u"x"_s + QString::number(size.height());
        // The previous shot left the form scrolled to its save button, so it goes back to the top
        // before the window size changes.
        reveal(u"brand"_s);
        EXPECT_TRUE(test::renderGalleryShot(screen, u"knife_editor_knife"_s + suffix, size));
        reveal(u"editorSave"_s);
        EXPECT_TRUE(test::renderGalleryShot(screen, u"knife_editor_knife_end"_s + suffix, size));
    }
}

TEST_F(KnifeEditorScreenTest, TypedEnumeratedValuesBecomeKeysAndPunctuationClearsThem) {
    auto& screen = start({.id = u"k1"_s});
    reveal(u"combo:Opener"_s);
    // Removes the stored two-key text, so the key committed below comes from the typed words
    // alone.
    find<QLineEdit>(u"combo:Opener"_s).clear();
    type(u"combo:Opener"_s, u"Front Flipper"_s);
    leaveField();
    // The words turn into a key on leaving the field, "Front Flipper" to "front_flipper", and the
    // field goes on showing the words.
    EXPECT_EQ(screen.controller().state().opener, u"front_flipper"_s);
    EXPECT_EQ(find<QLineEdit>(u"combo:Opener"_s).text(), u"Front Flipper"_s);

    reveal(u"combo:Grind"_s);
    type(u"combo:Grind"_s, u"--!"_s);
    leaveField();
    // "--!" has no letter or digit to build a key from, so the value is absent, not an empty
    // string or a key made of punctuation.
    EXPECT_EQ(screen.controller().state().grind, std::nullopt);

    // The steel field reports into the form's state; the custom row heads the list.
    reveal(u"steelField"_s);
    find<QLineEdit>(u"steelField"_s).clear();
    type(u"steelField"_s, u"Cru"_s);
    // Checked before the focus moves: the steel text reaches the state while it is being typed,
    // unlike the combos above, which are checked after leaving the field.
    EXPECT_EQ(screen.controller().state().steel, u"Cru"_s);
    EXPECT_TRUE(shown(u"steelSuggestions"_s));
    reveal(u"steelSuggestions"_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"knife_editor_steel_suggestions"_s));
    leaveField();
    reveal(u"combo:Lock"_s);
    click(u"combo:Lock"_s);
    reveal(u"choices:Lock"_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"knife_editor_lock_choices"_s));
}

TEST_F(KnifeEditorScreenTest, AFlashlightShowsItsDetailsAndSpecsAndNoBladeFields) {
    // A draft without an id opens a new item, and its category decides which body is built.
    auto& screen = start({.draft = Json::parse(R"({"category": "flashlight", "brand": "Acme"})")});
    EXPECT_TRUE(labelShown(u"Brand / Maker"_s));
    EXPECT_TRUE(labelShown(u"Body material"_s));
    EXPECT_TRUE(labelShown(u"AI-determined"_s));
    EXPECT_FALSE(shown(u"steelField"_s));
    EXPECT_FALSE(shown(u"combo:Lock"_s));
    EXPECT_FALSE(shown(u"combo:pocket_clip"_s));
    EXPECT_FALSE(shown(u"editorCoverEditor"_s)); // a new piece without a cover
    EXPECT_FALSE(shown(u"knifeLabelsRow"_s));
    EXPECT_TRUE(shown(u"spec:emitter"_s));
    EXPECT_TRUE(shown(u"spec:usb_c_charging"_s));
    EXPECT_EQ(find<QLineEdit>(u"spec_tint_cct"_s).placeholderText(), u"4500K"_s);
    EXPECT_TRUE(labelShown(u"lm"_s));
    EXPECT_EQ(find<QPushButton>(u"editorSave"_s).text(), u"Add to vault"_s);
    EXPECT_TRUE(shown(u"editorAddToWishlist"_s));
    EXPECT_TRUE(test::renderGalleryShot(screen, u"knife_editor_flashlight"_s));
    reveal(u"spec:usb_c_charging"_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"knife_editor_flashlight_specs"_s));

    // The battery options, sorted without regard to case.
    reveal(u"spec:battery"_s);
    click(u"spec:battery"_s);
    QStringList batteries;
    // The key sits on the line edit inside each combo, not on the combo itself, so the right field
    // is found through its editor. With no match the list stays empty and the comparison below
    // fails.
    for (ChoiceComboField* field : root().findChildren<ChoiceComboField*>())
        if (field->lineEdit().objectName() == u"spec:battery")
            batteries = field->visibleOptions();
    EXPECT_EQ(batteries, (QStringList{u"14500"_s, u"18350"_s, u"18650"_s, u"21700"_s, u"AA"_s, u"AAA"_s,
                                      u"Built-in Li-ion"_s, u"CR123A"_s}));
}

TEST_F(KnifeEditorScreenTest, SwitchingCategoriesKeepsWhatWasTyped) {
    auto& screen = start({});
    type(u"brand"_s, u"Acme"_s);
    reveal(u"blade_len"_s);
    type(u"blade_len"_s, u"3.25"_s);
    reveal(u"category-watch"_s);
    click(u"category-watch"_s);
    // Lets whatever the click queued for the category change run before the fields are checked.
    test::drainEvents();
    EXPECT_FALSE(shown(u"blade_len"_s));
    EXPECT_TRUE(labelShown(u"ITEM DETAILS"_s));
    reveal(u"category-knife"_s);
    click(u"category-knife"_s);
    test::drainEvents();
    // "3.25" was typed under knife, was out of sight under watch, and must be back unchanged after
    // the second switch.
    EXPECT_EQ(find<QLineEdit>(u"blade_len"_s).text(), u"3.25"_s);
    EXPECT_EQ(screen.controller().state().category, u"knife"_s);
}

TEST_F(KnifeEditorScreenTest, SavingWithoutBrandAndModelShowsRequiredAndWritesNothing) {
    auto& screen = start({});
    reveal(u"editorSave"_s);
    click(u"editorSave"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"brandError"_s); }));
    EXPECT_TRUE(shown(u"modelError"_s));
    EXPECT_EQ(find<QLabel>(u"brandError"_s).text(), u"Required"_s);
    // The check of the required fields comes before any write, so the backend has not seen a
    // single request.
    EXPECT_TRUE(backend.server.requests().isEmpty());
    EXPECT_FALSE(screen.controller().state().busy);
    EXPECT_TRUE(went.isEmpty());
}

// The stored piece has its brand and model, so the required fields pass and the refusal can only
// concern the sale, which has the price 175 but no date.
TEST_F(KnifeEditorScreenTest, AMarkedSaleWithoutItsDateIsRefusedWithItsSentence) {
    auto& screen = start({.id = u"k1"_s});
    reveal(u"editorMarkSold"_s);
    click(u"editorMarkSold"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"sold_price"_s); }));
    type(u"sold_price"_s, u"175"_s);
    // Drops what was recorded while the form opened, so the emptiness check below speaks only of
    // the save.
    backend.server.clearRequests();
    reveal(u"editorSave"_s);
    click(u"editorSave"_s);
    ASSERT_TRUE(waitFor([&] { return snackText() == editor_texts::kSaleDateMissing; }))
        << snackText().toStdString();
    EXPECT_TRUE(test::renderGalleryShot(screen, u"knife_editor_sale_without_date"_s));
    EXPECT_TRUE(backend.server.requests().isEmpty());
    EXPECT_FALSE(screen.controller().state().busy);
    EXPECT_TRUE(went.isEmpty());
}

// The save at the foot of a long form is also Ctrl+S from any field, without scrolling to it.
TEST_F(KnifeEditorScreenTest, CtrlSSavesFromAnyFieldOfTheForm) {
    start({});
    type(u"brand"_s, u"Acme"_s);
    // Only the brand is filled, so the missing model is the sign that the shortcut reached the
    // save: its error appears, the brand's does not, and nothing is sent.
    press(u"brand"_s, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return shown(u"modelError"_s); })) << "the save ran and checked the form";
    EXPECT_FALSE(shown(u"brandError"_s));
    EXPECT_TRUE(backend.server.requests().isEmpty());
    EXPECT_EQ(find<QPushButton>(u"editorSave"_s).toolTip(), u"Ctrl+S"_s);
}

TEST_F(KnifeEditorScreenTest, ASavedPieceWhosePermissionMetAChangeShowsTheNoticeThenItsPage) {
    // The insert succeeds, so the piece exists before the later image request is refused.
    backend.server.on(
        "POST", u"/rest/v1/knives"_s,
        test::ScriptedResponse::json(201, R"([{"id": "n1", "user_id": "11111111-1111-4111-8111-111111111111",
                          "brand": "Acme", "model": "One", "updated_at": "2026-03-01T10:00:00.5+00:00"}])"));
    web.on("POST", u"/api/catalog/spec-votes"_s, test::ScriptedResponse::json(200, "{}"));
    // This refusal arrives after the row is stored. The editor must not treat it as a failed save;
    // it shows the saved notice and waits for the member to open the piece.
    web.on("POST", u"/api/vault/contribute-image"_s,
           test::ScriptedResponse::json(409, R"({"error": "stale", "message": "This item changed."})"));
    start({});
    type(u"brand"_s, u"Acme"_s);
    type(u"model"_s, u"One"_s);
    press(u"model"_s, Qt::Key_Return); // Enter submits
    ASSERT_TRUE(waitFor([&] { return shown(u"editorOpenSaved"_s); })) << backend.server.requests().size();
    EXPECT_TRUE(labelShown(editor_texts::kSavedTitle));
    EXPECT_TRUE(labelShown(editor_texts::kPermissionChanged));
    // No navigation yet: the editor leaves only once the notice's button is clicked, otherwise the
    // member would never get to read it.
    EXPECT_TRUE(went.isEmpty());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"knife_editor_saved_notice"_s));
    click(u"editorOpenSaved"_s);
    ASSERT_TRUE(waitFor([&] { return !went.isEmpty(); }));
    const auto inserts = backend.server.requestsTo(u"/rest/v1/knives"_s);
    // Exactly one insert, so neither the refusal nor opening the saved piece sends the row a
    // second time.
    ASSERT_EQ(inserts.size(), 1);
    const Json sent = inserts[0].jsonBody();
    // The insert body may be a list of rows or a single row; both are reduced to the one row.
    const Json row = sent.is_array() ? sent[0] : sent;
    EXPECT_EQ(row["brand"], "Acme");
    // The page belongs to the id that was sent with the row; if the body carried none, it is the
    // "n1" of the scripted answer, giving "/vault/n1".
    EXPECT_EQ(went, QStringList{u"/vault/"_s + QString::fromStdString(row.value("id", std::string("n1")))});
}

TEST_F(KnifeEditorScreenTest, AChangedRowKeepsTheEditForReviewAndTheFormAsTheMemberLeftIt) {
    // The guarded update matches no row: the piece changed since it was read.
    backend.server.on("PATCH", u"/rest/v1/knives"_s, test::ScriptedResponse::json(200, "[]"));
    // The row as it now stands on the server: another model and an update time one day after the
    // one the form was loaded with.
    backend.server.on(
        "GET", u"/rest/v1/knives"_s,
        test::ScriptedResponse::json(200, R"([{"id": "k1", "user_id": "11111111-1111-4111-8111-111111111111",
                          "brand": "Spyderco", "model": "Changed", "updated_at": "2026-03-02T10:00:00+00:00"}])"));
    int reviews = 0;
    // Stands in for the review sheet: it counts the call and ends at once without settling
    // anything, so the edit is still waiting when the editor carries on.
    auto& screen = start({.id = u"k1"_s}, EditorLoad::Data, [&](QWidget*) -> QCoro::Task<void> {
        ++reviews;
        co_return;
    });
    find<QLineEdit>(u"model"_s).clear();
    type(u"model"_s, u"Mine"_s);
    press(u"model"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return shown(u"editorKeepForm"_s); })) << snackText().toStdString();
    EXPECT_EQ(reviews, 1);
    EXPECT_TRUE(labelShown(editor_texts::kStillWaitingTitle));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"knife_editor_conflict"_s));
    click(u"editorKeepForm"_s);
    ASSERT_TRUE(waitFor([&] { return !shown(u"editorKeepForm"_s); }));
    // The form keeps the member's "Mine", not the server's "Changed", and can be saved again.
    EXPECT_EQ(find<QLineEdit>(u"model"_s).text(), u"Mine"_s);
    EXPECT_TRUE(find<QPushButton>(u"editorSave"_s).isEnabled());
    EXPECT_FALSE(screen.controller().state().busy);
    // Returning to the form does not discard the edit: the one queued entry is still in the
    // outbox.
    EXPECT_EQ(harness.queued().size(), 1u);
    EXPECT_TRUE(went.isEmpty());
}

TEST_F(KnifeEditorScreenTest, TheSaleBlockOpensAndClearsEverySaleField) {
    auto& screen = start({});
    reveal(u"editorMarkSold"_s);
    click(u"editorMarkSold"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"sold_price"_s); }));
    type(u"sold_price"_s, u"300"_s);
    reveal(u"sold_notes"_s);
    type(u"sold_notes"_s, u"to a friend"_s);
    // The date is written straight into the state instead of through a control, so that all three
    // sale values are set before clearing.
    screen.controller().state().soldAt = u"2026-03-01"_s;
    reveal(u"editorClearSold"_s);
    click(u"editorClearSold"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"editorMarkSold"_s); }));
    const KnifeEditorState& s = screen.controller().state();
    EXPECT_FALSE(s.sold);
    EXPECT_FALSE(s.soldAt);
    // A null and an empty QString compare equal, so this holds whether the text was removed or
    // blanked.
    EXPECT_EQ(s.text(u"sold_price"_s), QString());
    EXPECT_EQ(s.text(u"sold_notes"_s), QString());
}

TEST_F(KnifeEditorScreenTest, LoadingAndAFailedLoad) {
    start({.id = u"k1"_s}, EditorLoad::Hangs);
    EXPECT_TRUE(shown(u"editorLoading"_s));
    EXPECT_FALSE(shown(u"editorForm"_s));
    // The hanging read is replaced, not finished: the mode is watched, so changing it starts a new
    // read, which throws.
    container->notifier(keLoad).setState(EditorLoad::Fails);
    ASSERT_TRUE(waitFor([&] { return shown(u"editorError"_s); }));
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), editor_texts::kLoadFailed);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"knife_editor_load_failed"_s));
    // The mode changes before the click, so a read started by the retry succeeds.
    container->notifier(keLoad).setState(EditorLoad::Data);
    click(u"errorStateRetry"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"editorForm"_s); }));
}

TEST_F(KnifeEditorScreenTest, AnOnlineChangeReadsThePieceAgainAndKeepsWhatWasTyped) {
    auto& screen = start({.id = u"k1"_s});
    find<QLineEdit>(u"brand"_s).clear();
    type(u"brand"_s, u"Typed"_s);
    // Set before the online change so that the new read hangs and the loading page can be
    // observed; otherwise it could be gone before the check.
    container->notifier(keLoad).setState(EditorLoad::Hangs);
    container->notifier(keOnline).setState(false);
    ASSERT_TRUE(waitFor([&] { return shown(u"editorLoading"_s); }));
    Knife changed = storedKnife();
    // Three brands are now in play: "Spyderco" from the first read, "Typed" in the field and this
    // one from the second read. The field must keep the typed one and the baseline the first.
    changed.brand = u"Changed elsewhere"_s;
    container->notifier(keItem).setState(changed);
    container->notifier(keLoad).setState(EditorLoad::Data);
    ASSERT_TRUE(waitFor([&] { return shown(u"editorForm"_s); }));
    EXPECT_EQ(find<QLineEdit>(u"brand"_s).text(), u"Typed"_s);
    EXPECT_EQ(screen.controller().state().base->brand, u"Spyderco"_s) << "the first copy stays the baseline";
}

TEST_F(KnifeEditorScreenTest, ANewPieceOpensTheImportDialogFirstAndAnEditNone) {
    // Both dialogs are requested; the import dialog wins and the catalog search must not open
    // beside it.
    start({.openImport = true, .openCatalog = true});
    ASSERT_TRUE(waitFor([&] { return shown(u"importUrlDialog"_s); }));
    EXPECT_FALSE(shown(u"catalogSearchDialog"_s));
}

TEST_F(KnifeEditorScreenTest, AnImportedDraftFillsTheFormAndSaysHowManyFields) {
    web.on("POST", u"/api/vault/import-url"_s, test::ScriptedResponse::json(200, R"({"identified":true,
        "draft":{"category":"pen","brand":"Lamy","model":"Safari","specs":{"refill":"T10"}}})"));
    start({});
    // Typed before the import, so the draft's "Lamy" meets a field that already has a value.
    type(u"brand"_s, u"Mine"_s);
    click(u"editorImportUrl"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"importUrlDialog"_s); }));
    type(u"importUrlField"_s, u"pens.example/safari"_s);
    click(u"importUrlSubmit"_s);
    // Waits for the pen's refill field as well as the closed dialog, because that field shows the
    // category body has been switched for the draft.
    ASSERT_TRUE(waitFor([&] { return !shown(u"importUrlDialog"_s) && shown(u"spec_refill"_s); }));
    // "Keep mine": the typed brand stays, the empty model fills, the default knife gives way.
    EXPECT_EQ(find<QLineEdit>(u"brand"_s).text(), u"Mine"_s);
    EXPECT_EQ(find<QLineEdit>(u"model"_s).text(), u"Safari"_s);
    EXPECT_EQ(find<QLineEdit>(u"spec_refill"_s).text(), u"T10"_s);
    EXPECT_TRUE(find<QPushButton>(u"category-pen"_s).isChecked());
    // The two are the model and the refill; the brand that was kept and the switch to pen are not
    // in the count.
    EXPECT_EQ(snackText(), u"Filled 2 fields \u2014 review and save."_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"knife_editor_after_import"_s));
}

TEST_F(KnifeEditorScreenTest, AnEditOpensNoDialogEvenWhenAsked) {
    start({.id = u"k1"_s, .openImport = true});
    // Gives a dialog queued for later the chance to open, so its absence below means something.
    test::drainEvents();
    EXPECT_FALSE(shown(u"importUrlDialog"_s));
    EXPECT_FALSE(shown(u"catalogSearchDialog"_s));
}

TEST_F(KnifeEditorScreenTest, TheRouterOpensTheEditorWithItsDraft) {
    start({}); // the container of the test
    // The draft in the form the router passes it, as nested variant maps with mixed types, which
    // the screen factory has to turn into the editor's inputs.
    const QVariantMap draft{{u"category"_s, u"flashlight"_s},
                            {u"brand"_s, u"Acme"_s},
                            {u"retail_price"_s, 99.5},
                            {u"sub_vault_id"_s, u"s2"_s},
                            {u"specs"_s, QVariantMap{{u"max_lumens"_s, 1200}}}};
    std::unique_ptr<QWidget> made(appScreens().make(
        PageDescription{
            u"KnifeEditorScreen"_s,
            {{u"prefill"_s, draft}, {u"import"_s, false}, {u"catalog"_s, false}, {u"availability"_s, false}}},
        *container, nullptr));
    // The factory returns a plain QWidget; the cast yields null for any other screen, and the
    // assertion stops the test before the pointer is used.
    auto* editor = qobject_cast<KnifeEditorScreen*>(made.get());
    ASSERT_NE(editor, nullptr);
    const KnifeEditorState& s = editor->controller().state();
    EXPECT_FALSE(editor->controller().editing());
    EXPECT_EQ(s.category, u"flashlight"_s);
    EXPECT_EQ(s.text(u"brand"_s), u"Acme"_s);
    EXPECT_EQ(s.retailPrice, 99.5);
    EXPECT_EQ(s.subVaultId, u"s2"_s);
    // A nested spec becomes a text field under its "spec_" key, and the number 1200 becomes the
    // text "1200".
    EXPECT_EQ(s.text(u"spec_max_lumens"_s), u"1200"_s);
}

TEST_F(KnifeEditorScreenTest, TheCloseButtonGoesToThePieceOrTheVault) {
    start({.id = u"k1"_s});
    click(u"editorClose"_s);
    // Nothing can be popped in this fixture, so closing an edit goes to the page of the piece.
    // This is checked without waiting, so the navigation has to happen within the click.
    EXPECT_EQ(went, QStringList{u"/vault/k1"_s});
}

} // namespace
} // namespace dadav
