// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/engine_project.h"
#include "engine/engine_view_controller.h"
#include "host/win32_window.h"

#include <memory>

namespace dadav::host {

// A secondary window showing one live presentation for a streaming program to capture. It runs
// its own engine at "desktopPresentationMain" with exactly three arguments: kind, token, and the
// audience token or "". It has no plug-ins and no host channels.
class PresentationWindow final : public Win32Window {
public:
    PresentationWindow(platform::Services& services, const engine::EngineProject& mainProject,
                       const QString& kind, const QString& token, const QString& audienceToken);
    ~PresentationWindow() override;

    void retitle(const QString& windowText);

    [[nodiscard]] const QString& audienceToken() const { return m_audienceToken; }
    [[nodiscard]] const engine::EngineProject& project() const { return m_project; }
    [[nodiscard]] bool shown() const { return m_shown; }
    [[nodiscard]] engine::EngineViewController* viewController() const { return m_viewController.get(); }

protected:
    MessageResult handleWindowMessage(WindowMessageId message, WParam wParam, LParam lParam) override;
    bool onWindowCreated() override;
    void onWindowDestroyed() override;

private:
    engine::EngineProject m_project;
    QString m_audienceToken;
    bool m_tornDown = false;
    bool m_shown = false;
    std::unique_ptr<engine::EngineViewController> m_viewController;
};

} // namespace dadav::host
