// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/files/ui/share_pdf.h"

#include "core/errors/failure_text.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "shared/share_link_dialog.h"
#include "shared/snack_bar.h"

#include <QPointer>
#include <QWidget>

#include <exception>

namespace dadav {

// Carries a document screen's PDF from the button press to the share service. buildAndSharePdf
// marks the screen busy, awaits the build, aims the request at the screen's rectangle and passes
// it to shareDocument, which takes the service and the file dialogs from the container. The screen
// can be destroyed during an await, so it is followed through a QPointer and checked again before
// each later use.
QRect shareAnchor(const QWidget& from) {
    if (from.width() <= 0 || from.height() <= 0)
        return {0, 0, 1, 1};
    return {from.mapToGlobal(QPoint(0, 0)), from.size()};
}

QCoro::Task<void> shareDocument(QWidget* context, ProviderContainer& container, ShareFileRequest request) {
    const auto service = container.read(shareServiceProvider);
    const auto dialogs = readOr(container, fileDialogsProvider, std::shared_ptr<FileDialogs>());
    co_await service->shareFile(context, std::move(request), dialogs);
}

QCoro::Task<void> buildAndSharePdf(QWidget& screen, ProviderContainer& container,
                                   std::shared_ptr<Haptics> haptics, PdfShare job) {
    QPointer<QWidget> self(&screen);
    if (haptics)
        haptics->selectionClick();
    job.setBusy(true);
    std::exception_ptr failure;
    try {
        QByteArray pdf = co_await job.build();
        if (!self)
            co_return;
        // Built before the await: GCC 12 mishandles aggregate temporaries inside co_await.
        ShareFileRequest request{job.name, job.subject, shareAnchor(*self), std::move(pdf)};
        co_await shareDocument(self, container, std::move(request));
    } catch (...) {
        // C++ forbids co_await inside a catch handler, so the exception is kept and handled below,
        // where the error haptic can be awaited.
        failure = std::current_exception();
    }
    if (failure) {
        if (haptics)
            co_await haptics->error();
        if (self)
            showSnackBar(
                self, SnackBarRequest{.text = job.failedText + QStringLiteral(": ") + failureText(failure)});
    }
    // Reached after success and failure alike, so a failed build does not leave the screen busy.
    if (self)
        job.setBusy(false);
}

} // namespace dadav
