// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/capture/qt_clipboard_image.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoroFuture>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace dadav {

namespace {

std::optional<QByteArray> encodeClipboardPng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QByteArrayLiteral("png"));
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

} // namespace

QCoro::Task<std::optional<QByteArray>> QtClipboardImage::readImage() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        co_return std::nullopt;
    // The clipboard is read on the UI thread; the encoding of a whole screen is not.
    QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull())
        co_return std::nullopt;
    // The future is named first (GCC 12 destroys a lambda temporary inside co_await twice).
    auto work = [image = std::move(image)] { return encodeClipboardPng(image); };
    QFuture<std::optional<QByteArray>> done = QtConcurrent::run(std::move(work));
    std::optional<QByteArray> encoded = co_await done;
    if (!encoded)
        throw std::runtime_error("the clipboard image could not be encoded");
    co_return encoded;
}

const Provider<std::shared_ptr<ClipboardImage>> clipboardImageProvider(
    [](Ref&) -> std::shared_ptr<ClipboardImage> { return std::make_shared<QtClipboardImage>(); },
    {.name = "clipboardImageProvider"});

} // namespace dadav
