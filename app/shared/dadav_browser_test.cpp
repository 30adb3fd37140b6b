// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/dadav_browser.h"

#include "core/async/future.h"
#include "core/platform/haptics.h"
#include "shared/link_card.h"
#include "shared/open_dadav_browser_button.h"
#include "shared/snack_bar.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

namespace dadav {
namespace {

TEST(DadavBrowserUriTest, AcceptsOnlyHttpsAddressesOfTheSitesHostAndPort) {
    const QUrl site(QStringLiteral("https://dadav.example"));
    struct Case {
        const char* address;
        bool accepted;
    };
    const Case cases[] = {
        {"https://dadav.example/vault?tab=1", true},
        {"https://DADAV.Example/Shows", true},
        {"https://dadav.example:443/", true},
        {"http://dadav.example/vault", false},
        {"https://member@dadav.example/", false},
        {"https://member:secret@dadav.example/", false},
        {"https://other.example/", false},
        {"https://dadav.example.other.example/", false},
        {"https://dadav.example:8443/", false},
        {"dadav.example/vault", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const Case& each : cases) {
        const QString address = QString::fromLatin1(each.address);
        const std::optional<QUrl> url = dadavBrowserUri(address, site);
        EXPECT_EQ(url.has_value(), each.accepted) << each.address;
        if (url) {
            EXPECT_EQ(*url, QUrl(address));
        }
    }
    // A site on another port accepts that port only.
    EXPECT_TRUE(dadavBrowserUri(QStringLiteral("https://dadav.example:8443/a"),
                                QUrl(QStringLiteral("https://dadav.example:8443"))));
    EXPECT_FALSE(dadavBrowserUri(QStringLiteral("https://dadav.example/a"),
                                 QUrl(QStringLiteral("https://dadav.example:8443"))));
}

TEST(WebAddressTest, AcceptsHttpAndHttpsWithAHostAndOpensNothingElse) {
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"https://store.example/drop?id=1", true},
        {"http://store.example", true},
        {"  https://store.example/a  ", true},
        {"HTTPS://Store.Example/", true},
        {"https:///no-host", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@store.example", false},
        {"ftp://store.example/", false},
        {"store.example/page", false},
        {"/relative/path", false},
        {"", false},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(webAddress(QString::fromLatin1(each.text)).has_value(), each.accepted) << each.text;

        std::vector<QUrl> opened;
        UrlOpener opener = [&opened](QUrl url) -> QCoro::Task<bool> {
            opened.push_back(url);
            co_return true;
        };
        EXPECT_EQ(test::runTask(openWebAddress(QString::fromLatin1(each.text), opener)), each.accepted)
            << each.text;
        EXPECT_EQ(opened.size(), each.accepted ? 1u : 0u) << each.text;
    }
    UrlOpener throwing = [](QUrl) -> QCoro::Task<bool> { throw std::runtime_error("no browser"); };
    EXPECT_FALSE(test::runTask(openWebAddress(QStringLiteral("https://store.example/"), throwing)));
}

// An opener that records what it was given and answers when the test says so.
struct ScriptedOpener {
    std::vector<QUrl> opened;
    Completer<bool> answer;

    UrlOpener opener() {
        return [this](QUrl url) -> QCoro::Task<bool> {
            opened.push_back(url);
            const SharedFuture<bool> pending = answer.future();
            co_return co_await pending;
        };
    }
};

class OpenDadavBrowserTest : public test::WidgetTest {
protected:
    OpenDadavBrowserTest() {
        // The site address is a build setting that the environment overrides.
        previousSite = qgetenv("DADAV_SITE_URL");
        qputenv("DADAV_SITE_URL", "https://dadav.example");
        auto window = std::make_unique<QWidget>();
        window->resize(800, 600);
        screen = new QWidget(window.get());
        screen->resize(800, 600);
        show(std::move(window));
    }

    [[nodiscard]] QString snackBarText() const {
        SnackBarHost* host = SnackBarHost::find(&root());
        return host && host->isVisible() ? host->currentText() : QString();
    }

