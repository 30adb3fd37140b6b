// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/capture/qt_clipboard_image.h"

#include "testing/run_task.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace dadav {
namespace {

TEST(QtClipboardImageTest, ReadsTheClipboardsImageAsPng) {
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(QColor(0x12, 0x34, 0x56));
    image.setPixelColor(3, 5, QColor(0xFF, 0x00, 0x80));
    QGuiApplication::clipboard()->setImage(image);

    QtClipboardImage clipboard;
    const auto bytes = test::runTask(clipboard.readImage());
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->startsWith("\x89PNG\r\n\x1a\n"));
    const QImage decoded = QImage::fromData(*bytes, "PNG");
    ASSERT_EQ(decoded.size(), image.size());
    EXPECT_EQ(decoded.pixelColor(3, 5), QColor(0xFF, 0x00, 0x80));
    EXPECT_EQ(decoded.pixelColor(0, 0), QColor(0x12, 0x34, 0x56));

    // Text is not an image.
    QGuiApplication::clipboard()->setText(QStringLiteral("not a picture"));
    EXPECT_EQ(test::runTask(clipboard.readImage()), std::nullopt);
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(test::runTask(clipboard.readImage()), std::nullopt);
}

} // namespace
} // namespace dadav
