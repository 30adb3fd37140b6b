// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/services.h"

#include <QPointer>
#include <QWidget>

namespace dadav::host {

class Win32Window;

// The top-level widget that stands for a host window's native window. It turns Qt's events into
// the window's messages; a close never closes it by itself.
class NativeWindowWidget final : public QWidget {
    Q_OBJECT
public:
    explicit NativeWindowWidget(Win32Window& owner);
    void detach() { m_owner = nullptr; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Win32Window* m_owner;
    bool m_firstFrameSeen = false;
};

// The base of every top-level host window: one native window, created hidden and sized for its
// monitor's dpi, one content widget filling it, a title bar that follows the user's light or dark
// mode, and messages dispatched to the virtual operations. Destruction can be requested for later,
// through a message the window posts to itself.
class Win32Window {
public:
    static constexpr WindowMessageId kDestroyWindowMessage = kWmApp + 0x4B;

    explicit Win32Window(platform::Services& services);
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    [[nodiscard]] bool createNativeWindow(const QString& title, QPoint origin, QSize size, bool fit);
    void destroyNativeWindow();
    [[nodiscard]] bool requestDestroy();
    void attachContent(QWidget* content);
    [[nodiscard]] QRect contentArea() const;
    [[nodiscard]] QWidget* nativeHandle() const { return m_native; }
    void setQuitWhenDestroyed(bool quit) { m_quitWhenDestroyed = quit; }
    bool showNormal();
    void applyTitleBarTheme();

    // Delivers a message as the window procedure does; the window layer and tests call it.
    MessageResult dispatch(WindowMessageId message, WParam wParam, LParam lParam);
    [[nodiscard]] bool postMessage(WindowMessageId message, WParam wParam = 0, LParam lParam = 0);

    [[nodiscard]] static int liveObjectCount();
    [[nodiscard]] static bool classRegistered();

protected:
    virtual MessageResult handleWindowMessage(WindowMessageId message, WParam wParam, LParam lParam);
    virtual bool onWindowCreated() { return true; }
    virtual void onWindowDestroyed() {}
    // What the system does with a message nobody handled.
    MessageResult defaultWindowProcedure(WindowMessageId message, WParam wParam, LParam lParam);
    void forgetContent() { m_content = nullptr; }
    [[nodiscard]] QWidget* content() const { return m_content; }
    [[nodiscard]] platform::Services& services() { return m_services; }
    // Restores a minimised window or shows it, then brings it forward.
    void showAndBringForward();
    [[nodiscard]] int windowDpi() const;

private:
    friend class NativeWindowWidget;
    void applyMinimumSize();
    void destroyNative();

    platform::Services& m_services;
    bool m_quitWhenDestroyed = false;
    bool m_destroyRequested = false;
    QPointer<NativeWindowWidget> m_native;
    QPointer<QWidget> m_content;
    platform::FrameInsets m_insets;
    int m_dpi = 96;
};

} // namespace dadav::host