    ~OpenDadavBrowserTest() override {
        if (previousSite.isNull())
            qunsetenv("DADAV_SITE_URL");
        else
            qputenv("DADAV_SITE_URL", previousSite);
    }

    QByteArray previousSite;
    QWidget* screen = nullptr;
    ScriptedOpener system;
};

TEST_F(OpenDadavBrowserTest, ARefusedAddressShowsTheSnackBarWithoutOpeningAnything) {
    test::runTask(openDadavBrowser(screen, QStringLiteral("ftp://files.example/x"), system.opener()));
    EXPECT_TRUE(system.opened.empty());
    EXPECT_EQ(snackBarText(), kCouldNotOpenBrowser);
}

TEST_F(OpenDadavBrowserTest, AnAddressOfTheSiteGoesToTheOpenerAndAFailureIsTold) {
    auto opening = openDadavBrowser(screen, QStringLiteral("https://dadav.example/vault"), system.opener());
    test::drainEvents();
    ASSERT_EQ(system.opened, std::vector{QUrl(QStringLiteral("https://dadav.example/vault"))});
    EXPECT_EQ(snackBarText(), QString());

    system.answer.complete(false);
    test::runTask(std::move(opening));
    EXPECT_EQ(snackBarText(), kCouldNotOpenBrowser);
}

TEST_F(OpenDadavBrowserTest, AnOpenedAddressShowsNothing) {
    system.answer.complete(true);
    test::runTask(openDadavBrowser(screen, QStringLiteral("https://dadav.example/"), system.opener()));
    EXPECT_EQ(system.opened.size(), 1U);
    EXPECT_EQ(SnackBarHost::find(&root()), nullptr);
}

TEST_F(OpenDadavBrowserTest, NothingIsShownWhenTheScreenWentAwayMeanwhile) {
    auto opening = openDadavBrowser(screen, QStringLiteral("https://dadav.example/vault"), system.opener());
    test::drainEvents();
    delete screen;
    screen = nullptr;
    system.answer.complete(false);
    test::runTask(std::move(opening));
    EXPECT_EQ(SnackBarHost::find(&root()), nullptr);

    // Refused at once, from no screen at all: nothing either.
    test::runTask(openDadavBrowser(nullptr, QStringLiteral("http://dadav.example/"), system.opener()));
    EXPECT_EQ(SnackBarHost::find(&root()), nullptr);
}

TEST_F(OpenDadavBrowserTest, TheButtonNamesThePageAndRefusesAddressesOffTheSite) {
    auto* button = new OpenDadavBrowserButton(QStringLiteral("http://elsewhere.example/"),
                                              QStringLiteral("Price guide"), screen, system.opener());
    button->setObjectName(QStringLiteral("openBrowser"));
    button->show();
    EXPECT_EQ(button->text(), QStringLiteral("Open browser"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Open Price guide in browser"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Open Price guide in browser"));

    click(QStringLiteral("openBrowser"));
    EXPECT_TRUE(waitFor([&] { return snackBarText() == kCouldNotOpenBrowser; }));
    EXPECT_TRUE(system.opened.empty());
}

TEST_F(OpenDadavBrowserTest, ALinkCardTapPlaysASelectionClickAndOpensItsLink) {
    test::ManualClock clock;
    auto haptics = std::make_shared<Haptics>(clock);
    const QUrl link(QStringLiteral("https://community.example/join"));
    auto* card = new LinkCard({.title = QStringLiteral("Collectors' forum"),
                               .subtitle = QStringLiteral("Trade talk and show reports"),
                               .link = link},
                              haptics, screen, system.opener());
    card->setObjectName(QStringLiteral("forumCard"));
    card->setGeometry(20, 20, 400, 80);
    card->show();

    click(QStringLiteral("forumCard"));
    EXPECT_EQ(haptics->feedbacks(), std::vector{HapticFeedback::SelectionClick});
    ASSERT_EQ(system.opened, std::vector{link});
    // Not awaited, and a failure shows nothing.
    system.answer.complete(false);
    test::drainEvents();
    EXPECT_EQ(SnackBarHost::find(&root()), nullptr);
}

} // namespace
} // namespace dadav
