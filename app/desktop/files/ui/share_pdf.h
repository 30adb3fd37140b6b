// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/share_service.h"

#include <QByteArray>
#include <QCoroTask>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace dadav {

class Haptics;
class ProviderContainer;

// The area the share sheet points at for `from`: its rectangle in global coordinates, or a 1x1 box
// while it has no size yet.
[[nodiscard]] QRect shareAnchor(const QWidget& from);

// Hands a document to the window's share service, which on this desktop offers it through the save
// dialog of `container`.
[[nodiscard]] QCoro::Task<void> shareDocument(QWidget* context, ProviderContainer& container,
                                              ShareFileRequest request);

// A document screen's Share PDF from the press on.
struct PdfShare {
    QString name;
    QString subject;
    // Makes the document; run after the screen shows itself busy.
    std::function<QCoro::Task<QByteArray>()> build;
    // The snack bar's words when it fails, before ": " and why.
    QString failedText;
    // Shows the screen busy (true) and done (false); never called once the screen is gone.
    std::function<void(bool)> setBusy;
};

// Plays a selection click, builds the PDF and shares it pointing at `screen`; a failure buzzes the
// error and says so in a snack bar. A screen closed meanwhile drops the document.
[[nodiscard]] QCoro::Task<void> buildAndSharePdf(QWidget& screen, ProviderContainer& container,
                                                 std::shared_ptr<Haptics> haptics, PdfShare job);

} // namespace dadav
