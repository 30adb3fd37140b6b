// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/platform/qt_window_services.h"

#include "host/platform/qt_tray_icon.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace dadav::host {

// Implements the host's small desktop services on top of Qt, with direct xcb calls for the title
// bar. Window messages travel as HostMessageEvent objects through Qt's event queue; their event
// type is registered on first use and stays the same afterwards, so posting and receiving code
// agree on it. Message boxes become stderr lines where nobody could close them, and screen data is
// scaled from logical to physical pixels.
QEvent::Type HostMessageEvent::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace dadav::host

namespace dadav::host::platform {

void StderrDebugOutput::write(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void QtMessageBoxes::information(const QString& caption, const QString& text) {
    // A box on a platform without a screen could never be closed, and the program would wait for it
    // forever.
    const QString platform = QGuiApplication::platformName();
    // The variable counts as set even when its value is empty.
    if (qEnvironmentVariableIsSet("DADAV_MESSAGE_BOXES_TO_STDERR") ||
        platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        StderrDebugOutput().write(caption + QStringLiteral(": ") + text + QLatin1Char('\n'));
        return;
    }
    useApplicationIcon();
    QMessageBox::information(nullptr, caption, text);
}

bool QtMessagePoster::post(QObject* target, WindowMessageId message, WParam wParam, LParam lParam) {
    if (!target)
        return false;
    QCoreApplication::postEvent(target, new HostMessageEvent(message, wParam, lParam));
    // True means queued, not handled; Qt owns the event from here and deletes it.
    return true;
}

void QtMessagePoster::postQuit(int exitCode) {
    // A direct exit() does nothing while no event loop runs. The queued call waits for the loop,
    // so a quit asked for before exec() still takes effect.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

std::optional<MonitorInfo> QtScreens::monitorNearest(QPoint point) {
    QScreen* screen = QGuiApplication::screenAt(point);
    // A point on no screen, such as in a gap between two, gets the primary screen.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    const qreal ratio = screen->devicePixelRatio();
    const QRect area = screen->availableGeometry();
    MonitorInfo info;
    // A ratio of 1.5 gives 144 dpi, and a logical work area of 1920 × 1040 becomes 2880 × 1560.
    info.dpi = qRound(96 * ratio);
    info.workArea = QRect(qRound(area.x() * ratio), qRound(area.y() * ratio), qRound(area.width() * ratio),
                          qRound(area.height() * ratio));
    return info;
}

std::optional<FrameInsets> QtScreens::frameInsets(int) {
    return FrameInsets{};
}

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    // The 0 asks the server to create the atom if it does not exist, so a None result means that
    // the request itself failed.
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    // xcb hands the reply over as malloc memory; freeing null after a failure is harmless.
    std::free(reply);
    return atom;
}

} // namespace

void QtTitleBarTheme::setDark(QWidget* window, bool dark) {
    if (!window)
        return;
    window->setProperty("dadavDarkTitleBar", dark);
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t variant = internAtom(connection, "_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    if (variant == static_cast<xcb_atom_t>(XCB_ATOM_NONE) || utf8 == static_cast<xcb_atom_t>(XCB_ATOM_NONE))
        return;
    const char* value = dark ? "dark" : "light";
    // winId() creates the native window if there is none yet. Format 8 makes the length a count of
    // bytes, 4 for "dark" and 5 for "light", without the terminating zero.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        variant, utf8, 8, static_cast<std::uint32_t>(std::strlen(value)), value);
    // xcb buffers requests, so without the flush the change could wait for some later one.
    xcb_flush(connection);
}

bool LinuxAppIdentity::setExplicitAppUserModelId(const QString& id) {
    QGuiApplication::setDesktopFileName(id);
    return true;
}

} // namespace dadav::host::platform
