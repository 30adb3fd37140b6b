// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"

#include <QCoroTask>

#include <memory>

namespace dadav {

class Preferences;
class ProfileRepository;

// The device's copy of the choice, one key for every member, so the vault can show or hide its
// total before the profile row has loaded.
inline const QString kShowPortfolioValueKey = QStringLiteral("show_portfolio_value");

// Whether the portfolio total shows: the device's stored choice at once, then the profile row's
// value whenever a row is read (the device copy follows it).
class ShowPortfolioValueNotifier final : public Notifier<bool> {
public:
    bool build(Ref& ref) override;

    // The member's change: shown at once, stored on the device and on the profile; a refused write
    // puts the flag and the device copy back and passes the failure on.
    [[nodiscard]] QCoro::Task<void> set(bool show);
    // A value read from the server.
    void adoptServerValue(bool show);

private:
    std::shared_ptr<ProfileRepository> m_repository;
    std::shared_ptr<Preferences> m_preferences;
};

extern const NotifierProvider<ShowPortfolioValueNotifier> showPortfolioValueProvider;

} // namespace dadav
