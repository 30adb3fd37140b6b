// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/host_window.h"

#include "host/host_plugins.h"
#include "host/link_rules.h"
#include "host/presentation_rules.h"
#include "host/window_geometry.h"

#include <QApplication>

namespace dadav::host {

namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodResult;

// Runs the app's main window: it hosts the engine view, answers the app's method channels and
// turns window messages into close, tray, link, update and presentation work. onWindowCreated
// builds the view and channels; onWindowDestroyed takes them down in a fixed order, with m_closing
// turning away what still arrives. Questions to the app are asynchronous: a callback posts the
// answer back as a message, and handleWindowMessage leads to the decision. A user's close goes
// through the shared CloseGate, an updater's close through a generation number that each step
// checks. Presentation calls wait in a queue and run one per posted message.
const QString kSettingsKey = QStringLiteral("Software\\Dunmarrow\\DADAV Desktop Preview");
const QString kKeepRunningValue = QStringLiteral("KeepRunning");
const QString kTrayTip = QStringLiteral("DADAV is running");

const QString kWindowUnavailable = QStringLiteral("window_unavailable");
const QString kStudioClosing = QStringLiteral("The studio window is closing.");
const QString kHostClosing = QStringLiteral("DADAV is closing.");
const QString kInvalidArguments = QStringLiteral("invalid_arguments");
const QString kScreenClip = QStringLiteral("ms-screenclip://?clippingMode=Rectangle");
const QString kStartupSettings = QStringLiteral("ms-settings:startupapps");

// The clipboard's sequence number when the last capture started; one value for the process.
std::uint32_t g_captureClipboardSequence = 0;

// Success with the bool true is a yes; any other value, an error or "not implemented" is a no.
bool isYes(const engine::MethodResponse& response) {
    const bool* value =
        response.kind == engine::MethodResponse::Kind::Success ? response.value.get<bool>() : nullptr;
    return value && *value;
}

} // namespace

HostWindow::HostWindow(platform::Services& services, const engine::EngineProject& project)
    : Win32Window(services)
    , m_project(project) {}

HostWindow::~HostWindow() {
    // Done here and not left to the base destructor, because a virtual call made from there no
    // longer reaches this class's overrides.
    destroyNativeWindow();
    m_viewController.reset();
}

bool HostWindow::onWindowCreated() {
    // Clears what an earlier native window may have left, before anything below can return early.
    m_closing = false;
    m_appTakesLinks = false;
    m_heldLinks.clear();
    if (!Win32Window::onWindowCreated())
        return false;

    const QRect area = contentArea();
    m_viewController = std::make_unique<engine::EngineViewController>(area.width(), area.height(), m_project,
                                                                      nativeHandle());
    engine::Engine* engine = m_viewController->engine();
    if (!engine || !m_viewController->view())
        return false;

    registerAllPlugins(engine->plugins(), m_project.arguments);
    attachContent(m_viewController->view());
    // Each native window gets its own gate. A callback from an earlier window holds a weak pointer
    // to the old gate, so its answer cannot act on this one.
    m_closeGate = std::make_shared<CloseGate>();
    m_closeChannel = std::make_unique<engine::MethodChannel>(engine->hostMessenger(),
                                                             QStringLiteral("app.dadav/desktop_close"));
    m_desktopSystem =
        std::make_unique<DesktopSystem>(nativeHandle(), *services().poster,
                                        DesktopSystemServices{services().packages, services().runAtLogin,
                                                              services().process, services().updates});
    m_taskbarCreatedMessage = services().tray->registerTaskbarCreatedMessage(nativeHandle());

    // Only a successful read of exactly 1 turns background running on. It also depends on the tray
    // icon: if the icon cannot be added, m_keepRunning becomes false, since a window hidden on
    // close needs the icon to be reached again.
    const auto keepRunning =
        services().registry->getDword(platform::RegistryHive::CurrentUser, kSettingsKey, kKeepRunningValue);
    if (keepRunning.result == platform::RegistryResult::Success && keepRunning.value == 1)
        m_keepRunning = m_trayIconAdded || addTrayIcon();

    engine::BinaryMessenger& messenger = engine->hostMessenger();
    // The handlers capture this as a raw pointer, so the engine must be released before this
    // object goes, which onWindowDestroyed and the destructor see to.
    engine::MethodChannel(messenger, QStringLiteral("app.dadav/desktop_background"))
        .setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            handleBackgroundCall(call, std::move(result));
        });
    // Unlike the other channels, this one only queues. The windows are opened and closed later
    // from a posted message, outside the engine's call into the handler.
    engine::MethodChannel(messenger, QStringLiteral("app.dadav/presentation_windows"))
        .setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            queuePresentationCall(call, std::move(result));
        });
    engine::MethodChannel(messenger, QStringLiteral("app.dadav/desktop_window"))
        .setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            handleWindowCall(call, std::move(result));
        });

    // A window without this property is treated as a failed creation; onWindowDestroyed removes
    // the property again.
    if (!services().properties->set(deepLinkPropertyName(), 1))
        return false;

    engine::MethodChannel(messenger, QStringLiteral("app.dadav/deep_links"))
        .setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            handleDeepLinksCall(call, std::move(result));
        });

    // Hidden until the app has drawn its first frame.
    engine->addNextFrameCallback([this] { showNormal(); });
    // The engine may have drawn a frame before the callback was set. Asking for another makes sure
    // one follows, otherwise the window could stay hidden.
    engine->requestRedraw();
    return true;
}

