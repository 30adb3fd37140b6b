// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/profile_records.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

// Checks how a profile row is read from JSON and how handles, display names and avatar file types
// are judged. The row tests send their text through row(), which parses it and builds the record
// in one step, so a throw from either stage surfaces at that call. The rule tests call the free
// functions directly with plain strings. The tests share no state, and the loops trace the current
// case so that a failure names its input.
Me row(const char* text) {
    return Me::fromJson(parseJson(std::string_view(text)));
}

TEST(Me, MissingAndNullColumnsReadAsTheirDefaults) {
    // An absent column and an explicit null must read the same, so both rows meet the same
    // expectations.
    for (const char* text : {R"({"id":"m"})",
                             R"({"id":"m","role":null,"avatar_source":null,"public_showcase":null,
                                 "is_public":null,"notif_email":null,"show_portfolio_value":null,
                                 "share_photos_for_identification":null,"handle":null})"}) {
        SCOPED_TRACE(text);
        const Me me = row(text);
        EXPECT_EQ(me.role(), QStringLiteral("user"));
        EXPECT_FALSE(me.isBanned());
        EXPECT_EQ(me.avatarSource(), QStringLiteral("gravatar"));
        EXPECT_EQ(me.publicShowcase(), QStringLiteral("favorites"));
        EXPECT_FALSE(me.isPublic());
        // These two flags default to true while the other flags default to false, so a missing
        // column cannot simply be read as false.
        EXPECT_TRUE(me.notifEmail());
        EXPECT_TRUE(me.showPortfolioValue());
        EXPECT_FALSE(me.sharePhotosForIdentification());
        EXPECT_EQ(me.handle(), std::nullopt);
        EXPECT_FALSE(me.acceptedCurrentTerms());
    }
}

TEST(Me, TermsCountOnlyForTheCurrentVersionWithAnAcceptanceTime) {
    struct Case {
        const char* row;
        bool accepted;
    };
    // The first row alone has both the expected version and a time. The others each break one
    // condition: a null time, an older version, a trailing space in the version, and no version at
    // all.
    const Case cases[] = {
        {R"({"id":"m","terms_version":"2026-06-19","terms_accepted_at":"2026-06-20T10:00:00.123456+00:00"})",
         true},
        {R"({"id":"m","terms_version":"2026-06-19","terms_accepted_at":null})", false},
        {R"({"id":"m","terms_version":"2025-01-01","terms_accepted_at":"2026-06-20T10:00:00+00:00"})", false},
        {R"({"id":"m","terms_version":"2026-06-19 ","terms_accepted_at":"2026-06-20T10:00:00+00:00"})",
         false},
        {R"({"id":"m","terms_accepted_at":"2026-06-20T10:00:00+00:00"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(row(c.row).acceptedCurrentTerms(), c.accepted);
    }
    // A ban is the exact role "banned"; another role that differs from the default, such as
    // "admin", is not one.
    EXPECT_TRUE(row(R"({"id":"m","role":"banned"})").isBanned());
    EXPECT_FALSE(row(R"({"id":"m","role":"admin"})").isBanned());
}

TEST(Me, AColumnOfTheWrongTypeFailsTheLoad) {
    // Null falls back to a default, but a value of the wrong JSON type is an error, even where it
    // could be converted, as with "true" for a flag. A row without an id and a top-level array
    // fail the same way.
    for (const char* text : {R"({"id":"m","role":1})", R"({"id":"m","is_public":"true"})",
                             R"({"id":"m","terms_version":20260619})", R"({"role":"user"})", R"([])"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)row(text), JsonFormatError);
    }
}

TEST(ProfileRules, HandlesAndDisplayNames) {
    const QString handleSentence =
        QStringLiteral("Use 2–32 lowercase letters, numbers, underscores, or hyphens.");
    EXPECT_EQ(normalizeProfileHandle(QStringLiteral(" Knife_Fan ")), QStringLiteral("knife_fan"));
    // The raw text has outer spaces and capitals and still passes, so validation must judge the
    // normalized form.
    EXPECT_EQ(validateProfileHandle(QStringLiteral(" Knife_Fan ")), std::nullopt);
    // One case for each broken rule: too short, one over the limit of 32, a space inside, and a
    // character outside the set.
    for (const QString& bad :
         {QStringLiteral("a"), QString(33, u'a'), QStringLiteral("knife fan"), QStringLiteral("knife.fan")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(validateProfileHandle(bad), handleSentence);
    }
    EXPECT_EQ(validateProfileHandle(QString(32, u'a')), std::nullopt);

    QString emoji;
    // U+1F52A takes two UTF-16 units, so a limit counted with QString::size() would see 128 and
    // refuse this name.
    for (int i = 0; i < 64; ++i)
        emoji += QString::fromUcs4(U"\U0001F52A", 1);
    EXPECT_EQ(validateProfileDisplayName(emoji), std::nullopt) << "64 code points, 128 UTF-16 units";
    EXPECT_EQ(validateProfileDisplayName(QString()), std::nullopt);
    EXPECT_EQ(validateProfileDisplayName(QString(65, u'x')),
              QStringLiteral("Display name must be 64 characters or fewer."));
    // Outer spaces do not count: 68 characters as typed, 64 once trimmed.
    EXPECT_EQ(validateProfileDisplayName(QStringLiteral("  ") + QString(64, u'x') + QStringLiteral("  ")),
              std::nullopt);
}

TEST(ProfileRules, AvatarUploadTypes) {
    struct Case {
        const char* path;
        AvatarUploadType type;
    };
    // The extension is matched without regard to case and answered in lower case. "jpeg" and "jpg"
    // share a content type but keep their own extension; unknown, absent and empty ones fall back
    // to jpg. In the last path the dot belongs to the folder, so the file has no extension.
    const Case cases[] = {
        {R"(C:\Users\Ann\Pictures\Me.PNG)", {"image/png", QStringLiteral("png")}},
        {"/home/ann/me.webp", {"image/webp", QStringLiteral("webp")}},
        {"/home/ann/me.jpeg", {"image/jpeg", QStringLiteral("jpeg")}},
        {"/home/ann/me.jpg", {"image/jpeg", QStringLiteral("jpg")}},
        {"/home/ann/me.heic", {"image/jpeg", QStringLiteral("jpg")}},
        {"/home/ann/me", {"image/jpeg", QStringLiteral("jpg")}},
        {"/home/ann/me.", {"image/jpeg", QStringLiteral("jpg")}},
        {R"(C:\odd.png\photo)", {"image/jpeg", QStringLiteral("jpg")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(avatarUploadTypeForPath(QString::fromUtf8(c.path)), c.type);
    }
}

} // namespace
} // namespace dadav
