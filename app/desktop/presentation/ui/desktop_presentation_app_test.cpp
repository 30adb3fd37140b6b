// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/presentation/ui/desktop_presentation_app.h"

#include "core/backend/auth_client.h"
#include "core/backend/backend_client.h"
#include "desktop/presentation/ui/desktop_presentation_stage.h"
#include "features/live/ui/board_presentation.h"
#include "features/live/ui/chat_presentation.h"
#include "features/live/ui/wheel_presentation.h"
#include "testing/gallery.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>

using namespace dadav;

namespace {

// Checks a presentation window as a whole: which argument lists it accepts, which view each kind
// gets and how its backend client is set up. The tests construct the app directly and read it back
// through its accessors and the labels it shows. One helper reduces the different view classes to
// a common struct, so that the expectations can compare what each view was given. The token
// pattern is tested on its own first.
const QString kToken = QStringLiteral("show_token-0123456789");
const QString kAudience = QStringLiteral("AUDIENCE-token_abcdef");

// Points at the loopback address, so a request started by a view would go to no public server.
BackendConfig backend() {
    BackendConfig config;
    config.url = QUrl(QStringLiteral("http://127.0.0.1:54321"));
    config.anonKey = QStringLiteral("anon");
    return config;
}

// The labels of the page, and of the view on the stage (a stage's canvas is no child widget).
QStringList shownTexts(const DesktopPresentationApp& app) {
    QStringList texts;
    for (const QLabel* label : app.findChildren<QLabel*>())
        texts.append(label->text());
    if (app.view()) {
        // The fallback label is found by the first loop and a view's labels by this one.
        for (const QLabel* label : app.view()->findChildren<QLabel*>())
            texts.append(label->text());
    }
    return texts;
}

// Any number of labels other than one gives a text such as "<2 labels>", which cannot equal the
// fallback text and shows the count in the failure message.
QString shownText(const DesktopPresentationApp& app) {
    const QStringList texts = shownTexts(app);
    return texts.size() == 1 ? texts.front() : QStringLiteral("<%1 labels>").arg(texts.size());
}

// What the view for the kind was given: the client, the token, and the kind or audience token.
struct Given {
    // Stays null for the chat view, which is constructed without a client.
    const BackendClient* client = nullptr;
    QString token;
    // Filled in only for the wheel view; empty for the others.
    QString kind;
    // Filled in only for the tiers, carry and versus views.
    std::optional<QString> audienceToken;
};

// Gives nothing when the view is of another class, so it doubles as the check of the type. The
// branches use if constexpr because the accessors differ between the classes: a discarded branch
// is not instantiated, so it may name one that V does not have.
template <typename V>
std::optional<Given> givenTo(QWidget* view) {
    const auto* shown = dynamic_cast<V*>(view);
    if (!shown)
        return std::nullopt;
    Given given{.token = shown->token()};
    if constexpr (!std::is_same_v<V, ChatPresentation>)
        given.client = &shown->client();
    if constexpr (std::is_same_v<V, WheelPresentation>)
        given.kind = shown->kind();
    else if constexpr (!std::is_same_v<V, ChatPresentation>)
        given.audienceToken = shown->audienceToken();
    return given;
}

} // namespace

TEST(PresentationArguments, TokenPattern) {
    // Both ends of the length range are covered: 16 and 256 characters pass, 15 and 257 fail.
    EXPECT_TRUE(isPresentationToken(QString(16, QLatin1Char('a'))));
    EXPECT_TRUE(isPresentationToken(QString(256, QLatin1Char('Z'))));
    EXPECT_TRUE(isPresentationToken(QStringLiteral("AZaz09_-AZaz09_-")));
    EXPECT_FALSE(isPresentationToken(QString(15, QLatin1Char('a'))));
    EXPECT_FALSE(isPresentationToken(QString(257, QLatin1Char('a'))));
    // Fifteen good letters and one bad character make 16, so the length is right and only the
    // character can be refused. The accented letter further down shows that letters beyond ASCII
    // do not count.
    EXPECT_FALSE(isPresentationToken(QStringLiteral("abcdefghijklmno.")));
    EXPECT_FALSE(isPresentationToken(QStringLiteral("abcdefghijklmno ")));
    EXPECT_FALSE(isPresentationToken(QStringLiteral("abcdefghijklmno\u00e9")));
}

