// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/config/app_config.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace dadav;

namespace {

AppConfig valid() {
    return {.backendUrl = QStringLiteral("http://127.0.0.1:54321"),
            .anonKey = QStringLiteral("anon"),
            .siteUrl = QStringLiteral("http://127.0.0.1:54330"),
            .apiBase = QStringLiteral("http://127.0.0.1:54330"),
            .sentryDsn = {}};
}

} // namespace

TEST(AppConfig, EnvironmentValuesReplaceTheBuildOnesAndEmptyOnesDoNot) {
    const QHash<QString, QString> env{
        {QStringLiteral("DADAV_BACKEND_URL"), QStringLiteral("http://127.0.0.1:6000")},
        {QStringLiteral("DADAV_ANON_KEY"), QStringLiteral(" per-run-key ")},
        {QStringLiteral("DADAV_PROJECT_DOMAIN"), QStringLiteral(" project.example ")},
        {QStringLiteral("DADAV_SITE_URL"), QString()},
        {QStringLiteral("DADAV_SENTRY_DSN"), QStringLiteral("  ")}};
    AppConfig base = valid();
    base.sentryDsn = QStringLiteral("https://0123456789abcdef0123456789abcdef@o1.ingest.example/7");
    const AppConfig config =
        AppConfig::overriddenBy(base, [&](const char* name) { return env.value(QString::fromLatin1(name)); });
    EXPECT_EQ(config.backendUrl, QStringLiteral("http://127.0.0.1:6000"));
    EXPECT_EQ(config.anonKey, QStringLiteral("per-run-key"));
    EXPECT_EQ(config.projectDomain, QStringLiteral("project.example"));
    EXPECT_EQ(config.siteUrl, base.siteUrl);
    EXPECT_EQ(config.apiBase, base.apiBase);
    EXPECT_EQ(config.sentryDsn, base.sentryDsn);
}

TEST(AppConfig, TheBuildDefaultsPointToTheLocalBackend) {
    const AppConfig config = AppConfig::fromBuild();
    EXPECT_TRUE(config.backendUrl.startsWith(QStringLiteral("http://127.0.0.1:")))
        << config.backendUrl.toStdString();
}

// The video site is outside the local backend: its hosts stay public unless a run points them away.
TEST(AppConfig, VideoHostsDefaultToThePublicSiteAndFollowTheEnvironment) {
    const AppConfig build = AppConfig::fromBuild();
    EXPECT_EQ(build.videoSiteUrl, QStringLiteral("https://www.youtube.com"));
    EXPECT_EQ(build.videoImageUrl, QStringLiteral("https://i.ytimg.com"));
    EXPECT_EQ(build.videoEmbedOrigin, QStringLiteral("https://www.youtube-nocookie.com"));
    const QHash<QString, QString> env{
        {QStringLiteral("DADAV_VIDEO_SITE_URL"), QStringLiteral("http://127.0.0.1:9")},
        {QStringLiteral("DADAV_VIDEO_IMAGE_URL"), QStringLiteral("http://127.0.0.1:8")},
        {QStringLiteral("DADAV_VIDEO_EMBED_ORIGIN"), QStringLiteral("http://127.0.0.1:7")}};
    const AppConfig local = AppConfig::overriddenBy(
        build, [&](const char* name) { return env.value(QString::fromLatin1(name)); });
    EXPECT_EQ(local.videoSiteUrl, QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(local.videoImageUrl, QStringLiteral("http://127.0.0.1:8"));
    EXPECT_EQ(local.videoEmbedOrigin, QStringLiteral("http://127.0.0.1:7"));
}

// A count that is not a whole number from 1 keeps the base value, so the rules never promise none.
TEST(AppConfig, MailedEntriesTakeOnlyAWholeCountFromOne) {
    const struct {
        const char* given;
        int expected;
    } cases[] = {{"3", 3}, {" 2 ", 2}, {"0", 1}, {"-4", 1}, {"two", 1}, {"1.5", 1}, {"", 1}};
    for (const auto& c : cases) {
        const AppConfig config = AppConfig::overriddenBy(AppConfig{}, [&](const char* name) {
            return QByteArray(name) == "DADAV_GIVEAWAY_MAIL_BASE_ENTRIES" ? QString::fromLatin1(c.given)
                                                                          : QString();
        });
        EXPECT_EQ(config.giveawayMailBaseEntries, c.expected) << c.given;
    }
}

TEST(AppConfig, BackendValuesAreCheckedBeforeTheyAreUsed) {
    struct Case {
        const char* url;
        const char* key;
        bool usable;
    };
    const Case cases[] = {
        {"http://127.0.0.1:54321", "anon", true},
        {"https://project.example.co", "anon", true},
        {"", "anon", false},
        {"127.0.0.1:54321", "anon", false},
        {"ftp://project.example.co", "anon", false},
        {"https://user:pw@project.example.co", "anon", false},
        {"https://", "anon", false},
        {"http://127.0.0.1:54321", "", false},
        {"http://127.0.0.1:54321", "   ", false},
    };
    for (const Case& c : cases) {
        AppConfig config = valid();
        config.backendUrl = QString::fromLatin1(c.url);
        config.anonKey = QString::fromLatin1(c.key);
        SCOPED_TRACE(std::string(c.url) + " / " + c.key);
        EXPECT_EQ(!config.backendProblem().has_value(), c.usable);
        if (c.usable) {
            const BackendConfig backend = config.backendConfig();
            EXPECT_EQ(backend.url, QUrl(QString::fromLatin1(c.url)));
            EXPECT_EQ(backend.anonKey, QString::fromLatin1(c.key));
        } else {
            EXPECT_THROW((void)config.backendConfig(), BackendNotConfiguredError);
        }
    }
}

TEST(AppConfig, TheProblemNeverQuotesTheKey) {
    AppConfig config = valid();
    config.backendUrl = QStringLiteral("nonsense");
    config.anonKey = QStringLiteral("eyJ-secret-looking-key");
    ASSERT_TRUE(config.backendProblem());
    EXPECT_FALSE(config.backendProblem()->contains(config.anonKey));
}

TEST(AppConfig, IdenticonsStayUnderTheAvatarPath) {
    const struct {
        const char* base;
        const char* hash;
        const char* address;
    } cases[] = {
        {"http://127.0.0.1:54321", "abc", "http://127.0.0.1:54321/avatar/abc?d=identicon&s=96"},
        {" https://g.example/ ", "abc", "https://g.example/avatar/abc?d=identicon&s=96"},
        {"https://g.example", "../x?y#z", "https://g.example/avatar/..%2Fx%3Fy%23z?d=identicon&s=96"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(identiconAddress(QString::fromLatin1(c.base), QString::fromLatin1(c.hash)),
                  QString::fromLatin1(c.address))
            << c.hash;
    EXPECT_TRUE(AppConfig::fromBuild().gravatarUrl.startsWith(QStringLiteral("http://127.0.0.1:")));
}
