// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/presentation/desktop_presentation_app.h"

#include "core/backend/auth_client.h"
#include "core/backend/backend_client.h"

#include <gtest/gtest.h>

#include <QLabel>

using namespace dadav;

namespace {

const QString kToken = QStringLiteral("show_token-0123456789");
const QString kAudience = QStringLiteral("AUDIENCE-token_abcdef");

BackendConfig backend() {
    BackendConfig config;
    config.url = QUrl(QStringLiteral("http://127.0.0.1:54321"));
    config.anonKey = QStringLiteral("anon");
    return config;
}

QString shownText(const DesktopPresentationApp& app) {
    const auto labels = app.findChildren<QLabel*>();
    return labels.size() == 1 ? labels.front()->text() : QStringLiteral("<%1 labels>").arg(labels.size());
}

} // namespace

TEST(PresentationArguments, TokenPattern) {
    EXPECT_TRUE(isPresentationToken(QString(16, QLatin1Char('a'))));
    EXPECT_TRUE(isPresentationToken(QString(256, QLatin1Char('Z'))));
    EXPECT_TRUE(isPresentationToken(QStringLiteral("AZaz09_-AZaz09_-")));
    EXPECT_FALSE(isPresentationToken(QString(15, QLatin1Char('a'))));
    EXPECT_FALSE(isPresentationToken(QString(257, QLatin1Char('a'))));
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
    for (const QString& kind : kPresentationKinds) {
        cases.append({{kind, kToken, QString()}, true});
        cases.append({{kind, kToken, kAudience}, true});
    }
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
    cases.append({{QStringLiteral("tiers"), kToken + QStringLiteral("/.."), QString()}, false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char('|')).toStdString());
        const DesktopPresentationApp app(c.arguments, backend());
        EXPECT_EQ(app.arguments().has_value(), c.accepted);
        EXPECT_EQ(app.client() != nullptr, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(shownText(app), c.arguments[0]);
            EXPECT_EQ(app.arguments()->token, kToken);
            EXPECT_EQ(app.arguments()->audienceToken,
                      c.arguments[2].isEmpty() ? std::nullopt : std::optional<QString>(c.arguments[2]));
        } else {
            EXPECT_EQ(shownText(app), kPresentationFallbackText);
        }
    }
}

TEST(DesktopPresentationApp, ItsOwnClientIsSignedOutAndDoesNotRefresh) {
    const DesktopPresentationApp app({QStringLiteral("carry"), kToken, QString()}, backend());
    ASSERT_NE(app.client(), nullptr);
    EXPECT_FALSE(app.client()->config().autoRefreshToken);
    EXPECT_EQ(app.client()->config().url, backend().url);
    EXPECT_FALSE(app.client()->auth().currentSession().has_value());
    EXPECT_EQ(app.windowTitle(), QStringLiteral("DADAV presentation"));
}

TEST(DesktopPresentationApp, WithoutAUsableBackendItShowsTheFallback) {
    const DesktopPresentationApp app({QStringLiteral("chat"), kToken, QString()}, std::nullopt);
    EXPECT_EQ(app.client(), nullptr);
    EXPECT_EQ(shownText(app), kPresentationFallbackText);
}