TEST(DesktopPresentationApp, ShowsTheViewOnlyForExactlyThreeValidTexts) {
    struct Case {
        QStringList arguments;
        bool accepted;
    };
    QList<Case> cases;
    // Two accepted lists for each kind: an empty third text means no audience token.
    for (const QString& kind : kPresentationKinds) {
        cases.append({{kind, kToken, QString()}, true});
        cases.append({{kind, kToken, kAudience}, true});
    }
    // Refused lists: first a wrong number of texts (none, two and four), then a bad kind, token or
    // audience token. Leaving the audience token out is not the same as giving it empty, so two
    // texts are refused.
    cases.append({{}, false});
    cases.append({{QStringLiteral("wheel"), kToken}, false});
    cases.append({{QStringLiteral("wheel"), kToken, QString(), QString()}, false});
    cases.append({{QStringLiteral("Wheel"), kToken, QString()}, false});
    cases.append({{QStringLiteral("studio"), kToken, QString()}, false});
    cases.append({{QString(), kToken, QString()}, false});
    cases.append({{QStringLiteral("tiers"), QStringLiteral("short"), QString()}, false});
    cases.append({{QStringLiteral("tiers"), QString(), QString()}, false});
    cases.append({{QStringLiteral("tiers"), kToken, QStringLiteral("short")}, false});
    cases.append({{QStringLiteral("tiers"), kToken, QStringLiteral(" ")}, false});
    // With 24 characters the length is fine; the slash and the dots are what fails.
    cases.append({{QStringLiteral("tiers"), kToken + QStringLiteral("/.."), QString()}, false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char('|')).toStdString());
        const DesktopPresentationApp app(c.arguments, backend());
        EXPECT_EQ(app.arguments().has_value(), c.accepted);
        EXPECT_EQ(app.client() != nullptr, c.accepted);
        if (c.accepted) {
            // Each view is expected to show two labels, the kind and then the token, in this
            // order.
            EXPECT_EQ(shownTexts(app), (QStringList{c.arguments[0], kToken}));
            EXPECT_EQ(app.arguments()->token, kToken);
            // The empty third text has to be parsed to no value, not to an empty token.
            EXPECT_EQ(app.arguments()->audienceToken,
                      c.arguments[2].isEmpty() ? std::nullopt : std::optional<QString>(c.arguments[2]));
        } else {
            EXPECT_EQ(shownText(app), kPresentationFallbackText);
        }
    }
}

TEST(DesktopPresentationApp, EachKindGetsItsViewOnTheStageWithWhatItNeeds) {
    const std::optional<QString> audience = kAudience;
    for (const QString& kind : kPresentationKinds) {
        SCOPED_TRACE(kind.toStdString());
        // The audience token goes to every kind, although the chat and wheel views do not take
        // one; it must not keep them from opening.
        const DesktopPresentationApp app({kind, kToken, kAudience}, backend());
        ASSERT_NE(app.view(), nullptr);
        ASSERT_NE(app.client(), nullptr);
        std::optional<Given> given;
        if (kind == u"chat") {
            given = givenTo<ChatPresentation>(app.view());
            ASSERT_TRUE(given) << "not the chat view";
            EXPECT_EQ(given->token, kToken);
        } else if (kind == u"tiers" || kind == u"carry" || kind == u"versus") {
            given = kind == u"tiers"   ? givenTo<TierPresentation>(app.view())
                    : kind == u"carry" ? givenTo<CarryPresentation>(app.view())
                                       : givenTo<VersusPresentation>(app.view());
            ASSERT_TRUE(given) << "not the view of the kind";
            EXPECT_EQ(given->client, app.client());
            EXPECT_EQ(given->token, kToken);
            EXPECT_EQ(given->audienceToken, audience);
        } else {
            // The remaining kinds share one class, so the type alone cannot tell them apart and
            // the kind is compared too.
            given = givenTo<WheelPresentation>(app.view());
            ASSERT_TRUE(given) << "not the wheel view";
            EXPECT_EQ(given->client, app.client());
            EXPECT_EQ(given->token, kToken);
            EXPECT_EQ(given->kind, kind);
        }
        const auto stages = app.findChildren<DesktopPresentationStage*>();
        ASSERT_EQ(stages.size(), 1);
        // The canvas sits in a graphics scene, so the chain of parents from the view ends at the
        // canvas and never reaches the app.
        EXPECT_TRUE(stages.front()->canvas().isAncestorOf(app.view())) << "the view is not on the stage";
    }
    // Without an audience argument a board's view gets none.
    const DesktopPresentationApp board({QStringLiteral("tiers"), kToken, QString()}, backend());
    EXPECT_EQ(givenTo<TierPresentation>(board.view())->audienceToken, std::nullopt);
}

TEST(DesktopPresentationApp, GalleryShots) {
    // One shot shows a board on the stage, the other the fallback page, which the five-character
    // token brings up.
    DesktopPresentationApp board({QStringLiteral("tiers"), kToken, kAudience}, backend());
    EXPECT_TRUE(test::renderGalleryShot(board, QStringLiteral("presentation_app_tiers")));
    DesktopPresentationApp refused({QStringLiteral("tiers"), QStringLiteral("short"), QString()}, backend());
    EXPECT_TRUE(test::renderGalleryShot(refused, QStringLiteral("presentation_app_refused")));
}

TEST(DesktopPresentationApp, ItsOwnClientIsSignedOutAndDoesNotRefresh) {
    const DesktopPresentationApp app({QStringLiteral("carry"), kToken, QString()}, backend());
    ASSERT_NE(app.client(), nullptr);
    // The app switches this off in its own copy of the configuration, while the address has to
    // pass through unchanged.
    EXPECT_FALSE(app.client()->config().autoRefreshToken);
    EXPECT_EQ(app.client()->config().url, backend().url);
    EXPECT_FALSE(app.client()->auth().currentSession().has_value());
    EXPECT_EQ(app.windowTitle(), QStringLiteral("DADAV presentation"));
    EXPECT_EQ(app.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    // The app hands its locale to the stage as its child, the stage copies it to the canvas, and
    // the view inherits it from there.
    EXPECT_EQ(app.view()->locale(), app.locale()) << "the view on the stage reads another locale";
}

TEST(DesktopPresentationApp, WithoutAUsableBackendItShowsTheFallback) {
    // The arguments are valid here, so only the absent backend can lead to the fallback.
    const DesktopPresentationApp app({QStringLiteral("chat"), kToken, QString()}, std::nullopt);
    EXPECT_EQ(app.client(), nullptr);
    EXPECT_EQ(shownText(app), kPresentationFallbackText);
}
