// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/member_media.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

const QUrl kProject(QStringLiteral("https://project.example.co"));
// A lower-case UUID of 36 characters, the form the path rule demands of a member's folder.
const QString kMember = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
// Must begin with exactly the origin of `kProject`; the accepted references below are this prefix,
// a bucket and a path.
const QString kPublic = QStringLiteral("https://project.example.co/storage/v1/object/public/");

TEST(MemberMediaTest, PathRuleRefusesWhatCouldEscapeTheMembersFolder) {
    struct Case {
        QString path;
        bool valid;
    };
    // The filler is 1024 - 36 - 1 = 987 characters, which with the folder and the slash makes
    // exactly the longest allowed path. One more "a" in the cases gives 1025.
    const QString longPath = kMember + u'/' + QString(1024 - kMember.size() - 1, u'a');
    // Apart from the bare file name, which has no folder, each refused path is a member path with
    // one thing wrong: its length, an upper-case letter in the id, a dot segment, an empty
    // segment, a trailing slash or a space.
    const std::vector<Case> cases = {
        {kMember + QStringLiteral("/knife.jpg"), true},
        {kMember + QStringLiteral("/a/b_c-d.webp"), true},
        {longPath, true},
        {longPath + u'a', false}, // 1025 characters
        {QStringLiteral("0A1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d/knife.jpg"), false},
        {kMember + QStringLiteral("/../other/knife.jpg"), false},
        {kMember + QStringLiteral("/./knife.jpg"), false},
        {kMember + QStringLiteral("//knife.jpg"), false},
        {kMember + QStringLiteral("/folder/"), false},
        {kMember + QStringLiteral("/knife photo.jpg"), false},
        {QStringLiteral("knife.jpg"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validPrivateMediaPath(c.path), c.valid) << c.path.toStdString();
}

TEST(MemberMediaTest, OnlyPublicAddressesOfTheProjectsMemberBucketsAreReferences) {
    const QString path = kMember + QStringLiteral("/knife.jpg");
    const auto privateRef =
        parseMemberMediaReference(kPublic + QStringLiteral("private-media/") + path, kProject);
    // Asserted and not merely expected, because the following lines dereference the result.
    ASSERT_TRUE(privateRef);
    EXPECT_EQ(privateRef->bucket, kPrivateMediaBucket);
    EXPECT_EQ(privateRef->path, path);
    const auto coverRef =
        parseMemberMediaReference(kPublic + QStringLiteral("knife-covers/") + path, kProject);
    ASSERT_TRUE(coverRef);
    EXPECT_EQ(coverRef->bucket, kKnifeCoversBucket);
    // A cover is a valid reference, yet `privateMediaPath` gives nothing for it: that function
    // answers for the "private-media" bucket alone.
    EXPECT_FALSE(privateMediaPath(coverRef->url, kProject));
    EXPECT_EQ(privateMediaPath(privateRef->url, kProject), path);

    // Each address misses in its own way: a bucket that is not a member bucket, another host, the
    // signed route in place of the public one, a path that climbs out of the folder, and no text
    // at all.
    const std::vector<QString> refused = {
        kPublic + QStringLiteral("avatars/") + path,
        QStringLiteral("https://other.example.co/storage/v1/object/public/private-media/") + path,
        QStringLiteral("https://project.example.co/storage/v1/object/sign/private-media/") + path,
        kPublic + QStringLiteral("private-media/") + kMember + QStringLiteral("/../x.jpg"),
        QString(),
    };
    for (const auto& url : refused)
        EXPECT_FALSE(parseMemberMediaReference(url, kProject)) << url.toStdString();

    // A project address that is not a plain origin makes nothing a reference.
    const QString url = kPublic + QStringLiteral("private-media/") + path;
    // The address stays the valid one from above and only the project changes: http on a host that
    // is not loopback, a base path, a user name, and a query. Each makes `projectOrigin` return
    // nothing, so no address can match.
    for (const auto& project :
         {QStringLiteral("http://project.example.co"), QStringLiteral("https://project.example.co/base"),
          QStringLiteral("https://user@project.example.co"),
          QStringLiteral("https://project.example.co?x=1")})
        EXPECT_FALSE(parseMemberMediaReference(url, QUrl(project))) << project.toStdString();
    // The local backend is served over http on the loopback address.
    EXPECT_TRUE(parseMemberMediaReference(
        QStringLiteral("http://127.0.0.1:54321/storage/v1/object/public/private-media/") + path,
        QUrl(QStringLiteral("http://127.0.0.1:54321"))));
}

TEST(MemberMediaTest, MemberStorageIsRecognisedByEveryRouteAndSpelling) {
    const QString path = kMember + QStringLiteral("/knife.jpg");
    struct Case {
        QString text;
        bool member;
    };
    // The second case keeps its query, since the route is searched for anywhere in the text. The
    // backslash and "%2F" cases match only in their converted form. In the first two refused cases
    // the bucket name is present, but not as the complete segment right after the access word.
    const std::vector<Case> cases = {
        {kPublic + QStringLiteral("private-media/") + path, true},
        {QStringLiteral("https://x.co/storage/v1/object/sign/private-media/") + path +
             QStringLiteral("?token=t"),
         true},
        {QStringLiteral("https://x.co/storage/v1/object/authenticated/knife-covers/") + path, true},
        {QStringLiteral("https://x.co/storage/v1/render/image/public/knife-covers/") + path, true},
        {QStringLiteral("https:\\\\x.co\\storage\\v1\\object\\sign\\private-media\\") + path, true},
        {QStringLiteral("https://x.co/storage%2Fv1%2Fobject%2Fsign%2Fprivate-media%2F") + path, true},
        {QStringLiteral("https://x.co/storage/v1/object/public/avatars/private-media/") + path, false},
        {QStringLiteral("https://x.co/storage/v1/object/public/private-mediaX/") + path, false},
        {QStringLiteral("https://x.co/photos/knife.jpg"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isMemberMediaUrl(c.text), c.member) << c.text.toStdString();
}

TEST(MemberMediaTest, KeysDifferByEveryFieldAndNameTheirPublicForm) {
    const PrivateMediaKey key{.bucket = kPrivateMediaBucket,
                              .context = QStringLiteral("/vault"),
                              .path = kMember + QStringLiteral("/k.jpg"),
                              .userId = kMember,
                              .width = MediaWidth::Card};
    // Starts from an equal copy and changes a single field, so an inequality can only come from
    // that field. The copy is reset before the next one.
    auto other = key;
    other.width = MediaWidth::Thumb;
    EXPECT_NE(key, other);
    other = key;
    other.userId.reset();
    EXPECT_NE(key, other);
    // Only equal keys are required to hash alike. Hashes of different keys are not compared,
    // because a collision would be allowed.
    EXPECT_EQ(qHash(key), qHash(PrivateMediaKey(key)));
    // The key has a context, a member and a width, yet none of them appears in the expected
    // address.
    EXPECT_EQ(memberMediaUrl(key, kProject), kPublic + QStringLiteral("private-media/") + key.path);
    EXPECT_EQ(mediaWidthPixels(MediaWidth::Thumb), 320);
    EXPECT_EQ(mediaWidthPixels(MediaWidth::Card), 640);
    EXPECT_EQ(mediaWidthPixels(MediaWidth::Large), 1280);
}

TEST(MemberMediaTest, AMemberPhotoIsKeptOfflineUnderItsMembersKeyOnly) {
    // The photo's folder is neither "member-a" nor "member-b". The key takes the id of the member
    // who keeps the copy, not of the folder's owner.
    const QString photo =
        kPublic + QStringLiteral("private-media/8f1c2d3e-0000-4000-8000-000000000001/a.webp");
    const QString a = offlinePhotoKey(photo, QStringLiteral("member-a"), kProject);
    EXPECT_EQ(a, QStringLiteral("private-media:member-a:") + photo);
    EXPECT_NE(a, offlinePhotoKey(photo, QStringLiteral("member-b"), kProject));
    // Not an address of the project's member buckets, so it is its own key and the member's id
    // leaves no trace in it.
    const QString plain = QStringLiteral("https://cdn.example.com/a.png");
    EXPECT_EQ(offlinePhotoKey(plain, QStringLiteral("member-a"), kProject), plain);
}

TEST(ShareSafeImages, OnlyTheBackendsOwnUnmirroredStorage) {
    const QUrl origin(u"https://proj.example.co"_s);
    struct Case {
        std::optional<QString> url;
        bool safe;
    };
    // The first two differ only in the "/mirrored/" segment. The third shows why the origin is
    // compared together with the slash after it: its host merely begins with the backend's name.
    // The last two are an empty address and none at all, which take separate checks.
    const Case cases[] = {
        {u"https://proj.example.co/storage/v1/object/public/knife-covers/m/a.jpg"_s, true},
        {u"https://proj.example.co/storage/v1/object/public/knife-covers/mirrored/a.jpg"_s, false},
        {u"https://proj.example.co.evil.test/storage/a.jpg"_s, false},
        {u"https://shop.example.com/storage/a.jpg"_s, false},
        {u"https://proj.example.co/other/a.jpg"_s, false},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isShareSafeImageUrl(c.url, origin), c.safe) << c.url.value_or(u"<none>"_s).toStdString();
}

TEST(AvatarAddresses, OnlyPublicStorageOrTheConfiguredGravatar) {
    const QUrl origin(u"https://proj.example.co"_s);
    // Written with a trailing slash, which must not end up doubled before "/avatar/" when the
    // prefix is built.
    const QString gravatar = u"https://avatars.example.net/"_s;
    struct Case {
        std::optional<QString> url;
        bool safe;
    };
    const Case cases[] = {
        {u"https://proj.example.co/storage/v1/object/public/user-avatars/m/a.png"_s, true},
        {u"https://avatars.example.net/avatar/0a1b?d=identicon&s=96"_s, true},
        // Member buckets go through "/api/media", never straight from storage.
        {u"https://proj.example.co/storage/v1/object/public/private-media/m/a.png"_s, false},
        {u"https://proj.example.co/storage/v1/object/public/user-avatars/../private-media/a"_s, false},
        {u"https://proj.example.co/storage/v1/object/public/user-avatars/%2e%2e/x"_s, false},
        {u"https://proj.example.co/storage/v1/object/sign/user-avatars/a.png"_s, false},
        {u"https://proj.example.co.evil.test/storage/v1/object/public/user-avatars/a.png"_s, false},
        {u"https://proj.example.co:8443/storage/v1/object/public/user-avatars/a.png"_s, false},
        {u"http://proj.example.co/storage/v1/object/public/user-avatars/a.png"_s, false},
        {u"https://avatars.example.net/other/0a1b"_s, false},
        {u"https://avatars.example.net/avatar/"_s, false},
        {u"https://tracker.example.com/pixel.png"_s, false},
        {u"file:///etc/passwd"_s, false},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAvatarSafeUrl(c.url, origin, gravatar), c.safe)
            << c.url.value_or(u"<none>"_s).toStdString();
    // With no usable base there is no Gravatar origin to compare with, so an address of the form
    // accepted above is refused. The backend's own storage is judged separately.
    EXPECT_FALSE(isAvatarSafeUrl(u"https://avatars.example.net/avatar/0a1b"_s, origin, QString()))
        << "no Gravatar service configured";
}

} // namespace
} // namespace dadav
