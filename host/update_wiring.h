// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/services.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

class QWidget;

// The update framework's configuration, its callbacks and the hand-over between its thread and
// the main window: a small state machine under one lock, with a generation so that late answers to
// an older question are ignored. One per process; the framework calls back on its own thread.
namespace dadav::host {

// The feed's site and the signatures' public key, build settings of the program.
struct UpdateConfig {
    QString site;
    QString publicKey;
};
[[nodiscard]] UpdateConfig builtInUpdateConfig();

[[nodiscard]] bool isUsableFeedUrl(const QString& address);
[[nodiscard]] bool isUsableUpdateConfig(const UpdateConfig& config);
// The feed, or the rehearsal's feed for a rehearsal id; nothing when the selection is not usable.
[[nodiscard]] std::optional<QString> selectAppcastUrl(const UpdateConfig& config,
                                                      const std::optional<QString>& rehearsalId);
[[nodiscard]] QString updateRegistryPath(const std::optional<QString>& rehearsalId);

enum class UpdateState { Idle = 0, Asking = 1, MayClose = 2, Closing = 3, Stopped = 4 };

// What the wiring reaches besides the framework. The waits are fixed for the program; tests
// shorten them.
struct UpdateServices {
    platform::Registry* registry = nullptr;
    platform::DebugOutput* debug = nullptr;
    platform::ProcessInfo* process = nullptr;
    platform::InstanceFinder* finder = nullptr;
    std::chrono::milliseconds answerWait = std::chrono::seconds(120);
    std::chrono::milliseconds shutdownSendWait = std::chrono::seconds(5);
};

void configureUpdates(QWidget* window, bool packaged, const UpdateServices& services,
                      const UpdateConfig& config = builtInUpdateConfig());
void shutdownUpdates();
[[nodiscard]] bool updatesActive();
void checkForUpdatesWithUi();
[[nodiscard]] bool isUpdateShutdownAsked(std::uint64_t generation);
[[nodiscard]] bool isUpdateClosing(std::uint64_t generation);
[[nodiscard]] bool answerUpdateShutdown(std::uint64_t generation, bool allow);
void markUpdatesStopped();

// The framework's callbacks, on its thread.
int canShutdownCallback();
void shutdownRequestCallback();
void updateClosedCallback();

// For tests: the hand-over's state and generation.
[[nodiscard]] UpdateState updateState();
[[nodiscard]] std::uint64_t updateGeneration();

// The main window's view of the process's hand-over.
class ProcessUpdates final : public platform::Updates {
public:
    [[nodiscard]] bool active() override { return updatesActive(); }
    void checkForUpdatesWithUi() override { host::checkForUpdatesWithUi(); }
    [[nodiscard]] bool isShutdownAsked(std::uint64_t generation) override {
        return isUpdateShutdownAsked(generation);
    }
    [[nodiscard]] bool isClosing(std::uint64_t generation) override { return isUpdateClosing(generation); }
    [[nodiscard]] bool answerShutdown(std::uint64_t generation, bool allow) override {
        return answerUpdateShutdown(generation, allow);
    }
    void markStopped() override { markUpdatesStopped(); }
};

} // namespace dadav::host
