// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/camera/camera_photo.h"

#include "core/errors/errors.h"
#include "testing/encoded_image.h"
#include "testing/temp_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace dadav {
namespace {

QByteArray pngOf(int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(0);
    return test::encodedImage(image, "PNG");
}

// The sentence validateDesktopCameraPhoto refuses `bytes` with; empty when it accepts them.
QString refusal(const QByteArray& bytes) {
    try {
        validateDesktopCameraPhoto(bytes);
        return {};
    } catch (const FormatError& error) {
        return QString::fromUtf8(error.what());
    }
}

TEST(CameraPhotoTest, PhotoChecksAtTheirEdges) {
    const QString smaller = QStringLiteral("Use a photo smaller than 8 MB.");
    const QString valid = QStringLiteral("Use a valid photo of 16 megapixels or fewer.");
    QByteArray exactly = pngOf(8, 8);
    exactly.append(QByteArray(kDesktopCameraMaxBytes - exactly.size(), '\0'));
    QByteArray over = exactly;
    over.append('\0');
    const struct {
        const char* name;
        QByteArray bytes;
        QString refusal;
    } cases[] = {
        {"a small photo", pngOf(8, 8), {}},
        {"exactly 8 MiB", exactly, {}},
        {"one byte more", over, smaller},
        {"empty", {}, smaller},
        {"4000 by 4000", pngOf(4000, 4000), {}},
        {"4001 by 4000", pngOf(4001, 4000), valid},
        {"not an image", QByteArray("GIF? no, just text"), valid},
        {"a cut header", pngOf(8, 8).left(12), valid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.bytes), c.refusal);
    }
}

TEST(CameraPhotoTest, TheCameraFileIsDeletedAfterEveryRead) {
    TempDir folder;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString fine = write(QStringLiteral("fine.jpg"), QByteArray(kDesktopCameraMaxBytes, 'a'));
    EXPECT_EQ(readAndDeleteCameraFile(fine).size(), kDesktopCameraMaxBytes);
    EXPECT_FALSE(QFileInfo::exists(fine));

    const QString large = write(QStringLiteral("large.jpg"), QByteArray(kDesktopCameraMaxBytes + 1, 'a'));
    EXPECT_THROW((void)readAndDeleteCameraFile(large), FormatError);
    EXPECT_FALSE(QFileInfo::exists(large));

    EXPECT_ANY_THROW((void)readAndDeleteCameraFile(folder.filePath(QStringLiteral("missing.jpg"))));
}

TEST(CameraPhotoTest, TheCameraFolderIsPrivateToThisUserAndRun) {
    const QString folder = desktopCameraPictureFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(desktopCameraPictureFolder(), folder);
    const QFileInfo info(folder);
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(info.permission(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

} // namespace
} // namespace dadav
