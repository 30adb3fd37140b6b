// SPDX-License-Identifier: GPL-3.0-or-later
// The vault, an item's detail and its editor in a window made as start-up makes it (its own
// providers, the backend client's traffic watched) when the backend stops answering while the
// network is up: a refresh keeps the list and says it failed, the window shows its offline state,
// and an item on screen still opens in the detail and the editor from what was read.
#include "core/platform/connectivity_providers.h"
#include "core/prefs/preferences.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/state/provider_container.h"
#include "features/collection_screen/ui/knife_grid_model.h"
#include "features/collection_screen/ui/knife_grid_view.h"
#include "features/collection_screen/ui/vault_screen.h"
#include "features/item_pages/ui/knife_detail_screen.h"
#include "features/item_pages/ui/knife_editor_screen.h"
#include "features/vault/vault_refresh_providers.h"
#include "features/vault/vault_repository.h"
#include "features/vault/vault_test_harness.h"
#include "session/refresh_coordination.h"
#include "shared/snack_bar.h"
#include "shell/home/home_shell.h"
#include "testing/fake_connectivity.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/scripted_http_server.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// The fixture builds the container, the router and the screens over a scripted backend, and the
// test then drives them as a member would: load, silence the backend, refresh, open a card, press
// edit. The screens' go and push callbacks come back to open(), which puts a detail or editor page
// on the stacked widget inside the home shell. Since the fake network state is never changed, what
// turns the window offline is the backend's silence alone. The single test runs twice, with the
// offline access preference unset and set to true.
const QString kPara = u"0b6f7c1e-3f5a-4d2b-9c8e-1a2b3c4d5e6f"_s;
const QString kBugout = u"7d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6"_s;

// A row that is neither archived nor sold and has no labels. The one date serves as both
// created_at and updated_at, and no price or value is given, so brand and model are what tells the
// two items apart.
Json knifeRow(const QString& id, const char* brand, const char* model, const char* createdAt) {
    return Json{{"id", id.toStdString()},  {"user_id", test::kScriptedMember.toStdString()},
                {"category", "knife"},     {"brand", brand},
                {"model", model},          {"created_at", createdAt},
                {"updated_at", createdAt}, {"is_archived", false},
                {"sold_at", nullptr},      {"knife_labels", Json::array()}};
}

// The member's two items as the backend answers the list, and one of them as a single row.
test::ScriptedResponse collection(const test::RecordedRequest& request) {
    // The rows run newest first: the first item is dated one day after the second.
    const Json rows =
        Json::array({knifeRow(kPara, "Spyderco", "Para 3", "2026-01-03T10:00:00.000000+00:00"),
                     knifeRow(kBugout, "Benchmade", "Bugout", "2026-01-02T10:00:00.000000+00:00")});
    // The request for sold items must be caught before the rest, or it would fall through to the
    // last return and be given the two unsold rows.
    if (request.query.contains(u"sold_at=not.is.null"_s))
        return test::ScriptedResponse::json(200, "[]");
    // This Accept type asks for one bare object instead of an array, so the row is picked by the
    // id filter: for "id=eq.7d1e…" the three characters "eq." are cut off and the remainder is
    // compared with each row's id.
    if (request.header("Accept").contains("vnd.pgrst.object")) {
        const QString id = QUrlQuery(request.query).queryItemValue(u"id"_s).mid(3); // "eq.<id>"
        for (const Json& row : rows)
            if (row["id"] == id.toStdString())
                return test::ScriptedResponse::json(200, dumpJson(row));
        // An object request that matches no row is answered by PostgREST with status 406 and this
        // code, not with an empty list.
        return test::ScriptedResponse::json(406, R"({"code":"PGRST116","message":"no rows"})");
    }
    return test::ScriptedResponse::json(200, dumpJson(rows));
}

