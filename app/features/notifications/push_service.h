// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/platform/push_offer.h" // pushEnableFailureMessage, which `enable()` answering false shows

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace dadav {

class Preferences;

// The app's push-notification service. This desktop edition receives no push messages, so every
// request is answered as a device without push; the interface stays so that callers (the root view,
// the home shell, the vault screen) need no change when a delivery channel arrives.
class PushService final {
public:
    // App-wide preference keys, not per member.
    static inline const QString kPromptAskedKey = QStringLiteral("push_prompt_asked");
    // Never written on this edition.
    static inline const QString kEnabledKey = QStringLiteral("push_enabled");

    using TapHandler = std::function<void(const QString& target)>;

    explicit PushService(std::shared_ptr<Preferences> preferences);

    // Where a tapped notification leads (a route or an address). Set by each root view; never called
    // on this edition.
    void setTapHandler(TapHandler handler) { m_tapHandler = std::move(handler); }

    // Turns push on for this device; answers whether it did (never, here).
    [[nodiscard]] QCoro::Task<bool> enable();
    // Whether the vault may offer to turn push on: never after the offer was made or push was
    // enabled, and never on this edition; any failure answers false too.
    [[nodiscard]] QCoro::Task<bool> shouldOfferEnablePrompt();
    // Remembers that the offer was made, so that it is made at most once.
    void markEnablePromptShown();

    // The steps the root view, the home shell and the vault screen call; they have nothing to do
    // without push and complete at once.
    [[nodiscard]] QCoro::Task<void> start();
    [[nodiscard]] QCoro::Task<void> finishSetup();
    [[nodiscard]] QCoro::Task<void> setBadgeCount(int count);
    [[nodiscard]] QCoro::Task<void> vaultOpened();

    // Increases the generation, so that work begun before it knows it is stale, and drops a pending
    // enable request.
    void dispose();
    [[nodiscard]] int generation() const { return m_generation; }

private:
    // Waits until the platform's push client is ready; there is none here.
    [[nodiscard]] QCoro::Task<void> ready();

    std::shared_ptr<Preferences> m_preferences;
    TapHandler m_tapHandler;
    int m_generation = 0;
    bool m_pendingEnable = false;
};

// What runs for a push message that arrives while the app is in the background: nothing here.
[[nodiscard]] QCoro::Task<void> handleBackgroundPushMessage(Json message);

} // namespace dadav