// Takes everything down while the native handle can still be used: first what may call back, then
// the system registrations, then the engine, and the base class last.
void HostWindow::onWindowDestroyed() {
    if (m_closing)
        return;
    // Set before the steps below, so that a channel call or message arriving during them is
    // refused instead of using half-released members.
    m_closing = true;
    if (services().updates)
        services().updates->markStopped();
    // A callback that has just locked its weak pointer can keep the gate alive past the reset, so
    // the gate is also marked inactive.
    if (m_closeGate)
        m_closeGate->deactivate();
    m_closeGate.reset();
    m_closeChannel.reset();
    // The queue is moved out first, so a result handler that calls back in finds it empty. Each
    // waiting caller gets an error and is not left without an answer.
    auto calls = std::exchange(m_presentationCalls, {});
    for (auto& queued : calls)
        queued->result->error(kWindowUnavailable, kStudioClosing);
    forgetContent();
    m_heldLinks.clear();
    services().properties->remove(kDeepLinkReadyProperty);
    services().properties->remove(kDeepLinkReceivedProperty);
    services().properties->remove(deepLinkPropertyName());
    if (m_desktopSystem) {
        m_desktopSystem->stop();
        m_desktopSystem.reset();
    }
    removeTrayIcon();
    // The presentation windows go before this window's engine and before the web view shutdown
    // below.
    closeAllPresentationWindows();
    // Unregistering needs the native handle, so it comes before the base class's teardown.
    if (m_hotKeyRegistered) {
        services().hotKeys->unregisterHotKey(nativeHandle(), kVazezHotKeyId);
        m_hotKeyRegistered = false;
    }
    // The web view is shut down only after the controller is released, and only if there was one.
    if (m_viewController) {
        m_viewController.reset();
        services().webView->shutdown();
    }
    Win32Window::onWindowDestroyed();
}