// The bool parameter says whether the member has offline access turned on.
class SilentBackendTest : public test::WidgetTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // The handler and the preference are in place before the container and the screens are
        // made, so the first load already finds both. With a false parameter the preference stays
        // unset; it is not stored as false.
        backend.server.on("GET", test::kKnives, collection);
        if (GetParam())
            preferences->setBool(offlineAccessPreferenceKeyFor(test::kScriptedMember), true);
        container =
            test::windowContainer(backend, dir)
                .apiSiteUrl(site.url().toString())
                .preferences(preferences)
                .with(overrideWithValue(connectivityProvider, std::shared_ptr<Connectivity>(connectivity)))
                .with(refreshOverrides())
                .container();
        // The router knows the vault page alone. Detail and editor pages are not routes here;
        // open() makes them directly.
        std::vector<std::vector<Route>> branches(1);
        branches[0].push_back(routes::page(u"/vault"_s, u"VaultScreen"_s));
        RouterOptions routerOptions;
        routerOptions.initialLocation = u"/vault"_s;
        router = std::make_shared<Router>(RouteTable({}, std::move(branches)), routerOptions);
        router->start();

        // The screens follow one another as the app's navigation shows them, inside the home shell.
        auto navigator = std::make_unique<QStackedWidget>();
        // A plain pointer is kept because the unique_ptr gives the stack up when the shell is made
        // below, while open() goes on adding pages to it.
        screens = navigator.get();
        VaultScreenOptions options;
        options.go = [this](const QString& location, const QVariant& extra) { open(location, extra); };
        options.push = [this](const QString& location) { open(location, {}); };
        // Each answer is no, so no push offer comes between the test and the list.
        options.pushOffer = PushOffer{.shouldOffer = []() -> QCoro::Task<bool> { co_return false; },
                                      .markShown = [] {},
                                      .enable = []() -> QCoro::Task<bool> { co_return false; }};
        options.clock = &offerClock;
        vault = new VaultScreen(*container, std::nullopt, std::move(options), screens);
        screens->addWidget(vault);
        HomeShellController::Services services{
            .setShortcutHandler = [](VazezShortcutHandler) -> QCoro::Task<bool> { co_return false; },
            .clock = &backend.clock};
        auto& shell = show(std::make_unique<HomeShell>(*navigator.release(), *router, *container, services));
        shell.resize(test::kGalleryWidth, test::kGalleryHeight);
    }
    // Runs before the fixture's members are destroyed, so events still queued are handled while
    // the container and the backend exist.
    void TearDown() override { test::drainEvents(); }

    // Stands in for navigation. "/vault/<id>" splits into two parts and opens the detail;
    // "/vault/<id>/edit" splits into three and opens the editor. Earlier pages stay in the stack,
    // merely hidden, which is why the checks below ask for visibility and not just for existence.
    void open(const QString& location, const QVariant& extra) {
        const QStringList parts = location.split(u'/', Qt::SkipEmptyParts); // "vault", id[, "edit"]
        QWidget* next = nullptr;
        if (parts.size() == 2) {
            KnifeDetailOptions options;
            options.go = [this](const QString& to) { open(to, {}); };
            options.push = options.go;
            // A go call may carry a list of texts as its extra, which is handed on; a push carries
            // an invalid QVariant and so gives nullopt.
            next = new KnifeDetailScreen(*container, parts[1],
                                         extra.isValid() ? std::optional(extra.toStringList()) : std::nullopt,
                                         std::move(options), screens);
        } else if (parts.size() == 3 && parts[2] == u"edit") {
            KnifeEditorOptions options;
            options.go = [this](const QString& to) { open(to, {}); };
            options.pop = [] { return true; };
            next = new KnifeEditorScreen(*container, KnifeEditorInputs{.id = parts[1]}, std::move(options),
                                         screens);
        }
        // Any other location leaves `next` null. The assertion then ends this function only, and
        // the test runs on until its next wait fails.
        ASSERT_NE(next, nullptr) << location.toStdString();
        screens->addWidget(next);
        screens->setCurrentWidget(next);
    }
    // Pages kept in the stack can hold widgets with the same key, so one visible match is enough.
    // A key that no widget has gives false, which lets waitFor poll before the widget is made.
    [[nodiscard]] bool visible(const QString& key) const {
        for (QWidget* widget : root().findChildren<QWidget*>(key))
            if (widget->isVisible())
                return true;
        return false;
    }
    // Whether a visible label under `area` (the whole window when none) reads `text`.
    [[nodiscard]] bool says(const QString& text, const QString& area = {}) const {
        QWidget& within = area.isEmpty() ? root() : find(area);
        for (auto* label : within.findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text)
                return true;
        return false;
    }
    // Without a snack bar host the text is empty, so this can be polled before any message has
    // been shown.
    [[nodiscard]] QString snackText() const {
        auto* host = SnackBarHost::find(vault);
        return host ? host->currentText() : QString();
    }
    void chooseTool(const QString& value) {
        QMenu* menu = find<QToolButton>(u"vaultToolsMenu"_s).menu();
        // The menu is not really popped up, so its signal is sent by hand; a menu that fills
        // itself or updates its actions on opening has done so before they are read.
        Q_EMIT menu->aboutToShow();
        for (QAction* action : menu->actions())
            if (action->objectName() == u"vaultTools-"_s + value)
                action->trigger();
    }
    void clickCard(int row) {
        KnifeGridView& grid = vault->grid();
        const QModelIndex index = grid.model()->index(row, 0);
        // visualRect is in viewport coordinates, so the card has to be scrolled into view first
        // for its centre to be a point that can be clicked.
        grid.scrollTo(index);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(index).center());
    }

    // Members are destroyed in reverse order, so the router and the container go before the
    // preferences, the connectivity, the servers and the directory they were built on. Keep the
    // backend above the container.
    test::ScriptedBackend backend;
    test::ScriptedHttpServer site;
    TempDir dir;
    test::ManualClock offerClock;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<test::FakeConnectivity> connectivity = std::make_shared<test::FakeConnectivity>();
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<Router> router;
    // Both are borrowed pointers: the vault is a child of the stack, and the fixture deletes
    // neither.
    QStackedWidget* screens = nullptr;
    VaultScreen* vault = nullptr;
};

