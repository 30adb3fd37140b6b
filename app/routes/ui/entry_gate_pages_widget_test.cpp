// SPDX-License-Identifier: GPL-3.0-or-later
// The gates as the window shows them: the app's router and screens over a scripted backend and web
// API. A member without the current terms accepts them and goes on; a suspended member reaches the
// staff conversation or signs out.
#include "routes/ui/router_view.h"

#include "core/json/json.h"
#include "core/router/router.h"
#include "core/state/provider_container.h"
#include "features/profile/profile_providers.h"
#include "features/profile/ui/banned_screen.h"
#include "features/profile/ui/welcome_screen.h"
#include "features/profile/welcome_controller.h"
#include "routes/app_routes.h"
#include "routes/ui/placeholder_screen.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/scripted_http_server.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

const QString kProfiles = u"/rest/v1/profiles"_s;

Json rowWith(Json fields) {
    Json row{{"id", test::kScriptedMember.toStdString()}, {"role", "user"}};
    for (const auto& [name, value] : fields.items())
        row[name] = value;
    return row;
}

const Json kAccepted{{"terms_version", "2026-06-19"},
                     {"terms_accepted_at", "2026-06-20T09:30:00.000000+00:00"}};

// One window: the member signed in with `metadata` on their auth user, the profile row whatever the
// test makes `row`, the web API's acceptance writing this app's terms into it, and the app's router
// and screens in a view. The view goes first, before the container its screens use.
struct GateWindow {
    GateWindow(QWidget& host, Json profile, const Json& metadata)
        : row(std::move(profile)) {
        backend.storeSession({.user = Json{{"user_metadata", metadata}}});
        test::runTask(backend.client->auth().initialize());
        backend.server.on("GET", kProfiles, [this](const test::RecordedRequest&) {
            return ScriptedResponse::json(200, dumpJson(row));
        });
        backend.server.on("POST", u"/auth/v1/logout"_s, ScriptedResponse::json(204, {}));
        site.on("POST", u"/api/legal/accept"_s, [this](const test::RecordedRequest&) {
            row.update(kAccepted);
            return ScriptedResponse::json(200, R"({"ok":true})");
        });
        site.on("POST", u"/api/conversations/staff"_s, ScriptedResponse::json(200, R"({"id":"c-staff"})"));
        container = test::windowContainer(backend, dir)
                        .apiSiteUrl(site.url().toString())
                        .with(appRouterOverride())
                        .container();
        router = container->read(routerProvider);
        view = std::make_unique<RouterView>(router, *container, appScreens(), &host);
        host.layout()->addWidget(view.get());
    }

    TempDir dir;
    test::ScriptedBackend backend{test::ScriptedBackendOptions{.initialize = false}};
    test::ScriptedHttpServer site;
    Json row;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<Router> router;
    std::unique_ptr<RouterView> view;
};

class EntryGatePagesTest : public test::WidgetTest {
protected:
    void SetUp() override {
        auto host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        host->resize(test::kGalleryWidth, test::kGalleryHeight);
        m_host = &show(std::move(host));
    }
    // The window owns its view, which the host holds too: it goes first, before the host would
    // delete the view under it.
    void TearDown() override {
        window.reset();
        WidgetTest::TearDown();
    }

    GateWindow& open(Json profile, const Json& metadata = Json::object()) {
        window.reset(); // one window at a time
        window = std::make_unique<GateWindow>(*m_host, std::move(profile), metadata);
        return *window;
    }

