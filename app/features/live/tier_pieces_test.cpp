// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces from the vault and from files: the share-safe photo rule, names and thumbnails.
#include "features/live/tier_pieces.h"

#include "core/errors/errors.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

// Checks how pieces get their photo, name and thumbnail, using one made-up project address and one
// public cover on it. The same cover rule is tested twice with different outcomes: taking a
// snapshot throws on an unfit cover, while refreshing leaves the piece as it was. The thumbnail
// test passes the domain in first and then repeats a case with the domain taken from the
// environment.
const QUrl kProject(QStringLiteral("https://abc.project.example"));
const QString kDomain = QStringLiteral("project.example");
const QString kPublicCover =
    QStringLiteral("https://abc.project.example/storage/v1/object/public/catalog/c1.png");

// The defaults give the name "Acme Scout"; a test passes none or a blank text to reach the
// fallback name.
VaultPickerKnife knife(std::optional<QString> cover, std::optional<QString> brand = QStringLiteral("Acme"),
                       std::optional<QString> model = QStringLiteral("Scout")) {
    VaultPickerKnife k;
    k.id = QStringLiteral("k1");
    k.brand = std::move(brand);
    k.model = std::move(model);
    k.coverImageUrl = std::move(cover);
    return k;
}

TEST(TierPieces, VaultPickerKnifeFromJson) {
    const VaultPickerKnife k = VaultPickerKnife::fromJson(
        Json{{"id", "k"}, {"brand", " Acme "}, {"model", "  "}, {"variant", "Blue"}, {"category", nullptr}});
    EXPECT_EQ(k.name(), QStringLiteral("Acme  Blue")); // only the ends are trimmed
    EXPECT_EQ(k.category, QStringLiteral("knife"));
    EXPECT_FALSE(k.hasPhoto());
    // An id that is a number is refused, not converted to text.
    EXPECT_THROW((void)VaultPickerKnife::fromJson(Json{{"id", 3}}), JsonFormatError);
}

TEST(TierPieces, SnapshotFromKnife) {
    const TierItem item = snapshotFromKnife(knife(kPublicCover), kProject);
    // The id is random, so only its length can be checked.
    EXPECT_EQ(item.id.size(), 8);
    EXPECT_EQ(item.knifeId, QStringLiteral("k1"));
    EXPECT_EQ(item.imageUrl, kPublicCover);
    EXPECT_EQ(item.name, QStringLiteral("Acme Scout"));
    // A new piece starts in the tray at position 0, whatever the board already holds.
    EXPECT_EQ(item.tier, std::nullopt);
    EXPECT_EQ(item.order, 0);
    // Without a brand, and with a blank model, no part of the name is left, so the fallback is
    // used.
    EXPECT_EQ(snapshotFromKnife(knife(kPublicCover, std::nullopt, QStringLiteral(" ")), kProject).name,
              QStringLiteral("Untitled item"));
    // "Acme", a space and seventy letters make 75 characters, which are cut to 60.
    EXPECT_EQ(snapshotFromKnife(knife(kPublicCover, QString(70, u'b')), kProject).name.size(), 60);

    // In order: no cover, a cover that is present but empty, a mirrored image on the project's own
    // host, and a public path on another host.
    const std::optional<QString> refused[] = {
        std::nullopt, QString(),
        QStringLiteral("https://abc.project.example/storage/v1/object/public/catalog/mirrored/c.png"),
        QStringLiteral("https://elsewhere.example/storage/v1/object/public/catalog/c.png")};
    for (const auto& cover : refused) {
        try {
            (void)snapshotFromKnife(knife(cover), kProject);
            // Reached only when nothing was thrown. The try block is used so that the message can
            // be compared as well as the type.
            ADD_FAILURE() << cover.value_or(QStringLiteral("<none>")).toStdString();
        } catch (const FormatError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), kTierSnapshotRefused);
        }
    }
}

