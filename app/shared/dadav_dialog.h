// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/modal_overlay.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <vector>

namespace dadav {

// One button of a dialog: its label, the key it is found by, the value it finishes the dialog with,
// and its look.
struct DialogButton {
    enum class Kind { Filled, Outlined, Text, Destructive };
    QString label;
    QString key;
    QVariant value;
    Kind kind = Kind::Text;
};

struct DialogContent {
    QString title;
    QString message;
    // Extra rows between the message and the buttons (a field, a list); the dialog takes them over.
    QWidget* body = nullptr;
    std::vector<DialogButton> buttons;
    // The button Enter presses when no button has the focus; -1 for none.
    int defaultButton = -1;
    // The width of the content column inside the panel's margins, for a wide form; 0 keeps the
    // usual panel width (DadavDialog::kWidth). Narrow windows still shrink it.
    int contentWidth = 0;
    // False for a question that a tap beside the panel must not answer; Escape still closes it.
    bool dismissOnTapOutside = true;
    // Asked before a button finishes the dialog with its value: false keeps the dialog open (a form
    // whose check failed shows why in its body). Unset: every button finishes.
    std::function<bool(const QVariant& value)> accepts;
};

// The app's one dialog, filled by the small functions below: a centred glass panel over a scrim
// with a title, a message, optional rows and a row of buttons. Escape or a tap on the scrim
// dismisses it (no result); Enter presses the default button.
class DadavDialog final : public ModalOverlay {
    Q_OBJECT
public:
    static constexpr int kWidth = 440;

    static DadavDialog* open(QWidget* context, DialogContent content,
                             std::function<void(const ModalResult&)> onFinished = {});

protected:
    void placePanel() override;
    void accept() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    [[nodiscard]] QWidget* initialFocus() const override;

private:
    DadavDialog(QWidget& window, DialogContent content);

    QWidget* m_card = nullptr;
    QList<QAbstractButton*> m_buttons;
    int m_default = -1;
    int m_width = kWidth;
    bool m_hasBody = false;
    std::function<bool(const QVariant&)> m_accepts;
};

QCoro::Task<ModalResult> showDadavDialog(QWidget* context, DialogContent content);

// Confirm: true only when the member pressed the confirm button (keys "dialogConfirm", "dialogCancel").
QCoro::Task<bool> confirmDialog(QWidget* context, QString title, QString message,
                                QString confirmLabel = QStringLiteral("Confirm"), bool destructive = false);
// Choice: the index of the chosen option (keys "dialogChoice0", ...), none when cancelled.
QCoro::Task<std::optional<int>> choiceDialog(QWidget* context, QString title, QString message,
                                             QStringList choices);
// Notice: completes when the member closed it (key "dialogOk").
QCoro::Task<void> noticeDialog(QWidget* context, QString title, QString message,
                               QString okLabel = QStringLiteral("OK"));

} // namespace dadav
