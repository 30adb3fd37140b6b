// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/engine_project.h"
#include "engine/engine_view_controller.h"
#include "engine/method_channel.h"
#include "host/close_gate.h"
#include "host/desktop_system.h"
#include "host/presentation_window.h"
#include "host/win32_window.h"

#include <QByteArray>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dadav::host {

// A presentation call waiting for its turn: a deep copy of the call and its pending reply.
struct QueuedPresentationCall {
    engine::MethodCall call;
    std::unique_ptr<engine::MethodResult> result;
};

// The program's main window: the app's main view, the host's ends of the method channels, the
// presentation windows and their queue, the tray icon, and the properties through which a second
// copy of the program finds this one and hands a link over.
class HostWindow final : public Win32Window {
public:
    static constexpr WindowMessageId kTrayIconMessage = kWmApp + 0x49;
    static constexpr WindowMessageId kDesktopSystemResultMessage = kWmApp + 0x4A;
    static constexpr WindowMessageId kPresentationCallMessage = kWmApp + 0x4C;
    static constexpr WindowMessageId kCloseDecisionMessage = kWmApp + 0x4D;
    static constexpr WindowMessageId kUpdateCloseAskMessage = kWmApp + 0x51;
    static constexpr WindowMessageId kUpdateCloseAnswerMessage = kWmApp + 0x52;
    static constexpr WindowMessageId kUpdateShutdownMessage = kWmApp + 0x53;
    static constexpr WindowMessageId kUpdateEndedMessage = kWmApp + 0x54;
    static constexpr int kTrayOpenCommand = 0x9001;
    static constexpr int kTrayQuitCommand = 0x9002;
    static constexpr int kVazezHotKeyId = 0x5A5A;
    // Links held for an app that has not said "ready" yet; a further one is refused.
    static constexpr std::size_t kMaxHeldLinks = 32;

    HostWindow(platform::Services& services, const engine::EngineProject& project);
    ~HostWindow() override;

    bool setKeepRunning(bool enabled);
    // Turns the snipe hot key on or off; true when it is now off, or on and registered.
    bool setVazezShortcutEnabled(bool enabled);
    bool addTrayIcon();
    void removeTrayIcon();
    void showAndActivate();

    void handleBackgroundCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);
    void handleWindowCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);
    void handleDeepLinksCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);
    void queuePresentationCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);
    void processPresentationCall(const engine::MethodCall& call,
                                 std::unique_ptr<engine::MethodResult> result);
    void closeAllPresentationWindows();

    // For the start-up code and tests.
    [[nodiscard]] const engine::EngineProject& project() const { return m_project; }
    [[nodiscard]] engine::EngineViewController* viewController() const { return m_viewController.get(); }
    [[nodiscard]] bool keepRunning() const { return m_keepRunning; }
    [[nodiscard]] bool trayIconAdded() const { return m_trayIconAdded; }
    [[nodiscard]] bool closing() const { return m_closing; }
    [[nodiscard]] WindowMessageId taskbarCreatedMessage() const { return m_taskbarCreatedMessage; }
    [[nodiscard]] const std::map<QByteArray, std::unique_ptr<PresentationWindow>>&
    presentationWindows() const {
        return m_presentationWindows;
    }
    [[nodiscard]] std::size_t queuedPresentationCalls() const { return m_presentationCalls.size(); }
    [[nodiscard]] bool hotKeyRegistered() const { return m_hotKeyRegistered; }
    [[nodiscard]] std::uint64_t updateSession() const { return m_updateSession; }
    [[nodiscard]] std::uint64_t updateAsk() const { return m_updateAsk; }
    [[nodiscard]] bool disabledForUpdate() const { return m_disabledForUpdate; }
    [[nodiscard]] std::shared_ptr<CloseGate> closeGate() const { return m_closeGate; }
    [[nodiscard]] DesktopSystem* desktopSystem() const { return m_desktopSystem.get(); }
    // An update hand-over in progress, for tests of what it blocks.
    void setUpdateGenerations(std::uint64_t session, std::uint64_t ask) {
        m_updateSession = session;
        m_updateAsk = ask;
    }

protected:
    MessageResult handleWindowMessage(WindowMessageId message, WParam wParam, LParam lParam) override;
    bool onWindowCreated() override;
    void onWindowDestroyed() override;

private:
    [[nodiscard]] bool updateInProgress() const { return m_updateSession != 0 || m_updateAsk != 0; }
    MessageResult handleCopyData(WParam wParam, LParam lParam);
    // Hands one link (its bytes and their NUL) to the app through the link plug-in.
    void deliverLink(const QByteArray& link);
    MessageResult handleTrayIconMessage(WParam wParam, LParam lParam);
    [[nodiscard]] bool windowEnabled() const;
    void setWindowEnabled(bool enabled);
    void handleCloseAttempt();
    void handleCloseDecision();
    void handleTrayQuit();
    void handleUpdateCloseAsk(std::uint64_t generation);
    void handleUpdateCloseAnswer(std::uint64_t generation, bool yes);
    void handleUpdateShutdown(std::uint64_t generation);
    void handleUpdateEnded(std::uint64_t generation);
    MessageResult defaultHandling(WindowMessageId message, WParam wParam, LParam lParam);

    engine::EngineProject m_project;
    std::unique_ptr<engine::EngineViewController> m_viewController;
    std::unique_ptr<DesktopSystem> m_desktopSystem;
    std::shared_ptr<CloseGate> m_closeGate;
    std::unique_ptr<engine::MethodChannel> m_closeChannel;
    std::map<QByteArray, std::unique_ptr<PresentationWindow>> m_presentationWindows;
    std::deque<std::unique_ptr<QueuedPresentationCall>> m_presentationCalls;
    // Links handed over before the app listened for them, oldest first, with their NULs.
    std::vector<QByteArray> m_heldLinks;
    // The app has said "ready" on "app.dadav/deep_links".
    bool m_appTakesLinks = false;
    bool m_closing = false;
    bool m_closingPresentations = false;
    bool m_keepRunning = false;
    bool m_trayIconAdded = false;
    bool m_hotKeyRegistered = false;
    WindowMessageId m_taskbarCreatedMessage = 0;
    std::uint64_t m_updateSession = 0;
    std::uint64_t m_updateAsk = 0;
    bool m_disabledForUpdate = false;
    bool m_destroyForUpdate = false;
};

} // namespace dadav::host