TEST_P(SilentBackendTest, ARefreshKeepsTheListAndAnItemOnScreenStillOpensInTheDetailAndTheEditor) {
    // The list must be read before the backend falls silent; otherwise there would be nothing to
    // keep and nothing to open.
    ASSERT_TRUE(waitFor([&] { return vault->gridModel().items().size() == 2; }));
    EXPECT_TRUE(container->read(isOnlineProvider));
    EXPECT_FALSE(visible(u"offlineBanner"_s));

    // The backend stops answering; the network stays up. Collection Tools → Refresh.
    backend.server.setAnswering(false);
    chooseTool(u"refresh"_s);
    ASSERT_TRUE(waitFor([&] { return snackText() == kVaultRefreshFailureText; }));
    EXPECT_TRUE(find(u"vaultGrid"_s).isVisible()) << "the list stays, no error panel";
    EXPECT_FALSE(says(u"Couldn't load your collection."_s));
    EXPECT_EQ(vault->gridModel().items().size(), 2U);
    // The flag is read without waiting, so it must already be false when the failure message
    // appears. The banner may follow later and is waited for.
    EXPECT_FALSE(container->read(isOnlineProvider)) << "a backend that gives no answer is offline";
    ASSERT_TRUE(waitFor([&] { return visible(u"offlineBanner"_s); }));
    // With offline access on, the preference is set but no complete copy has been saved, and the
    // banner says so. With it off, the banner points to the setting instead.
    const QString status =
        GetParam()
            ? u"Offline · no complete saved copy is available yet. Connect and refresh in Settings."_s
            : u"You’re offline. Knife edits sync later; enable Offline access in Settings to keep a saved copy."_s;
    EXPECT_TRUE(says(status, u"offlineBanner"_s));
    // Each parameter has its own picture name, so that one run does not overwrite the other's.
    EXPECT_TRUE(test::renderGalleryShot(root(), GetParam() ? u"vault_backend_silent_offline_access"_s
                                                           : u"vault_backend_silent"_s));

    // The first card opens in the detail, from what was read.
    const KnifeRef first = vault->gridModel().items().at(0);
    clickCard(0);
    // The backend is still silent here, so a filled value card can only come from data read
    // earlier.
    ASSERT_TRUE(waitFor([&] { return visible(u"detailValueCard"_s); }));
    EXPECT_FALSE(says(u"Couldn't load this piece."_s));

    // And in the editor.
    click(u"detailEdit"_s);
    ASSERT_TRUE(waitFor([&] { return visible(u"editorForm"_s); }));
    EXPECT_FALSE(visible(u"editorError"_s));
    EXPECT_FALSE(says(u"Couldn't load this piece for editing."_s));
    // `first` is a shared record taken before the card was clicked, so the comparison does not
    // depend on what the model holds by now.
    EXPECT_EQ(find<QLineEdit>(u"brand"_s).text(), first->brand);
    EXPECT_EQ(find<QLineEdit>(u"model"_s).text(), first->model);
}

INSTANTIATE_TEST_SUITE_P(OfflineAccess, SilentBackendTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives the two runs readable endings, "/Off" and "/On", in place of
                             // indices.
                             return info.param ? "On" : "Off";
                         });

} // namespace
} // namespace dadav