MessageResult HostWindow::handleWindowMessage(WindowMessageId message, WParam wParam, LParam lParam) {
    // Goes to the base class ahead of every other check, so that neither an update in progress nor
    // the engine's own message handling can hold it back.
    if (message == kDestroyWindowMessage)
        return Win32Window::handleWindowMessage(message, wParam, lParam);

    switch (message) {
    // The update messages carry the generation in wParam; the answer message also carries 1 in
    // lParam for yes.
    case kUpdateCloseAskMessage:
        handleUpdateCloseAsk(wParam);
        return 0;
    case kUpdateCloseAnswerMessage:
        handleUpdateCloseAnswer(wParam, lParam == 1);
        return 0;
    case kUpdateShutdownMessage:
        handleUpdateShutdown(wParam);
        return 0;
    case kUpdateEndedMessage:
        handleUpdateEnded(wParam);
        return 0;
    default:
        break;
    }

    if (message == kPresentationCallMessage) {
        // The queue can be empty when a message arrives, for instance after teardown has answered
        // the calls.
        if (m_closing || m_presentationCalls.empty())
            return 0;
        // One message runs one call, oldest first: three queued calls take three messages. The
        // call leaves the queue before it runs, so a call queued meanwhile does not disturb it.
        std::unique_ptr<QueuedPresentationCall> queued = std::move(m_presentationCalls.front());
        m_presentationCalls.pop_front();
        // Checked when the call runs and not when it was queued, so an update that began in
        // between still turns it away.
        if (updateInProgress())
            queued->result->error(QStringLiteral("update_pending"),
                                  QStringLiteral("Finish or cancel the update before opening another view."));
        else
            processPresentationCall(queued->call, std::move(queued->result));
        return 0;
    }

    if (message == kCloseDecisionMessage) {
        handleCloseDecision();
        return 0;
    }

    // After teardown has begun, the message is swallowed without touching the desktop system.
    if (message == kDesktopSystemResultMessage) {
        if (m_desktopSystem && !m_closing)
            m_desktopSystem->drainCompletions();
        return 0;
    }

    // Windows sends this when the taskbar is created anew, for example after Explorer restarts,
    // and the old icon is then gone. The flag is cleared so that it matches, and the icon is added
    // again. If that fails, the window is shown, as a hidden one could not be reached; the stored
    // setting stays as it was. A message number of 0 means there is none to compare with.
    if (m_taskbarCreatedMessage != 0 && message == m_taskbarCreatedMessage && m_keepRunning) {
        m_trayIconAdded = false;
        if (!addTrayIcon()) {
            m_keepRunning = false;
            showAndActivate();
        }
        return 0;
    }

    switch (message) {
    case kTrayIconMessage:
        // Without an icon of this window the number means nothing here, so the message takes the
        // ordinary path.
        if (!m_trayIconAdded || m_closing)
            return defaultHandling(message, wParam, lParam);
        return handleTrayIconMessage(wParam, lParam);
    case kWmCommand: {
        if (!m_trayIconAdded || m_closing)
            return defaultHandling(message, wParam, lParam);
        // Open and quit from the tray do nothing during an update, so they cannot interfere with
        // its own close.
        if (updateInProgress())
            return 0;
        // The command is in the low 16 bits: a wParam of 0x00010005 gives 5.
        const int command = static_cast<int>(wParam & 0xFFFF);
        if (command == kTrayOpenCommand) {
            showAndActivate();
            return 0;
        }
        if (command == kTrayQuitCommand) {
            handleTrayQuit();
            return 0;
        }
        return defaultHandling(message, wParam, lParam);
    }
    case kWmCopyData:
        return handleCopyData(wParam, lParam);
    // Returning 0 without calling the base class keeps the window open. It is hidden or destroyed
    // only once the app has said yes.
    case kWmClose:
        handleCloseAttempt();
        return 0;
    default:
        return defaultHandling(message, wParam, lParam);
    }
}

// Checks a link sent by another process and hands it on or keeps it. The sender gets 1 for an
// accepted link and 0 for a refused one.
MessageResult HostWindow::handleCopyData(WParam wParam, LParam lParam) {
    if (updateInProgress())
        return 0;
    const auto* data = reinterpret_cast<const engine::CopyData*>(lParam);
    // Copy data with another id is not a link, so the engine and then the base class may handle
    // it.
    if (!data || data->dwData != kLinkCopyDataId)
        return defaultHandling(kWmCopyData, wParam, lParam);
    if (!m_viewController || m_closing)
        return 0;
    // cbData counts the closing zero byte. The smallest size let through is therefore 2, one
    // character and the zero, and the largest is kMaxLinkBytes + 1.
    if (!data->lpData || data->cbData < 2 || data->cbData > kMaxLinkBytes + 1)
        return 0;
    const auto* bytes = static_cast<const char*>(data->lpData);
    // The length comes from the sender, so the closing zero is checked and not assumed.
    if (bytes[data->cbData - 1] != '\0')
        return 0;
    if (!isSchemeLink(QByteArrayView(bytes, data->cbData - 1)))
        return 0;
    // The sending copy waits for this answer, so it comes at once whatever the app is doing: a link
    // that arrives before the app listens (still starting, or showing why it cannot start) is kept
    // until the app says "ready".
    const QByteArray link(bytes, data->cbData);
    // The link was copied with its closing zero, because the sender's buffer is valid only while
    // this message is handled. With the list full, the 0 tells the sender that the link was not
    // taken.
    if (m_appTakesLinks)
        deliverLink(link);
    else if (m_heldLinks.size() < kMaxHeldLinks)
        m_heldLinks.push_back(link);
    else
        return 0;
    // Counts accepted links only. A missing property reads as 0, so the first link sets it to 1.
    const std::uint64_t received = services().properties->get(kDeepLinkReceivedProperty).value_or(0);
    (void)services().properties->set(kDeepLinkReceivedProperty, received + 1);
    showAndActivate();
    return 1;
}

