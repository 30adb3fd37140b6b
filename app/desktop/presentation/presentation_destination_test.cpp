// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/presentation/presentation_destination.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

const QUrl kSite(QStringLiteral("https://dadav.example"));
const QString kLinkToken = QStringLiteral("Show_token-0123456789");
const QString kLinkAudience = QStringLiteral("audience-token_ABCDEFGH");

QString link(const QString& path) {
    return QStringLiteral("https://dadav.example") + path;
}

std::optional<PresentationDestination> destination(const char* kind, const char* label,
                                                   const QString& token = kLinkToken) {
    return PresentationDestination{QString::fromLatin1(kind), token, QString::fromLatin1(label)};
}

TEST(PresentationDestination, TheLinkRuleOverATableOfLinks) {
    struct Case {
        QString url;
        std::optional<PresentationDestination> expected;
    };
    const Case cases[] = {
        {link(u"/live/" + kLinkToken), destination("wheelOverlay", "Wheel overlay")},
        {link(u"/spin/" + kLinkToken), destination("wheel", "Full wheel")},
        {link(u"/draw/" + kLinkToken), destination("draw", "Draw display")},
        {link(u"/numbers/" + kLinkToken), destination("numbers", "Numbers game")},
        {link(u"/rank/" + kLinkToken), destination("tiers", "Tier board")},
        {link(u"/board/" + kLinkToken), destination("tiers", "Tier board")},
        {link(u"/wall/" + kLinkToken), destination("carry", "Carry Wall")},
        {link(u"/vs/" + kLinkToken), destination("versus", "This or That")},
        // The same origin written differently: the host in capitals, the scheme's own port.
        {QStringLiteral("https://DADAV.example/spin/") + kLinkToken, destination("wheel", "Full wheel")},
        {QStringLiteral("https://dadav.example:443/spin/") + kLinkToken, destination("wheel", "Full wheel")},
        // Token lengths at both edges.
        {link(u"/spin/" + QString(16, u'a')), destination("wheel", "Full wheel", QString(16, u'a'))},
        {link(u"/spin/" + QString(256, u'Z')), destination("wheel", "Full wheel", QString(256, u'Z'))},
        {link(u"/spin/" + QString(15, u'a')), std::nullopt},
        {link(u"/spin/" + QString(257, u'a')), std::nullopt},
        {link(QStringLiteral("/spin/abcdefghijklmnop.q")), std::nullopt},
        // Not a presentation link of this site.
        {link(u"/spin/" + kLinkToken + u"?x=1"), std::nullopt},
        {link(u"/spin/" + kLinkToken + u"?"), std::nullopt},
        {link(u"/spin/" + kLinkToken + u"#top"), std::nullopt},
        {link(u"/spin/" + kLinkToken + u"/extra"), std::nullopt},
        {link(u"/spin/" + kLinkToken + u"/"), std::nullopt},
        {link(u"//spin/" + kLinkToken), std::nullopt},
        {link(u"/" + kLinkToken), std::nullopt},
        {link(u"/sp%2Fin/" + kLinkToken), std::nullopt},
        {link(u"/vote/" + kLinkToken), std::nullopt},
        {link(u"/Spin/" + kLinkToken), std::nullopt},
        {QStringLiteral("https://other.example/spin/") + kLinkToken, std::nullopt},
        {QStringLiteral("https://dadav.example.evil.example/spin/") + kLinkToken, std::nullopt},
        {QStringLiteral("https://dadav.example:8443/spin/") + kLinkToken, std::nullopt},
        {QStringLiteral("http://dadav.example/spin/") + kLinkToken, std::nullopt},
        {QStringLiteral("https://member@dadav.example/spin/") + kLinkToken, std::nullopt},
        {QStringLiteral("ftp://dadav.example/spin/") + kLinkToken, std::nullopt},
        {QStringLiteral("/spin/") + kLinkToken, std::nullopt},
        {QStringLiteral("dadav.example/spin/") + kLinkToken, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("https://dadav .example/spin/") + kLinkToken, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(PresentationDestination::fromUrl(c.url, kSite), c.expected);
    }
}

TEST(PresentationDestination, TheSiteBaseMustBeAWebOriginItself) {
    const QString url = QStringLiteral("http://127.0.0.1:54330/wall/") + kLinkToken;
    EXPECT_EQ(PresentationDestination::fromUrl(url, QUrl(QStringLiteral("http://127.0.0.1:54330"))),
              destination("carry", "Carry Wall"));
    EXPECT_EQ(PresentationDestination::fromUrl(url, QUrl(QStringLiteral("http://127.0.0.1:54331"))),
              std::nullopt);
    for (const char* base : {"", "127.0.0.1:54330", "/wall", "ftp://127.0.0.1:54330", "not a site"}) {
        SCOPED_TRACE(base);
        EXPECT_EQ(PresentationDestination::fromUrl(url, QUrl(QString::fromLatin1(base))), std::nullopt);
    }
}

TEST(PresentationDestination, WithoutABaseItUsesTheConfiguredSite) {
    qputenv("DADAV_SITE_URL", "https://stream.dadav.example:8443");
    EXPECT_EQ(PresentationDestination::fromUrl(QStringLiteral("https://stream.dadav.example:8443/rank/") +
                                               kLinkToken),
              destination("tiers", "Tier board"));
    EXPECT_EQ(PresentationDestination::fromUrl(link(u"/rank/" + kLinkToken)), std::nullopt);
    const auto board = destination("tiers", "Tier board");
    EXPECT_EQ(
        board->audienceToken({QStringLiteral("https://stream.dadav.example:8443/vote/") + kLinkAudience}),
        kLinkAudience);
    qunsetenv("DADAV_SITE_URL");
}

TEST(PresentationDestination, TheAudienceTokenIsTheFirstFittingLinkOfTheKind) {
    const QString spin = link(u"/spin/" + kLinkToken);
    const QString voteA = link(u"/vote/" + kLinkAudience);
    const QString voteB = link(u"/vote/" + QString(20, u'b'));
    const QString carry = link(u"/carry/" + kLinkAudience);
    const QString versus = link(u"/versus/" + kLinkAudience);
    struct Case {
        const char* name;
        QString kind;
        QStringList links;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"tier board, first vote link", QStringLiteral("tiers"), {spin, voteA, voteB}, kLinkAudience},
        {"tier board, bad vote links skipped",
         QStringLiteral("tiers"),
         {link(QStringLiteral("/vote/short")),
          QStringLiteral("https://other.example/vote/") + QString(20, u'c'),
          link(u"/vote/" + kLinkAudience + u"?x"), voteB},
         QString(20, u'b')},
        {"tier board without a vote link", QStringLiteral("tiers"), {spin, carry, versus}, std::nullopt},
        {"carry wall", QStringLiteral("carry"), {voteA, carry}, kLinkAudience},
        {"this or that", QStringLiteral("versus"), {voteA, carry, versus}, kLinkAudience},
        {"no links", QStringLiteral("versus"), {}, std::nullopt},
        {"a wheel never has one", QStringLiteral("wheel"), {voteA, carry, versus}, std::nullopt},
        {"nor the chat", QStringLiteral("chat"), {voteA, carry, versus}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PresentationDestination shown{c.kind, kLinkToken, QStringLiteral("Label")};
        EXPECT_EQ(shown.audienceToken(c.links, kSite), c.expected);
    }
}

} // namespace
} // namespace dadav
