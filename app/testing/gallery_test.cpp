// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/gallery.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace dadav::test {
namespace {

// Warns from its paint event, as a broken painter setup would.
class WarningWidget final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { qWarning("painted with a broken setup"); }
};

TEST(GalleryTest, WritesAShotOfTheReferenceSizeInTheAppTheme) {
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    layout->addWidget(new QLabel(QStringLiteral("Gallery"), &page));
    QFile::remove(galleryFile(QStringLiteral("gallery_self_test")));

    ASSERT_TRUE(renderGalleryShot(page, QStringLiteral("gallery_self_test")));

    const QImage shot(galleryFile(QStringLiteral("gallery_self_test")));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.width() / shot.devicePixelRatio(), kGalleryWidth);
    EXPECT_EQ(shot.height() / shot.devicePixelRatio(), kGalleryHeight);
}

TEST(GalleryTest, FailsWhenQtWarnsDuringTheRender) {
    WarningWidget page;
    const ::testing::AssertionResult result = renderGalleryShot(page, QStringLiteral("gallery_warning"));
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("painted with a broken setup"), std::string::npos);
}

} // namespace
} // namespace dadav::test
