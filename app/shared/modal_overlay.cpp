// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/modal_overlay.h"

#include "core/theme/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace dadav {

ModalOverlay::ModalOverlay(QWidget& window, const QString& key)
    : QWidget(window.window()) {
    setObjectName(key);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    parentWidget()->installEventFilter(this);
    hide();
}

ModalOverlay::~ModalOverlay() {
    // Going with its window counts as dismissed, so no awaiter waits for ever.
    if (m_result.isCompleted())
        return;
    m_result.complete(std::nullopt);
    for (auto& callback : std::exchange(m_callbacks, {}))
        callback(std::nullopt);
}

ModalOverlay* ModalOverlay::of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* overlay = qobject_cast<ModalOverlay*>(w))
            return overlay;
    return nullptr;
}

void ModalOverlay::onFinished(std::function<void(const ModalResult&)> callback) {
    if (isFinished())
        return;
    m_callbacks.push_back(std::move(callback));
}

void ModalOverlay::setPanel(QWidget* panel) {
    m_panel = panel;
    panel->setParent(this);
}

void ModalOverlay::open() {
    m_focusBefore = QApplication::focusWidget();
    setGeometry(parentWidget()->rect());
    placePanel();
    show();
    raise();
    activateWindow();
    // The chosen control, else the first of the panel, else the overlay itself, so that Escape
    // reaches it.
    setFocus(Qt::OtherFocusReason);
    if (QWidget* first = initialFocus())
        first->setFocus(Qt::OtherFocusReason);
    else
        focusNextPrevChild(true);
}

void ModalOverlay::finish(QVariant value) {
    settle(std::move(value));
}

void ModalOverlay::dismiss() {
    settle(std::nullopt);
}

void ModalOverlay::settle(ModalResult result) {
    if (m_result.isCompleted())
        return;
    m_result.complete(result);
    auto callbacks = std::exchange(m_callbacks, {});
    hide();
    if (m_focusBefore)
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    Q_EMIT finished(result.value_or(QVariant()), !result.has_value());
    for (auto& callback : callbacks)
        callback(result);
    // Out of the window now, so that its keys and controls are no longer found there.
    setParent(nullptr);
    deleteLater();
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placePanel();
    }
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (m_dismissOnTapOutside && (!m_panel || !m_panel->geometry().contains(event->position().toPoint())))
        dismiss();
}

void ModalOverlay::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        dismiss();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A focused button means what it says; otherwise the modal's own Enter.
        if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            button && isAncestorOf(button)) {
            button->click();
        } else {
            accept();
        }
        return;
    default:
        break;
    }
    // Keys do not leak to the page beneath.
    event->accept();
}

bool ModalOverlay::focusNextPrevChild(bool next) {
    // Tab cycles through the panel's controls only.
    QList<QWidget*> chain;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
    if (chain.isEmpty())
        return true;
    QWidget* current = QApplication::focusWidget();
    qsizetype at = chain.indexOf(current);
    if (at < 0)
        at = next ? -1 : 0;
    const qsizetype size = chain.size();
    chain[((at + (next ? 1 : -1)) % size + size) % size]->setFocus(next ? Qt::TabFocusReason
                                                                        : Qt::BacktabFocusReason);
    return true;
}

} // namespace dadav