MessageResult HostWindow::handleTrayIconMessage(WParam, LParam lParam) {
    // Under tray icon version 4, which addTrayIcon asks for, the event is in the low 16 bits of
    // lParam.
    const int event = static_cast<int>(lParam & 0xFFFF);
    if (event == static_cast<int>(kWmContextMenu)) {
        // Windows expects the owner of a tray menu to be in the foreground; otherwise the menu may
        // stay open when the user clicks elsewhere. The empty message posted after the menu
        // belongs to the same rule.
        if (nativeHandle()) {
            nativeHandle()->raise();
            nativeHandle()->activateWindow();
        }
        const int command = services().tray->trackMenu({{kTrayOpenCommand, QStringLiteral("Open DADAV")},
                                                        {0, QString()},
                                                        {kTrayQuitCommand, QStringLiteral("Quit DADAV")}});
        (void)postMessage(kWmNull);
        // 0 means nothing was chosen. A choice is posted as a command, so it passes the same
        // update and closing checks as any other command.
        if (command != 0)
            (void)postMessage(kWmCommand, static_cast<WParam>(command));
    } else if (event == kNinSelect || event == kNinKeySelect) {
        showAndActivate();
    }
    return 0;
}

bool HostWindow::windowEnabled() const {
    // A modal dialog of the app blocks the window as a disabled window does elsewhere.
    return nativeHandle() && nativeHandle()->isEnabled() && !QApplication::activeModalWidget();
}

void HostWindow::setWindowEnabled(bool enabled) {
    if (nativeHandle())
        nativeHandle()->setEnabled(enabled);
}

// Asks the app whether the window may close and returns at once; handleCloseDecision acts on the
// answer. While a question is open or a close is approved, further attempts do nothing, so
// repeated clicks on the close button ask once.
void HostWindow::handleCloseAttempt() {
    if (m_closing || updateInProgress() || !m_closeGate || !m_closeChannel)
        return;
    std::uint64_t number = 0;
    {
        std::lock_guard lock(m_closeGate->mutex);
        if (!m_closeGate->active || m_closeGate->requestPending || m_closeGate->closeApproved)
            return;
        m_closeGate->requestPending = true;
        // The number goes out with the question and comes back to takeAnswer with the reply, so
        // that replies can be told apart: the first question is 1, the next 2.
        number = ++m_closeGate->requestNumber;
    }
    // The callback may run after this window is gone, so it captures no this. The weak gate drops
    // a late answer, and the QPointer turns null when the widget is deleted.
    std::weak_ptr<CloseGate> weakGate = m_closeGate;
    QPointer<QWidget> target = nativeHandle();
    platform::MessagePoster* poster = services().poster;
    m_closeChannel->invokeMethod(QStringLiteral("requestClose"), {},
                                 [weakGate, target, poster, number](const engine::MethodResponse& response) {
                                     const auto gate = weakGate.lock();
                                     if (!gate || !gate->takeAnswer(number, isYes(response)))
                                         return;
                                     // Posted outside the gate's lock; a failed post lets the next attempt
                                     // ask again.
                                     if (!poster->post(target, kCloseDecisionMessage, 0, 0))
                                         gate->forgetAnswer();
                                 });
}

// Applies the answer that takeAnswer stored. The gate is read and moved on under one lock, and the
// window work follows outside it.
void HostWindow::handleCloseDecision() {
    if (m_closing || !m_closeGate)
        return;
    bool yes = false;
    bool quit = false;
    {
        std::lock_guard lock(m_closeGate->mutex);
        if (!m_closeGate->active || !m_closeGate->requestPending || !m_closeGate->answered)
            return;
        yes = m_closeGate->answer;
        quit = m_closeGate->quitRequested;
        m_closeGate->requestPending = false;
        m_closeGate->answered = false;
        // A yes stays marked as approved until resetAfterClose, which blocks new close attempts
        // and tray quits meanwhile. A no also drops a quit request, so that a later plain close
        // does not end the program.
        m_closeGate->closeApproved = yes;
        if (!yes)
            m_closeGate->quitRequested = false;
    }
    if (!yes)
        return;
    // With background running on, a close only hides the window, while a quit from the tray still
    // destroys it. With it off, both destroy it.
    if (!m_keepRunning || quit) {
        if (!requestDestroy()) {
            // The window is still there, so the gate is opened again; otherwise the approved state
            // would block each later attempt.
            m_closeGate->resetAfterClose();
            services().debug->write(QStringLiteral("DADAV could not queue window shutdown.\n"));
        }
        return;
    }
    if (nativeHandle())
        nativeHandle()->hide();
    // The hidden window can be shown again, and its next close must ask anew.
    m_closeGate->resetAfterClose();
}

