// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider_listener.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class LoansRepository;
class ProviderContainer;

// Follows the signed-in member for one loan screen: `show` receives the member's loans client (kept
// alive while this lives), or none when signed out; again whenever the member changes, so that a
// different account starts the screen's body afresh.
class LoansAccount final : public QObject {
    Q_OBJECT
public:
    using Show = std::function<void(std::shared_ptr<LoansRepository>)>;
    LoansAccount(ProviderContainer& container, Show show, QObject* parent);

private:
    void follow(const std::optional<QString>& member);

    ProviderContainer& m_container;
    Show m_show;
    std::optional<QString> m_member;
    bool m_started = false;
    ProviderListener m_repository;
};

} // namespace dadav
