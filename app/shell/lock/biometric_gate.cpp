// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lock/biometric_gate.h"

#include "shell/lock/biometric_gate_controller.h"
#include "shell/lock/lock_overlay.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStackedLayout>
#include <QTimer>

namespace dadav {

BiometricGate::BiometricGate(ProviderContainer& container, QWidget* child, QWidget* parent)
    : QWidget(parent)
    , m_controller(new BiometricGateController(container, this)) {
    setObjectName(QStringLiteral("biometric_gate"));
    // Both stay in the layout so that the page keeps its size and state under the lock screen. The
    // lock screen is made when it first covers the page: most members never see it.
    auto* stack = new QStackedLayout(this);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);

    connect(m_controller, &BiometricGateController::stateChanged, this, &BiometricGate::render);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
            setInBackground(true);
        else if (state == Qt::ApplicationActive && !(m_window && m_window->isMinimized()))
            setInBackground(false);
    });
    render();
    if (child)
        setChild(child);
}

BiometricGate::~BiometricGate() = default;

void BiometricGate::setChild(QWidget* child) {
    if (!child || m_child)
        return;
    m_child = child;
    // Under the lock screen, which stays the current widget once it has covered the page.
    static_cast<QStackedLayout*>(layout())->insertWidget(0, child);
    child->setEnabled(!m_covered.value_or(false));
}

bool BiometricGate::isLocked() const {
    return m_controller->state().locked();
}

void BiometricGate::render() {
    const BiometricGateState& state = m_controller->state();
    const bool locked = state.locked();
    if (locked && !m_overlay) {
        m_overlay = new LockOverlay(this);
        connect(m_overlay, &LockOverlay::unlockRequested, m_controller,
                &BiometricGateController::unlockPressed);
        auto* stack = static_cast<QStackedLayout*>(layout());
        stack->addWidget(m_overlay);
        stack->setCurrentWidget(m_overlay);
    }
    if (m_overlay)
        m_overlay->setAuthenticating(state.authenticating);
    if (m_covered == locked)
        return;
    m_covered = locked;
    if (m_overlay)
        m_overlay->setVisible(locked);
    if (m_child)
        // The page keeps its state but takes no keys or clicks while covered.
        m_child->setEnabled(!locked);
    if (locked) {
        m_overlay->raise();
        if (isVisible())
            m_overlay->focusLockScreen();
    }
}

void BiometricGate::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchWindow();
    // Keys go to the lock screen, never to a field of the page underneath.
    if (isLocked() && m_overlay)
        m_overlay->focusLockScreen();
    if (m_started)
        return;
    m_started = true;
    // After the first frame, as the lock screen is already up when the prompt opens.
    QTimer::singleShot(0, m_controller, &BiometricGateController::start);
}

void BiometricGate::watchWindow() {
    QWidget* const current = window();
    if (current == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = current;
    if (m_window && m_window != this)
        m_window->installEventFilter(this);
}

bool BiometricGate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::WindowStateChange)
        setInBackground(m_window->isMinimized());
    return QWidget::eventFilter(watched, event);
}

void BiometricGate::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The gate may itself be the window (a test, a window of its own).
    if (event->type() == QEvent::WindowStateChange && isWindow())
        setInBackground(isMinimized());
}

void BiometricGate::setInBackground(bool background) {
    if (background == m_inBackground)
        return;
    m_inBackground = background;
    m_controller->lifecycleChanged(background ? AppLifecycle::Paused : AppLifecycle::Resumed);
}

} // namespace dadav