// Marks the close as a quit and then takes the ordinary close path, so the app is still asked and
// can refuse.
void HostWindow::handleTrayQuit() {
    if (m_closeGate) {
        std::lock_guard lock(m_closeGate->mutex);
        if (!m_closeGate->active || m_closeGate->closeApproved)
            return;
        m_closeGate->quitRequested = true;
        if (m_closeGate->requestPending)
            return; // the pending answer now ends the program
    }
    // Posted after the lock above is released. If posting fails, the quit mark is taken back,
    // unless a question has started meanwhile whose answer will settle it.
    if (!postMessage(kWmClose) && m_closeGate) {
        std::lock_guard lock(m_closeGate->mutex);
        if (m_closeGate->active && !m_closeGate->requestPending && !m_closeGate->closeApproved)
            m_closeGate->quitRequested = false;
    }
}

// Puts the updater's wish to close to the app. The generation names one shutdown request, and a
// request the updater no longer asks for is ignored.
void HostWindow::handleUpdateCloseAsk(std::uint64_t generation) {
    platform::Updates* updates = services().updates;
    if (!updates || !updates->isShutdownAsked(generation))
        return;
    // A user's close question that is open or approved also rules out asking, so the two kinds of
    // close do not overlap. The lock below is reached only when the gate exists.
    bool canAsk = !m_closing && m_closeChannel && m_closeGate && windowEnabled();
    if (canAsk) {
        std::lock_guard lock(m_closeGate->mutex);
        canAsk = m_closeGate->active && !m_closeGate->requestPending && !m_closeGate->closeApproved;
    }
    // Refused at once, so that the updater need not wait for an answer that would not come.
    if (generation == 0 || !canAsk || updateInProgress()) {
        (void)updates->answerShutdown(generation, false);
        return;
    }
    // m_updateAsk marks the open question and is cleared by its answer. m_updateSession lasts
    // longer, until the update ends or is refused, and ties the later messages to this request.
    m_updateAsk = generation;
    m_updateSession = generation;
    showAndActivate();
    QPointer<QWidget> target = nativeHandle();
    platform::MessagePoster* poster = services().poster;
    // Sends the same question as a user's close but goes past the gate; the generation in the
    // posted answer takes the place of the request number.
    m_closeChannel->invokeMethod(
        QStringLiteral("requestClose"), {},
        [target, poster, updates, generation](const engine::MethodResponse& response) {
            const LParam yes = isYes(response) ? 1 : 0;
            // If the answer cannot be posted, handleUpdateCloseAnswer will not run, so the updater
            // is told no from here.
            if (!poster->post(target, kUpdateCloseAnswerMessage, generation, yes))
                (void)updates->answerShutdown(generation, false);
        });
}

void HostWindow::handleUpdateCloseAnswer(std::uint64_t generation, bool yes) {
    if (m_closing)
        return;
    platform::Updates* updates = services().updates;
    const bool enabled = windowEnabled();
    const bool asked = updates && updates->isShutdownAsked(generation);
    // Only the answer to the open question counts; a second or older one is dropped.
    if (m_updateAsk == 0 || m_updateAsk != generation)
        return;
    m_updateAsk = 0;
    if (generation == m_updateSession && asked) {
        // A yes holds only if the window is still enabled. A modal dialog opened since the
        // question turns it into a no.
        if (yes && enabled) {
            // The window is disabled before the updater hears yes, so the user cannot start new
            // work after agreeing to close.
            m_disabledForUpdate = true;
            setWindowEnabled(false);
            if (updates->answerShutdown(generation, true))
                return; // stays disabled while the updater proceeds
            // The updater did not take the yes, so the window is given back, provided this session
            // still holds and no destruction has begun.
            if (generation == m_updateSession && !m_destroyForUpdate) {
                m_updateSession = 0;
                if (std::exchange(m_disabledForUpdate, false))
                    setWindowEnabled(true);
            }
            return;
        }
        m_updateSession = 0;
        (void)updates->answerShutdown(generation, false);
        return;
    }
    // Reached when the updater has stopped asking or the session has changed. The session is let
    // go unless the window is already being destroyed for it.
    if (!m_destroyForUpdate)
        m_updateSession = 0;
}

void HostWindow::handleUpdateShutdown(std::uint64_t generation) {
    if (m_closing)
        return;
    platform::Updates* updates = services().updates;
    // Destruction needs the whole chain: the same nonzero generation, a window disabled by an
    // accepted yes, and an updater that says it is closing. The last condition stops a repeated
    // message from starting it twice.
    if (generation != m_updateSession || generation == 0 || !m_disabledForUpdate || !updates ||
        !updates->isClosing(generation) || m_destroyForUpdate)
        return;
    m_destroyForUpdate = true;
    // If the destruction cannot be queued, it is done directly, as the updater has been promised
    // the close. A failed user close instead leaves the window open.
    if (!requestDestroy())
        destroyNativeWindow();
}

