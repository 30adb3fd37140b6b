// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/dadav_dialog.h"
#include "shared/modal_overlay.h"

#include <QCoroTask>

#include <functional>

namespace dadav {

class ProviderContainer;

// Builds a staff form inside its dialog; the form finishes the dialog with
// ModalOverlay::of(form)->finish(value), or dismisses it.
using AdminFormBuilder = std::function<QWidget*(QWidget* parent)>;

// Opens a staff dialog over `context`. The form is withdrawn for good, in favour of the notice
// "Admin access changed", as soon as the signed-in account or the current admin role differs from
// what they were at opening, or the role is not "admin" (at once when it is not at opening).
// Completes with the value the form finished with; none when dismissed (by a tap outside, only
// with `barrierDismissible`, by Escape, or by the notice's "Close"). `contentWidth`, when given, is
// the width of a wide form inside the panel's margins (narrow windows still shrink it).
QCoro::Task<ModalResult> showNativeAdminDialog(AdminFormBuilder form, QWidget* context,
                                               ProviderContainer& container, bool barrierDismissible = true,
                                               int contentWidth = 0);

// The usual staff form: its title, a sentence, optional rows between them and the buttons, and the
// buttons, each finishing the dialog with its value (Enter presses `defaultButton`, -1 for none).
struct AdminDialogForm {
    QString title;
    QString message;
    std::function<QWidget*(QWidget* parent)> body;
    std::vector<DialogButton> buttons;
    int defaultButton = -1;
};
[[nodiscard]] AdminFormBuilder adminDialogForm(AdminDialogForm form);
// A deletion's question: `title`, "Cancel" and a red "Delete", which finishes with true.
[[nodiscard]] AdminFormBuilder adminDeleteForm(const QString& title);
// Whether a dialog finished with true.
[[nodiscard]] bool adminConfirmed(const ModalResult& result);
// While a form inside a staff dialog is busy, Escape and a tap outside do not dismiss the dialog.
void setAdminDialogBusy(QWidget* form, bool busy);

} // namespace dadav
