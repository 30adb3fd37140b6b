// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/win32_window.h"

#include "host/platform/qt_tray_icon.h"
#include "host/window_geometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace dadav::host {

namespace {

// Carries a window-message procedure over to a Qt top-level widget. The widget turns Qt events and
// posted host messages into dispatch calls; handleWindowMessage acts on them or passes them to
// defaultWindowProcedure. Win32Window reaches the widget through m_native, set during creation and
// cleared before the widget is released. Destruction may start from a close, a posted request or a
// new creation, and goes through destroyNative, which sends the destroy message while the widget
// still exists. The count of live objects decides when the class flag is cleared.
int g_liveObjects = 0;
bool g_classRegistered = false;

const QString kPersonalizeKey =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");

} // namespace

NativeWindowWidget::NativeWindowWidget(Win32Window& owner)
    : QWidget(nullptr, Qt::Window)
    , m_owner(&owner) {
    // A Qt close must not delete the widget; destroyNative releases it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCursor(Qt::ArrowCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

bool NativeWindowWidget::event(QEvent* event) {
    if (!m_owner)
        return QWidget::event(event);
    // Kept as a reference because a handler may destroy the window and detach this widget during
    // dispatch.
    Win32Window& owner = *m_owner;
    if (event->type() == HostMessageEvent::eventType()) {
        const auto* message = static_cast<HostMessageEvent*>(event);
        owner.dispatch(message->message, message->wParam, message->lParam);
        return true;
    }
    // Resize, activation, theme, font and screen events go to QWidget first, so the owner's
    // handler runs after Qt's own handling.
    switch (event->type()) {
    case QEvent::Show:
        // The platform window exists from here on; its first exposure brings the first frame.
        if (!m_firstFrameSeen && windowHandle())
            windowHandle()->installEventFilter(this);
        return QWidget::event(event);
    case QEvent::Close:
        // Only the window's own handling decides whether it goes.
        event->ignore();
        // The ignored event keeps Qt from hiding the window; if the message reaches the default
        // procedure, that destroys it.
        owner.dispatch(kWmClose, 0, 0);
        return true;
    case QEvent::Resize:
        QWidget::event(event);
        owner.dispatch(kWmSize, 0, 0);
        return true;
    case QEvent::WindowActivate:
        QWidget::event(event);
        owner.dispatch(kWmActivate, 1, 0);
        return true;
    case QEvent::ThemeChange:
        QWidget::event(event);
        owner.dispatch(kWmDwmColorizationColorChanged, 0, 0);
        return true;
    case QEvent::ApplicationFontChange:
        QWidget::event(event);
        owner.dispatch(kWmFontChange, 0, 0);
        return true;
    case QEvent::ScreenChangeInternal:
        QWidget::event(event);
        owner.dispatch(kWmDpiChanged, 0, 0);
        return true;
    default:
        return QWidget::event(event);
    }
}

bool NativeWindowWidget::eventFilter(QObject* watched, QEvent* event) {
    // Expose events also arrive when a window stops being exposed, hence the isExposed() test. The
    // flag makes this run once, even if the window is shown again.
    if (!m_firstFrameSeen && watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        m_firstFrameSeen = true;
        watched->removeEventFilter(this);
        // Queued behind the frame, which the window paints while it handles this exposure.
        QMetaObject::invokeMethod(
            this, [] { platform::useApplicationIcon(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

Win32Window::Win32Window(platform::Services& services)
    : m_services(services) {
    ++g_liveObjects;
}

Win32Window::~Win32Window() {
    // Counted down first: destroyNativeWindow clears the class flag when it finds 0, so the last
    // object must no longer count itself.
    --g_liveObjects;
    destroyNativeWindow();
}

int Win32Window::liveObjectCount() {
    return g_liveObjects;
}
bool Win32Window::classRegistered() {
    return g_classRegistered;
}

bool Win32Window::createNativeWindow(const QString& title, QPoint origin, QSize size, bool fit) {
    // The old window goes before the new one is worked out, so a failure below leaves no window at
    // all.
    destroyNativeWindow();
    g_classRegistered = true;

    const auto monitor = m_services.screens->monitorNearest(origin);
    if (!monitor)
        return false;
    const auto insets = m_services.screens->frameInsets(monitor->dpi);
    const auto outer = computeOuterRect(origin, size, fit, *monitor, insets);
    if (!outer)
        return false;
    m_insets = insets.value_or(platform::FrameInsets{});
    m_dpi = monitor->dpi;

    // Qt places the client area in logical pixels; the outer rectangle is physical.
    const double ratio = m_dpi / 96.0;
    auto* native = new NativeWindowWidget(*this);
    native->setWindowTitle(title);
    // Example at 144 dpi, ratio 1.5: an outer x of 100 with a left inset of 8 gives 108 / 1.5 = 72
    // logical pixels.
    native->setGeometry(static_cast<int>(std::lround((outer->x() + m_insets.left) / ratio)),
                        static_cast<int>(std::lround((outer->y() + m_insets.top) / ratio)),
                        static_cast<int>(std::lround((outer->width() - m_insets.width()) / ratio)),
                        static_cast<int>(std::lround((outer->height() - m_insets.height()) / ratio)));
    // Must be set before the two calls below, which return at once without a window.
    m_native = native;
    applyMinimumSize();
    applyTitleBarTheme();
    return onWindowCreated();
}

void Win32Window::destroyNativeWindow() {
    m_destroyRequested = false;
    // Runs even with no window. With one, the kWmDestroy handler calls destroyNativeWindow again,
    // so this hook can run twice for one window and must bear that.
    onWindowDestroyed();
    destroyNative();
    if (g_liveObjects == 0)
        g_classRegistered = false;
}

void Win32Window::destroyNative() {
    // The local copy is needed because the kWmDestroy handler clears m_native. That null also ends
    // the nested destroyNative call early, and the clean-up continues here.
    NativeWindowWidget* native = m_native;
    if (!native)
        return;
    // The system's destroy notification, sent while the window still exists.
    dispatch(kWmDestroy, 0, 0);
    m_native = nullptr;
    if (QWidget* content = m_content) {
        // The content belongs to its engine, not to the window.
        content->setParent(nullptr);
        m_content = nullptr;
    }
    native->detach();
    native->hide();
    // Deferred, since this can run inside the widget's own event().
    native->deleteLater();
}

// Posts the destruction so that the caller's stack unwinds first. Repeated requests succeed
// without a second message, and the flag is set after the post has worked.
bool Win32Window::requestDestroy() {
    if (m_destroyRequested)
        return true;
    if (m_native && postMessage(kDestroyWindowMessage)) {
        m_destroyRequested = true;
        return true;
    }
    return false;
}

bool Win32Window::postMessage(WindowMessageId message, WParam wParam, LParam lParam) {
    return m_native && m_services.poster->post(m_native, message, wParam, lParam);
}

// Without a window the pointer is just remembered; createNativeWindow does not place it, so attach
// after creation.
void Win32Window::attachContent(QWidget* content) {
    m_content = content;
    if (!m_native || !content)
        return;
    m_native->layout()->addWidget(content);
    content->show();
    content->setFocus();
}

QRect Win32Window::contentArea() const {
    return m_native ? m_native->rect() : QRect();
}

// The result tells whether the window was visible before, not whether the call worked.
bool Win32Window::showNormal() {
    if (!m_native)
        return false;
    const bool wasVisible = m_native->isVisible();
    m_native->showNormal();
    return wasVisible;
}

void Win32Window::showAndBringForward() {
    if (!m_native)
        return;
    // Restores a minimized window only; calling showNormal on a maximized one would shrink it.
    if (m_native->isMinimized())
        m_native->showNormal();
    else
        m_native->show();
    m_native->raise();
    m_native->activateWindow();
}

int Win32Window::windowDpi() const {
    return m_dpi;
}

void Win32Window::applyTitleBarTheme() {
    if (!m_native || !m_services.registry)
        return;
    const auto value = m_services.registry->getDword(platform::RegistryHive::CurrentUser, kPersonalizeKey,
                                                     QStringLiteral("AppsUseLightTheme"));
    if (value.result != platform::RegistryResult::Success)
        return;
    // 0 means dark. If the value cannot be read, the title bar stays as it is.
    m_services.titleBar->setDark(m_native, value.value == 0);
}

void Win32Window::applyMinimumSize() {
    if (!m_native)
        return;
    MinMaxInfo info;
    // The handler fills info through the pointer in lParam, which is valid because dispatch is
    // synchronous. It might also destroy the window, so m_native is checked again afterwards.
    dispatch(kWmGetMinMaxInfo, 0, reinterpret_cast<LParam>(&info));
    if (!m_native || !info.minTrackSize.isValid())
        return;
    // Example: a minimum outer width of 816 with insets of 16 at 144 dpi gives 800 / 1.5, rounded
    // to 533.
    const double ratio = m_dpi / 96.0;
    m_native->setMinimumSize(
        static_cast<int>(std::lround((info.minTrackSize.width() - m_insets.width()) / ratio)),
        static_cast<int>(std::lround((info.minTrackSize.height() - m_insets.height()) / ratio)));
}

MessageResult Win32Window::dispatch(WindowMessageId message, WParam wParam, LParam lParam) {
    return handleWindowMessage(message, wParam, lParam);
}

MessageResult Win32Window::handleWindowMessage(WindowMessageId message, WParam wParam, LParam lParam) {
    switch (message) {
    case kWmDestroy:
        m_native = nullptr;
        destroyNativeWindow();
        if (m_quitWhenDestroyed)
            m_services.poster->postQuit(0);
        return 0;
    case kWmSize:
        // The content fills the client area through the window's layout.
        return 0;
    case kWmActivate:
        if (m_content)
            m_content->setFocus();
        return 0;
    // A device pixel ratio of 1.25 gives 120 dpi; m_dpi must change before the minimum is worked
    // out again.
    case kWmDpiChanged:
        // Qt moves and lays the window out for the new screen by itself; the minimum follows.
        if (m_native && m_native->screen())
            m_dpi = qRound(96 * m_native->screen()->devicePixelRatio());
        applyMinimumSize();
        return 0;
    case kWmDwmColorizationColorChanged:
        applyTitleBarTheme();
        return 0;
    case kDestroyWindowMessage:
        // destroyNativeWindow clears the flag, so a request overtaken by a direct destruction does
        // nothing here.
        if (m_destroyRequested) {
            m_destroyRequested = false;
            destroyNativeWindow();
        }
        return 0;
    default:
        return defaultWindowProcedure(message, wParam, lParam);
    }
}

// A handler that wants to keep the window open must not pass kWmClose on to here. The kWmDestroy
// sent by destroyNative then leads to onWindowDestroyed and, if set, to the quit.
MessageResult Win32Window::defaultWindowProcedure(WindowMessageId message, WParam, LParam) {
    // Closing destroys the window as the system would: only the destroy notification runs.
    if (message == kWmClose)
        destroyNative();
    return 0;
}

} // namespace dadav::host