void HostWindow::handleUpdateEnded(std::uint64_t generation) {
    platform::Updates* updates = services().updates;
    // While the updater is still closing for this generation, the session is kept and the window
    // stays disabled.
    if (m_closing || (updates && updates->isClosing(generation)))
        return;
    if (generation != m_updateSession || m_destroyForUpdate)
        return;
    m_updateSession = 0;
    // Enables the window only if the update disabled it; the exchange clears the mark in the same
    // step.
    if (std::exchange(m_disabledForUpdate, false))
        setWindowEnabled(true);
}

MessageResult HostWindow::defaultHandling(WindowMessageId message, WParam wParam, LParam lParam) {
    if (m_viewController && !m_closing) {
        // The engine sees the message first. Only when it gives no result does the handling below
        // apply.
        if (auto result = m_viewController->handleTopLevelWindowMessage(message, wParam, lParam))
            return *result;
    }
    switch (message) {
    case kWmFontChange:
        if (m_viewController && !m_closing && m_viewController->engine())
            m_viewController->engine()->reloadSystemFonts();
        return Win32Window::handleWindowMessage(message, wParam, lParam);
    case kWmGetMinMaxInfo: {
        // The smallest window is 960 by 640 at 96 DPI and grows with the scale: at 144 DPI it is
        // 1440 by 960 pixels.
        auto* info = reinterpret_cast<MinMaxInfo*>(lParam);
        if (info)
            info->minTrackSize = QSize(mulDiv(960, windowDpi(), 96), mulDiv(640, windowDpi(), 96));
        return 0;
    }
    case kWmHotKey:
        // The key press is dropped during an update and not passed to the app.
        if (updateInProgress())
            return 0;
        if (wParam == static_cast<WParam>(kVazezHotKeyId) && m_hotKeyRegistered && m_viewController &&
            !m_closing && m_viewController->engine()) {
            engine::MethodChannel(m_viewController->engine()->hostMessenger(),
                                  QStringLiteral("app.dadav/desktop_window"))
                .invokeMethod(QStringLiteral("vazezShortcut"));
            return 0;
        }
        return Win32Window::handleWindowMessage(message, wParam, lParam);
    default:
        return Win32Window::handleWindowMessage(message, wParam, lParam);
    }
}

// Returns the setting now in force, not whether the call worked: turning it on with a failed
// registry write returns the old value. The icon comes first, then the stored value, then the
// member, so the setting is not stored as on without an icon.
bool HostWindow::setKeepRunning(bool enabled) {
    bool addedNow = false;
    if (enabled && !m_trayIconAdded) {
        if (!addTrayIcon())
            return m_keepRunning;
        addedNow = true;
    }
    const auto written = services().registry->setDword(platform::RegistryHive::CurrentUser, kSettingsKey,
                                                       kKeepRunningValue, enabled ? 1 : 0);
    if (written != platform::RegistryResult::Success) {
        // Takes back only an icon that this call added.
        if (!m_keepRunning && addedNow)
            removeTrayIcon();
        return m_keepRunning;
    }
    if (!enabled) {
        // A hidden window is shown before the icon goes, otherwise nothing would be left on screen
        // to open it with.
        if (nativeHandle() && !nativeHandle()->isVisible())
            showAndActivate();
        removeTrayIcon();
    }
    m_keepRunning = enabled;
    return m_keepRunning;
}

// Turning on returns whether the key is registered, which fails if Windows refuses it. Turning off
// returns true, even when nothing was registered. Repeated calls do not register twice.
bool HostWindow::setVazezShortcutEnabled(bool enabled) {
    if (enabled) {
        if (!m_hotKeyRegistered)
            m_hotKeyRegistered = services().hotKeys->registerHotKey(nativeHandle(), kVazezHotKeyId);
        return m_hotKeyRegistered;
    }
    if (m_hotKeyRegistered) {
        services().hotKeys->unregisterHotKey(nativeHandle(), kVazezHotKeyId);
        m_hotKeyRegistered = false;
    }
    return true;
}

bool HostWindow::addTrayIcon() {
    if (!services().tray->add(nativeHandle(), kTrayIconMessage, kTrayTip))
        return false;
    m_trayIconAdded = true;
    // handleTrayIconMessage reads the version 4 message layout, so an icon that cannot use it is
    // removed and counts as not added.
    if (!services().tray->setVersion(4)) {
        services().tray->remove();
        m_trayIconAdded = false;
        return false;
    }
    return true;
}

void HostWindow::removeTrayIcon() {
    if (!m_trayIconAdded)
        return;
    services().tray->remove();
    m_trayIconAdded = false;
}

