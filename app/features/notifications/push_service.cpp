// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/notifications/push_service.h"

#include "core/prefs/preferences.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace dadav {

// Answers as a device without push: enabling and the offer both give false, and the setup, badge
// and vault steps finish at once. What does have an effect is the stored mark that the offer was
// made, and the generation that dispose() raises.
PushService::PushService(std::shared_ptr<Preferences> preferences)
    : m_preferences(std::move(preferences)) {}

QCoro::Task<bool> PushService::enable() {
    m_pendingEnable = false;
    co_return false;
}

QCoro::Task<bool> PushService::shouldOfferEnablePrompt() {
    try {
        // A key that was never stored counts as false, so a fresh install passes both checks and
        // reaches ready().
        if (m_preferences->getBool(kPromptAskedKey).value_or(false))
            co_return false;
        if (m_preferences->getBool(kEnabledKey).value_or(false))
            co_return false;
        co_await ready();
    } catch (...) {
        co_return false;
    }
    // Without a push client on this edition there is nothing to offer.
    co_return false;
}

void PushService::markEnablePromptShown() {
    m_preferences->setBool(kPromptAskedKey, true);
}

QCoro::Task<void> PushService::start() {
    co_return;
}

QCoro::Task<void> PushService::finishSetup() {
    co_return;
}

QCoro::Task<void> PushService::setBadgeCount(int) {
    co_return;
}

QCoro::Task<void> PushService::vaultOpened() {
    co_return;
}

void PushService::dispose() {
    // Each call adds one, so disposing twice goes from 0 to 2.
    ++m_generation;
    m_pendingEnable = false;
}

QCoro::Task<void> PushService::ready() {
    co_return;
}

QCoro::Task<void> handleBackgroundPushMessage(Json) {
    co_return;
}

} // namespace dadav
