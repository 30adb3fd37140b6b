// SPDX-License-Identifier: GPL-3.0-or-later
// The demo seed's painted pictures: one per item, told apart by category, item and view, the same
// bytes on every run (the server paints them again at each start), and the initials they carry.
#include "devstack/seed_images.h"

#include "testing/built_file.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

namespace dadav::devstack {
namespace {

using namespace Qt::StringLiterals;

constexpr const char* kCategories[] = {"knife",     "pen",    "zippo",    "flashlight", "coin",   "watch",
                                       "multitool", "wallet", "keychain", "fidget",     "prybar", "compass",
                                       "notebook",  "bead",   "bag",      "other"};

QImage decoded(const QByteArray& jpeg) {
    QImage image;
    EXPECT_TRUE(image.loadFromData(jpeg, "JPEG"));
    return image;
}

TEST(SeedPictures, EveryCategoryItemAndViewPaintsItsOwnPictureTheSameOnEveryRun) {
    QSet<QByteArray> seen;
    std::vector<QImage> sheet;
    for (const char* category : kCategories) {
        const QString key = QString::fromLatin1(category);
        const SeedPicture picture{u"member/item-"_s + key + u"/cover.jpg"_s, key, u"Chris Reeve"_s, {}, 0};
        const QByteArray bytes = paintSeedPicture(picture);
        EXPECT_EQ(bytes, paintSeedPicture(picture)) << category;
        EXPECT_FALSE(seen.contains(bytes)) << category << " looks like another category";
        seen.insert(bytes);
        const QImage image = decoded(bytes);
        ASSERT_EQ(image.size(), QSize(800, 600)) << category;
        // The silhouette stands out from the background behind it.
        EXPECT_NE(image.pixel(400, 320), image.pixel(60, 320)) << category;
        sheet.push_back(image);
    }
    // Two items of one brand and category, and a further view of the first.
    const QByteArray first = paintSeedPicture({u"m/a/cover.jpg"_s, u"knife"_s, u"Spyderco"_s, u"G-10"_s, 0});
    EXPECT_NE(first, paintSeedPicture({u"m/b/cover.jpg"_s, u"knife"_s, u"Spyderco"_s, u"G-10"_s, 0}));
    EXPECT_NE(first, paintSeedPicture({u"m/a/open.jpg"_s, u"knife"_s, u"Spyderco"_s, u"G-10"_s, 1}));

    // A contact sheet of the categories, for people to look at.
    QImage contact(4 * 400, 4 * 300, QImage::Format_RGB32);
    QPainter painter(&contact);
    for (std::size_t i = 0; i < sheet.size(); ++i)
        painter.drawImage(QRect(int(i % 4) * 400, int(i / 4) * 300, 400, 300), sheet[i]);
    painter.end();
    const QString file = test::builtFile(u"../gallery/seed_pictures.png"_s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    EXPECT_TRUE(contact.save(file, "PNG")) << file.toStdString();
}

TEST(SeedPictures, InitialsAreTheFirstLettersOfUpToThreeWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"Chris Reeve", "CR"}, {"Zippo", "Z"}, {"Big Idea Design", "BID"}, {"Nite Ize Co Ltd", "NIC"},
        {"3M Peltor", "3P"},   {"  ", ""},     {"(Custom) maker", "CM"},   {"Émile Böhler", "EB"},
    };
    for (const auto& [brand, initials] : cases)
        EXPECT_EQ(seedInitials(QString::fromUtf8(brand)), QString::fromUtf8(initials)) << brand;
}

} // namespace
} // namespace dadav::devstack
