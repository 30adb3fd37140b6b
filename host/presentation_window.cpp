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
    setQuitWhenDestroyed(false);
}

PresentationWindow::~PresentationWindow() {
    destroyNativeWindow();
    m_viewController.reset();
}

void PresentationWindow::retitle(const QString& windowText) {
    QWidget* native = nativeHandle();
    if (!native)
        return;
    native->setWindowTitle(windowText);
    if (m_shown)
        showAndBringForward();
}

bool PresentationWindow::onWindowCreated() {
    m_tornDown = false;
    if (!Win32Window::onWindowCreated())
        return false;
    const QRect area = contentArea();
    m_viewController.reset();
    m_viewController = std::make_unique<engine::EngineViewController>(area.width(), area.height(), m_project);
    if (!m_viewController->engine() || !m_viewController->view())
        return false;
    attachContent(m_viewController->view());
    QPointer<QWidget> native(nativeHandle());
    m_viewController->engine()->addNextFrameCallback([this, native] {
        // The engine goes with the window, so `this` is alive whenever `native` is.
        if (!native || m_tornDown)
            return;
        m_shown = true;
        showNormal();
        native->raise();
        native->activateWindow();
    });
    m_viewController->engine()->requestRedraw();
    return true;
}

MessageResult PresentationWindow::handleWindowMessage(WindowMessageId message, WParam wParam, LParam lParam) {
    if (message == kDestroyWindowMessage)
        return Win32Window::handleWindowMessage(message, wParam, lParam);
    if (m_viewController && !m_tornDown) {
        if (auto result = m_viewController->handleTopLevelWindowMessage(message, wParam, lParam))
            return *result;
    }
    switch (message) {
    case kWmClose:
        if (!m_tornDown && !requestDestroy())
            services().debug->write(QStringLiteral("DADAV could not queue presentation shutdown.\n"));
        return 0;
    case kWmFontChange:
        if (m_viewController && m_viewController->engine())
            m_viewController->engine()->reloadSystemFonts();
        return Win32Window::handleWindowMessage(message, wParam, lParam);
    case kWmGetMinMaxInfo: {
        auto* info = reinterpret_cast<MinMaxInfo*>(lParam);
        const auto insets = services().screens->frameInsets(windowDpi());
        if (info && insets) {
            info->minTrackSize = QSize(mulDiv(320, windowDpi(), 96) + insets->width(),
                                       mulDiv(180, windowDpi(), 96) + insets->height());
        }
        return 0;
    }
    default:
        return Win32Window::handleWindowMessage(message, wParam, lParam);
    }
}

void PresentationWindow::onWindowDestroyed() {
    if (m_tornDown)
        return;
    m_tornDown = true;
    forgetContent();
    m_viewController.reset();
}

} // namespace dadav::host
