// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/presentation_window.h"

#include "host/window_geometry.h"

namespace dadav::host {

PresentationWindow::PresentationWindow(platform::Services& services, const engine::EngineProject& mainProject,
                                       const QString& kind, const QString& token,
                                       const QString& audienceToken)
    : Win32Window(services)
    , m_project(mainProject)
    , m_audienceToken(audienceToken) {
    m_project.entryPoint = QStringLiteral("desktopPresentationMain");
    m_project.arguments = {kind, token, audienceToken};
    SetQuitWhenDestroyed(false);
}

PresentationWindow::~PresentationWindow() {
    DestroyNativeWindow();
    m_viewController.reset();
}

void PresentationWindow::Retitle(const QString& windowText) {
    QWidget* native = NativeHandle();
    if (!native)
        return;
    native->setWindowTitle(windowText);
    if (m_shown)
        ShowAndBringForward();
}

bool PresentationWindow::OnWindowCreated() {
    m_tornDown = false;
    if (!Win32Window::OnWindowCreated())
        return false;
    const QRect area = ContentArea();
    m_viewController.reset();
    m_viewController = std::make_unique<engine::EngineViewController>(area.width(), area.height(), m_project);
    if (!m_viewController->engine() || !m_viewController->view())
        return false;
    AttachContent(m_viewController->view());
    QPointer<QWidget> native(NativeHandle());
    m_viewController->engine()->addNextFrameCallback([this, native] {
        // The engine goes with the window, so `this` is alive whenever `native` is.
        if (!native || m_tornDown)
            return;
        m_shown = true;
        ShowNormal();
        native->raise();
        native->activateWindow();
    });
    m_viewController->engine()->requestRedraw();
    return true;
}

MessageResult PresentationWindow::HandleWindowMessage(WindowMessageId message, WParam wParam, LParam lParam) {
    if (message == kDestroyWindowMessage)
        return Win32Window::HandleWindowMessage(message, wParam, lParam);
    if (m_viewController && !m_tornDown) {
        if (auto result = m_viewController->handleTopLevelWindowMessage(message, wParam, lParam))
            return *result;
    }
    switch (message) {
    case kWmClose:
        if (!m_tornDown && !RequestDestroy())
            services().debug->write(QStringLiteral("DADAV could not queue presentation shutdown.\n"));
        return 0;
    case kWmFontChange:
        if (m_viewController && m_viewController->engine())
            m_viewController->engine()->reloadSystemFonts();
        return Win32Window::HandleWindowMessage(message, wParam, lParam);
    case kWmGetMinMaxInfo: {
        auto* info = reinterpret_cast<MinMaxInfo*>(lParam);
        const auto insets = services().screens->frameInsets(WindowDpi());
        if (info && insets) {
            info->minTrackSize = QSize(MulDiv(320, WindowDpi(), 96) + insets->width(),
                                       MulDiv(180, WindowDpi(), 96) + insets->height());
        }
        return 0;
    }
    default:
        return Win32Window::HandleWindowMessage(message, wParam, lParam);
    }
}

void PresentationWindow::OnWindowDestroyed() {
    if (m_tornDown)
        return;
    m_tornDown = true;
    ForgetContent();
    m_viewController.reset();
}

} // namespace dadav::host
