// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/identify/barcode_controller.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "data/scan_code.h"
#include "features/identify/identify_controller.h"

#include <QPointer>

namespace dadav {

// Takes a product code from the camera or the keyboard to an editor route. Scanned and typed codes
// meet in lookup, which classifies the text, stops the camera, awaits the draft and hands it to
// the go service. m_busy keeps one lookup running at a time, and changed tells the view to read
// the state again. The optional wishlist id picks between the vault and wishlist routes.
BarcodeController::BarcodeController(Services services, std::optional<QString> wishlistId, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_wishlistId(std::move(wishlistId)) {}

QString BarcodeController::statusLine() const {
    return m_busy ? barcode_text::kLooking : barcode_text::kIdle;
}

QString BarcodeController::editorLocation() const {
    return m_wishlistId ? QStringLiteral("/wishlist/new?list=") + *m_wishlistId
                        : QStringLiteral("/vault/new");
}

QString BarcodeController::identifyLocation() const {
    return m_wishlistId ? QStringLiteral("/wishlist/identify?list=") + *m_wishlistId
                        : QStringLiteral("/vault/identify");
}

QString BarcodeController::closeFallback() const {
    return m_wishlistId ? QStringLiteral("/wishlist") : QStringLiteral("/vault/identify");
}

void BarcodeController::setError(std::optional<QString> text) {
    if (m_error == text)
        return;
    m_error = std::move(text);
    Q_EMIT changed();
}

void BarcodeController::scanned(const QString& text, bool isQr) {
    // Tested before the QR check, so a QR code seen during a lookup can't show an error over it.
    if (m_busy)
        return;
    if (isQr) {
        setError(barcode_text::kQrCode);
        return;
    }
    runDetached(lookup(text), QStringLiteral("barcode lookup"));
}

void BarcodeController::identifyInstead() {
    if (m_services.go)
        m_services.go(identifyLocation(), QVariant());
}

QCoro::Task<void> BarcodeController::lookup(QString code) {
    if (m_busy)
        co_return;
    const std::optional<ScanPayload> payload = classifyScanPayload(code);
    if (!payload) {
        setError(barcode_text::kNotAProductCode);
        co_return;
    }
    QPointer<BarcodeController> self(this);
    m_busy = true;
    m_error.reset();
    // Emitted directly because setError stays silent when no error was set, and the busy change
    // would go unannounced.
    Q_EMIT changed();
    if (m_services.haptics)
        m_services.haptics->heavyImpact();
    std::optional<QString> failure;
    try {
        if (m_services.stopCamera)
            co_await m_services.stopCamera();
        // The controller may have been destroyed while the camera closed, and the next step reads
        // m_services.
        if (!self)
            co_return;
        const Json draft = co_await m_services.lookup(payload->value);
        if (!self)
            co_return;
        if (m_services.go)
            m_services.go(editorLocation(), identifyDraftVariant(draft));
        // Leaves m_busy set, so further codes are ignored while the screen closes.
        co_return;
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (...) {
        failure = barcode_text::kFailed;
    }
    if (m_services.haptics)
        runDetached(m_services.haptics->error(), QStringLiteral("barcode haptics"));
    if (!self)
        co_return;
    m_busy = false;
    m_error = failure;
    Q_EMIT changed();
}

} // namespace dadav
