// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/ui/cad_discard_dialog.h"

#include "shared/dadav_dialog.h"
#include "shared/snack_bar.h"

namespace dadav {

QCoro::Task<bool> askCadDiscard(QWidget* context, QString question, bool busy) {
    DialogContent content{
        .title = std::move(question),
        .message =
            busy ? QStringLiteral("A CAD operation is still running. The conversion request can be "
                                  "recovered, but unsubmitted sketches and unapplied edits may be lost.")
                 : QStringLiteral("Your workspace has edits or sketches that may not be saved. Stay here "
                                  "to save or export them before closing.")};
    content.buttons.push_back({QStringLiteral("Keep working"), QString::fromLatin1(kCadDiscardKeepKey), false,
                               DialogButton::Kind::Text});
    content.buttons.push_back({QStringLiteral("Discard and close"),
                               QString::fromLatin1(kCadDiscardConfirmKey), true,
                               DialogButton::Kind::Destructive});
    // Enter keeps the work: the safe answer is the one a stray key press gives.
    content.defaultButton = 0;
    const ModalResult result = co_await showDadavDialog(context, std::move(content));
    co_return result && result->toBool();
}

void showCadSaveStillOpen(QWidget* context) {
    showSnackBar(context, {.text = QStringLiteral("A CAD save is still open or running. Finish or cancel it "
                                                  "before closing."),
                           .duration = std::chrono::seconds(4)});
}

} // namespace dadav