    // Waits until the page in view stands at `expected`.
    [[nodiscard]] ::testing::AssertionResult landsOn(const QString& expected) const {
        if (waitFor(
                [&] { return window->router->location() == expected && !window->router->isNavigating(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "in view: " << window->router->location().toStdString();
    }
    [[nodiscard]] ::testing::AssertionResult goAndLand(const QString& location, const QString& expected) {
        window->router->go(location);
        return landsOn(expected);
    }
    template <typename Screen>
    [[nodiscard]] Screen* shown() const {
        return qobject_cast<Screen*>(window->view->currentScreen());
    }
    // The class name of the screen in view, built or a placeholder.
    [[nodiscard]] QString screenShown() const {
        if (const auto* placeholder = shown<PlaceholderScreen>())
            return placeholder->screen();
        const QWidget* screen = window->view->currentScreen();
        return screen ? QString::fromLatin1(screen->metaObject()->className()).section(u"::"_s, -1)
                      : QString();
    }
    // Clicks the control `key` of the page in view (a page that has gone may wait for its deletion
    // beside it).
    void clickShown(const QString& key) {
        QWidget* screen = window->view->currentScreen();
        auto* control = screen ? screen->findChild<QWidget*>(key) : nullptr;
        ASSERT_NE(control, nullptr) << window->router->location().toStdString() << " has no "
                                    << key.toStdString();
        ASSERT_TRUE(waitFor([&] { return control->isVisible() && control->isEnabled(); }));
        QTest::mouseClick(control, Qt::LeftButton);
    }
    // The window as it starts: the member's row read before the first navigation.
    void loadRow() const { (void)test::runTask(test::awaited(window->container->future(meProvider))); }

    std::unique_ptr<GateWindow> window;

private:
    QWidget* m_host = nullptr;
};

TEST_F(EntryGatePagesTest, AcceptingTheTermsLandsOnNextOrElseThePreferredHome) {
    const struct Case {
        const char* name;
        Json metadata;
        QString wanted;  // where the member was going
        QString gate;    // where the redirect holds them
        QString landing; // where accepting leads
        QString screen;  // and what it shows
    } cases[] = {
        {"a deep link rides through the gate", Json::object(), u"/vault/7"_s, u"/welcome?next=%2Fvault%2F7"_s,
         u"/vault/7"_s, u"KnifeDetailScreen"_s},
        {"no next: the home the member chose", Json{{"preferred_home", "friends"}}, u"/start"_s,
         u"/welcome"_s, u"/community/friends"_s, u"FriendsScreen"_s},
        {"an unsafe next is dropped for the home", Json{{"preferred_home", "community"}},
         u"/welcome?next=%2F%2Fevil.example%2Fx"_s, u"/welcome?next=%2F%2Fevil.example%2Fx"_s,
         u"/community"_s, u"CommunityScreen"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GateWindow& w = open(rowWith(Json::object()), c.metadata);
        loadRow();
        w.router->go(c.wanted);
        ASSERT_TRUE(landsOn(c.gate));
        ASSERT_NE(shown<WelcomeScreen>(), nullptr);
        if (c.metadata.empty()) {
            EXPECT_TRUE(test::renderGalleryShot(*window->view, u"gate_welcome"_s));
        }

        clickShown(u"welcome_accept_button"_s);
        ASSERT_TRUE(landsOn(c.landing));
        EXPECT_EQ(w.site.requestsTo(u"/api/legal/accept"_s).size(), 1);
        EXPECT_EQ(screenShown(), c.screen);
        // The gate lets every path through now.
        EXPECT_TRUE(goAndLand(u"/vault"_s, u"/vault"_s));
    }
}

// A server that takes the acceptance but keeps another terms version leaves the member at the gate,
// told so, free to try again.
TEST_F(EntryGatePagesTest, AnAcceptanceTheRowDoesNotShowKeepsTheGateAndSaysSo) {
    GateWindow& w = open(rowWith(Json::object()));
    w.site.on("POST", u"/api/legal/accept"_s, [&w](const test::RecordedRequest&) {
        w.row.update(
            Json{{"terms_version", "2025-01-01"}, {"terms_accepted_at", "2026-06-20T09:30:00+00:00"}});
        return ScriptedResponse::json(200, R"({"ok":true})");
    });
    loadRow();
    w.router->go(u"/vault/7"_s);
    ASSERT_TRUE(landsOn(u"/welcome?next=%2Fvault%2F7"_s));
    clickShown(u"welcome_accept_button"_s);
    ASSERT_TRUE(waitFor([&] {
        const SnackBarHost* bar = SnackBarHost::find(w.view.get());
        return bar && bar->currentText() == kAcceptTermsFailed;
    }));
    EXPECT_EQ(w.router->location(), u"/welcome?next=%2Fvault%2F7"_s);
    auto* accept = w.view->currentScreen()->findChild<QWidget*>(u"welcome_accept_button"_s);
    ASSERT_NE(accept, nullptr);
    EXPECT_TRUE(waitFor([&] { return accept->isEnabled(); }));
}

TEST_F(EntryGatePagesTest, ASuspendedMemberMessagesTheStaffOrSignsOutAndGoesNowhereElse) {
    Json banned = kAccepted;
    banned["role"] = "banned";
    GateWindow& w = open(rowWith(banned));
    loadRow();
    w.router->go(u"/vault/7"_s);
    ASSERT_TRUE(landsOn(u"/banned"_s));
    ASSERT_NE(shown<BannedScreen>(), nullptr);
    EXPECT_TRUE(test::renderGalleryShot(*window->view, u"gate_banned"_s));

    // The conversation routes stay open; nothing else does.
    for (const auto& [location, landing] :
         {std::pair{u"/profile/settings"_s, u"/banned"_s}, std::pair{u"/messages"_s, u"/messages"_s},
          std::pair{u"/case/appeal"_s, u"/banned"_s}}) {
        SCOPED_TRACE(location.toStdString());
        EXPECT_TRUE(goAndLand(location, landing));
    }

    ASSERT_TRUE(goAndLand(u"/vault"_s, u"/banned"_s));
    clickShown(u"banned_message_button"_s);
    ASSERT_TRUE(landsOn(u"/messages/c-staff"_s));
    EXPECT_EQ(screenShown(), u"ConversationScreen"_s);
    EXPECT_EQ(w.site.requestsTo(u"/api/conversations/staff"_s).size(), 1);
    // Back from the conversation, and back again, returns to the suspension.
    clickShown(u"appBarBack"_s);
    ASSERT_TRUE(landsOn(u"/messages"_s));
    clickShown(u"appBarBack"_s);
    ASSERT_TRUE(landsOn(u"/banned"_s));

    clickShown(u"banned_sign_out_button"_s);
    ASSERT_TRUE(landsOn(u"/landing"_s));
    EXPECT_EQ(w.backend.server.requestsTo(u"/auth/v1/logout"_s).size(), 1);
}

} // namespace
} // namespace dadav