void HostWindow::showAndActivate() {
    showAndBringForward();
}

// Answers at once or hands the result over to the desktop system, which then owns it and answers
// later. The argument pointer is null when the app sent no boolean.
void HostWindow::handleBackgroundCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (m_closing) {
        result->error(kWindowUnavailable, kHostClosing);
        return;
    }
    const QString& method = call.method;
    const bool* flag = call.arguments.get<bool>();
    if (method == QLatin1String("getEnabled")) {
        result->success(EncodableValue(m_keepRunning));
    } else if (method == QLatin1String("setEnabled")) {
        if (!flag)
            result->error(kInvalidArguments, QStringLiteral("Expected a boolean."));
        else
            result->success(EncodableValue(setKeepRunning(*flag)));
    } else if (method == QLatin1String("setLaunchAtLogin")) {
        if (!flag)
            result->error(kInvalidArguments, QStringLiteral("Expected a boolean."));
        else if (m_desktopSystem)
            m_desktopSystem->submit(method, *flag, std::move(result));
    } else if (method == QLatin1String("getLaunchAtLogin") || method == QLatin1String("getUpdateStatus") ||
               method == QLatin1String("checkForUpdates")) {
        // These requests need no argument; a missing one counts as false.
        if (m_desktopSystem)
            m_desktopSystem->submit(method, flag && *flag, std::move(result));
    } else if (method == QLatin1String("openLoginSettings")) {
        // The shell follows the ShellExecute convention, where values above 32 mean success.
        if (services().shell && services().shell->open(kStartupSettings, nativeHandle()) > 32)
            result->success();
        else
            result->error(QStringLiteral("settings_unavailable"),
                          services().shell ? services().shell->startupSettingsFailure()
                                           : QStringLiteral("Could not open the startup settings."));
    } else {
        result->notImplemented();
    }
}

void HostWindow::handleWindowCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (m_closing) {
        result->error(kWindowUnavailable, kStudioClosing);
        return;
    }
    const QString& method = call.method;
    const bool* flag = call.arguments.get<bool>();
    platform::DesktopShell* shell = services().shell;
    if (method == QLatin1String("setVazezShortcutEnabled")) {
        if (!flag)
            result->error(kInvalidArguments, QStringLiteral("Expected a shortcut enabled flag."));
        else
            result->success(EncodableValue(setVazezShortcutEnabled(*flag)));
    } else if (method == QLatin1String("activate")) {
        showAndActivate();
        result->success();
    } else if (method == QLatin1String("startCapture")) {
        std::int64_t code = 2;
        if (shell) {
            // Read before the clipping tool starts, so that whatever it copies shows up as a
            // changed number in captureStatus.
            g_captureClipboardSequence = shell->clipboardSequenceNumber();
            code = shell->open(kScreenClip, nullptr);
        }
        if (code > 32)
            result->success();
        else
            result->error(QStringLiteral("launch_failed"),
                          shell ? shell->clippingFailure(code)
                                : QStringLiteral("Screen clipping could not start."));
    } else if (method == QLatin1String("captureStatus")) {
        QString status = QStringLiteral("waiting");
        // Both conditions are needed: text copied since the start changes the number but holds no
        // bitmap, and an old bitmap leaves the number as it was.
        if (shell && shell->clipboardSequenceNumber() != g_captureClipboardSequence &&
            shell->clipboardHasBitmap())
            status = QStringLiteral("captured");
        else if (shell && shell->clippingToolInForeground())
            status = QStringLiteral("selecting");
        result->success(EncodableValue(status));
    } else if (method == QLatin1String("setCaptureHidden") && flag) {
        // The flag is part of this branch's condition, so a call without a boolean is answered as
        // not implemented.
        if (*flag) {
            if (nativeHandle())
                nativeHandle()->showMinimized();
        } else {
            showAndActivate();
        }
        result->success();
    } else {
        result->notImplemented();
    }
}

void HostWindow::handleDeepLinksCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method != QLatin1String("ready")) {
        result->notImplemented();
        return;
    }
    // From here handleCopyData delivers links directly. This holds even if setting the property
    // below fails.
    m_appTakesLinks = true;
    if (services().properties->set(kDeepLinkReadyProperty, 1))
        result->success();
    else
        result->error(QStringLiteral("registration_failed"),
                      QStringLiteral("Could not prepare Windows link handling."));
    // The app listens now, so the links kept for it follow its answer, in the order they came.
    for (const QByteArray& link : std::exchange(m_heldLinks, {}))
        deliverLink(link);
}

