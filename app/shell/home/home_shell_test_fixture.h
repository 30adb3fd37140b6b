// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The home shell's test equipment: a window's container with the shell's inputs under the test's
// hand (member, profile row, connection, outbox, counts), a small router, the window's host channels
// and a fake host for the hot key.

#include "core/async/future.h"
#include "core/backend/auth_session.h"
#include "core/router/router.h"
#include "core/state/provider_container.h"
#include "engine/binary_messenger.h"
#include "features/messages/messages_records.h"
#include "features/profile/profile_records.h"
#include "shell/home/home_shell_controller.h"
#include "testing/fake_connectivity.h"
#include "testing/manual_clock.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace dadav::test {

inline const QString kMember = QStringLiteral("m1");

// Tests derive from their gtest base and from this.
class HomeShellWorld {
public:
    HomeShellWorld();
    ~HomeShellWorld();
    HomeShellWorld(const HomeShellWorld&) = delete;
    HomeShellWorld& operator=(const HomeShellWorld&) = delete;

    HomeShellController& makeController(HomeShellController::Services services = {});
    // A host that records every registration and answers `hostRegisters` (held until answered while
    // `holdRegistrations`).
    [[nodiscard]] HomeShellController::Services fakeHost();
    void answerRegistration(std::size_t index, bool registered);

    void signIn(AuthUser user);
    void signOut();
    void setRow(std::optional<Me> row);
    void setOnline(bool online);
    // Writes waiting in the outbox; a negative count makes the outbox unreadable.
    void queued(int count);
    void raise(const StateProvider<int>& counter);
    // Runs the event loop until the posted work of this turn and the next few is done.
    static void settle();

    std::shared_ptr<FakeConnectivity> connectivity = std::make_shared<FakeConnectivity>();
    ManualClock clock;
    // The window's host channels; nothing answers on them unless a test puts a host there.
    engine::MessengerLink hostLink;
    std::vector<Conversation> conversations;
    InboxCounts inbox;
    int conversationLoads = 0;
    int inboxLoads = 0;
    int syncRuns = 0;

    bool hostRegisters = false;
    bool holdRegistrations = false;
    std::vector<std::optional<QString>> registrations; // the member of each, none for a clearing
    std::deque<Completer<bool>> heldRegistrations;
    VazezShortcutHandler handler;

    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<Router> router;
    std::unique_ptr<HomeShellController> controller;
};

} // namespace dadav::test