TEST(TierPieces, NameFromFile) {
    struct Case {
        QString file;
        QString name;
    };
    // In "---.jpg" the dashes shrink to one space that is trimmed away, and ".png" is all
    // extension, so both end up with the fallback name.
    const Case cases[] = {
        {QStringLiteral("my_best-knife__2024.png"), QStringLiteral("my best knife 2024")},
        {QStringLiteral("---.jpg"), QStringLiteral("Untitled piece")},
        {QStringLiteral(".png"), QStringLiteral("Untitled piece")},
        {QStringLiteral("photo.final.jpg"), QStringLiteral("photo.final")},
        {QStringLiteral("ends with a dot."), QStringLiteral("ends with a dot.")},
        {QStringLiteral("  two \t  spaces .webp"), QStringLiteral("two spaces")},
        {QString(100, u'x') + QStringLiteral(".png"), QString(60, u'x')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameFromFile(c.file), c.name) << c.file.toStdString();
}

TEST(TierPieces, RefreshTierItemPhotos) {
    const QString newer =
        QStringLiteral("https://abc.project.example/storage/v1/object/public/catalog/new.png");
    // Each piece stands for one outcome: k1 has a new cover, k2 a mirrored one, k3 the one it
    // already shows, the fourth has no item id, k5 has a null cover and k6 is not in the map.
    const std::vector<TierItem> items{
        {QStringLiteral("1"), QStringLiteral("k1"), kPublicCover, {}, 0, 0},
        {QStringLiteral("2"), QStringLiteral("k2"), kPublicCover, {}, std::nullopt, 0},
        {QStringLiteral("3"), QStringLiteral("k3"), kPublicCover, {}, std::nullopt, 1},
        {QStringLiteral("4"), QString(), kPublicCover, {}, std::nullopt, 2},
        {QStringLiteral("5"), QStringLiteral("k5"), kPublicCover, {}, std::nullopt, 3},
        {QStringLiteral("6"), QStringLiteral("k6"), kPublicCover, {}, std::nullopt, 4},
    };
    // The empty key holds a usable cover on purpose: a piece without an item id would change if it
    // were looked up.
    const QHash<QString, std::optional<QString>> covers{
        {QStringLiteral("k1"), newer},
        {QStringLiteral("k2"),
         QStringLiteral("https://abc.project.example/storage/v1/object/public/x/mirrored/m.png")},
        {QStringLiteral("k3"), kPublicCover},
        {QString(), newer},
        {QStringLiteral("k5"), std::nullopt}};
    const auto out = refreshTierItemPhotos(items, covers, kProject);
    ASSERT_EQ(out.size(), items.size());
    EXPECT_EQ(out[0].imageUrl, newer);
    EXPECT_EQ(out[0].tier, 0);
    // Whole pieces are compared, so a change to any field would show and not just one to the
    // photo.
    for (std::size_t i = 1; i < out.size(); ++i)
        EXPECT_EQ(out[i], items[i]) << i;
}

TEST(TierPieces, TierThumb) {
    struct Case {
        QString address;
        int width;
        QString expected;
    };
    const QString render = QStringLiteral("https://abc.project.example/storage/v1/render/image/public/");
    const QString object = QStringLiteral("https://abc.project.example/storage/v1/object/public/");
    // A width of 0 becomes 1, and the old "width=9" is replaced while "v=3" stays. The
    // "knife-covers" address passes the host and path checks, so it is the member-media check that
    // returns it unchanged.
    const Case cases[] = {
        {object + QStringLiteral("catalog/a.png"), 240,
         render + QStringLiteral("catalog/a.png?width=240&resize=contain&quality=75")},
        {object + QStringLiteral("catalog/a.png?v=3&width=9"), 0,
         render + QStringLiteral("catalog/a.png?v=3&width=1&resize=contain&quality=75")},
        {QStringLiteral("https://other.example/storage/v1/object/public/catalog/a.png"), 80,
         QStringLiteral("https://other.example/storage/v1/object/public/catalog/a.png")},
        {QStringLiteral("https://notproject.example/storage/v1/object/public/catalog/a.png"), 80,
         QStringLiteral("https://notproject.example/storage/v1/object/public/catalog/a.png")},
        {QStringLiteral("http://abc.project.example/storage/v1/object/public/catalog/a.png"), 80,
         QStringLiteral("http://abc.project.example/storage/v1/object/public/catalog/a.png")},
        {QStringLiteral("https://abc.project.example/storage/v1/object/sign/catalog/a.png?token=t"), 80,
         QStringLiteral("https://abc.project.example/storage/v1/object/sign/catalog/a.png?token=t")},
        {object + QStringLiteral("knife-covers/u/a.png"), 80,
         object + QStringLiteral("knife-covers/u/a.png")},
        {QStringLiteral("not an address"), 80, QStringLiteral("not an address")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tierThumb(c.address, c.width, kDomain), c.expected) << c.address.toStdString();

    // Without a domain given, the configured one decides.
    qputenv("DADAV_PROJECT_DOMAIN", "project.example");
    EXPECT_EQ(tierThumb(cases[0].address, 240), cases[0].expected);
    qputenv("DADAV_PROJECT_DOMAIN", "elsewhere.example");
    // Passes only if the domain is looked up again after the change; a value cached by the call
    // above would fail here.
    EXPECT_EQ(tierThumb(cases[0].address, 240), cases[0].address);
    // The variable belongs to the whole process, so later tests would see it if it stayed set.
    qunsetenv("DADAV_PROJECT_DOMAIN");
}

} // namespace
} // namespace dadav