void HostWindow::deliverLink(const QByteArray& link) {
    if (!m_viewController)
        return;
    // Rebuilds the message as the other process sent it, so held and direct links reach the engine
    // the same way. The size includes the closing zero, and the data points into link, which must
    // outlive the call.
    const engine::CopyData data{kLinkCopyDataId, static_cast<std::uint32_t>(link.size()), link.constData()};
    (void)m_viewController->handleTopLevelWindowMessage(kWmCopyData, 0, reinterpret_cast<LParam>(&data));
}

void HostWindow::queuePresentationCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (m_closing || m_closingPresentations) {
        result->error(kWindowUnavailable, kStudioClosing);
        return;
    }
    m_presentationCalls.push_back(
        std::make_unique<QueuedPresentationCall>(QueuedPresentationCall{call, std::move(result)}));
    // Without the message this call would stay in the queue unanswered, so it is taken off the
    // end, where it was just added, and refused.
    if (!postMessage(kPresentationCallMessage)) {
        std::unique_ptr<QueuedPresentationCall> queued = std::move(m_presentationCalls.back());
        m_presentationCalls.pop_back();
        queued->result->error(kWindowUnavailable,
                              QStringLiteral("The presentation request could not be queued."));
    }
}

void HostWindow::processPresentationCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (m_closing) {
        result->error(kWindowUnavailable, kStudioClosing);
        return;
    }
    if (call.method == QLatin1String("closeAll")) {
        closeAllPresentationWindows();
        result->success();
        return;
    }
    if (call.method != QLatin1String("open")) {
        result->notImplemented();
        return;
    }
    if (m_closingPresentations) {
        result->error(kWindowUnavailable, QStringLiteral("Presentation windows are closing."));
        return;
    }
    const auto* arguments = call.arguments.get<EncodableMap>();
    const auto kind = findStringArgument(arguments, QStringLiteral("kind"));
    const auto token = findStringArgument(arguments, QStringLiteral("token"));
    const auto title = findStringArgument(arguments, QStringLiteral("title"));
    const auto audience = findStringArgument(arguments, QStringLiteral("audienceToken"));
    // Tells a missing audience from an unusable one: without the key the request is valid, but a
    // key that gives no string makes it invalid.
    const bool hasAudienceKey = arguments && arguments->count(QStringLiteral("audienceToken")) > 0;
    const std::optional<QString> windowText = title ? presentationWindowTitle(*title) : std::nullopt;
    const bool valid = kind && isPresentationKind(*kind) && token && isPresentationToken(*token) &&
                       windowText && (!hasAudienceKey || audience) &&
                       (!audience || audience->isEmpty() || isPresentationToken(*audience));
    if (!valid) {
        result->error(QStringLiteral("invalid_arguments"), QStringLiteral("Invalid presentation request."));
        return;
    }

    // Drops entries whose native window is gone, for example closed by the user, so that their key
    // opens a new window and is not matched to a dead one.
    std::erase_if(m_presentationWindows,
                  [](const auto& entry) { return entry.second->nativeHandle() == nullptr; });
    // One window per kind and token: kind "a" with token "b" gives the key "a:b".
    const QByteArray key = (*kind + QLatin1Char(':') + *token).toUtf8();
    const QString audienceText = audience.value_or(QString());
    if (auto it = m_presentationWindows.find(key); it != m_presentationWindows.end()) {
        // The same audience keeps the open window and only renames it. Another audience closes it,
        // and a new window takes its place; a missing audience compares as empty.
        if (it->second->audienceToken() == audienceText) {
            it->second->retitle(*windowText);
            result->success();
            return;
        }
        m_presentationWindows.erase(it);
    }
    auto window = std::make_unique<PresentationWindow>(services(), m_project, *kind, *token, audienceText);
    // If creation fails, the window is freed on return and does not enter the map.
    if (!window->createNativeWindow(*windowText, QPoint(40, 40), QSize(1280, 720), true)) {
        result->error(QStringLiteral("open_failed"),
                      QStringLiteral("The presentation engine could not start."));
        return;
    }
    window->retitle(*windowText);
    m_presentationWindows.emplace(key, std::move(window));
    result->success();
}

void HostWindow::closeAllPresentationWindows() {
    // Closing a window may lead back here, so the flag stops a nested run. It also makes new
    // presentation calls fail while the windows go.
    if (m_closingPresentations)
        return;
    m_closingPresentations = true;
    // The map is emptied before the windows are destroyed, so code run by their teardown does not
    // meet a map that is being walked.
    auto windows = std::exchange(m_presentationWindows, {});
    for (auto& [key, window] : windows)
        window.reset();
    m_closingPresentations = false;
}

} // namespace dadav::host
