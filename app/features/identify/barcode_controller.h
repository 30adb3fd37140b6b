// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class Haptics;

namespace barcode_text {
inline const QString kTitle = QStringLiteral("Scan barcode");
inline const QString kLooking = QStringLiteral("Looking up that code\u2026");
inline const QString kIdle = QStringLiteral("Start the camera and Scan now, or type the UPC / EAN below.");
inline const QString kQrCode = QStringLiteral("Use a product barcode, or type its UPC / EAN below.");
inline const QString kNotAProductCode = QStringLiteral("That doesn't look like a product code.");
inline const QString kFailed = QStringLiteral("Lookup failed \u2014 try again.");
inline const QString kIdentifyInstead = QStringLiteral("Identify from a photo file instead");
inline const QString kField = QStringLiteral("Product code");
inline const QString kHint = QStringLiteral("UPC / EAN");
inline const QString kLookUp = QStringLiteral("Look up");
} // namespace barcode_text

// What the barcode screen shows and does, callable without a window: a code from the camera or
// the keyboard classified, the camera stopped, the lookup, and the exits that keep the wishlist id.
class BarcodeController final : public QObject {
    Q_OBJECT
public:
    struct Services {
        // The draft for a normalised product code (a fallback draft when the web API gave none).
        std::function<QCoro::Task<Json>(QString code)> lookup;
        // Stops the camera; completes once it is closed.
        std::function<QCoro::Task<void>()> stopCamera;
        std::function<void(QString location, QVariant extra)> go;
        std::shared_ptr<Haptics> haptics;
    };

    BarcodeController(Services services, std::optional<QString> wishlistId, QObject* parent = nullptr);

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString>& errorText() const { return m_error; }
    [[nodiscard]] QString statusLine() const;
    // "/vault/new", or "/wishlist/new?list=<id>".
    [[nodiscard]] QString editorLocation() const;
    // "/vault/identify", or "/wishlist/identify?list=<id>".
    [[nodiscard]] QString identifyLocation() const;
    // Where the close button goes when there is nothing to go back to.
    [[nodiscard]] QString closeFallback() const;

    // A code the camera decoded; a QR code is refused.
    void scanned(const QString& text, bool isQr);
    QCoro::Task<void> lookup(QString code);
    void identifyInstead();

Q_SIGNALS:
    void changed();

private:
    void setError(std::optional<QString> text);

    Services m_services;
    std::optional<QString> m_wishlistId;
    bool m_busy = false;
    std::optional<QString> m_error;
};

} // namespace dadav
