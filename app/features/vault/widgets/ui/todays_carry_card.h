// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/vault/vault_collection.h"

#include <QStringList>
#include <QWidget>

#include <functional>

namespace dadav {

class ProviderContainer;

// What the vault screen hands today's carry card.
struct TodaysCarryInputs {
    std::vector<KnifeRef> scoped;
    QStringList latestCategories; // of the latest carry; empty without one
    std::function<void(const QStringList& categories)> onPick;
    std::function<void(const QStringList& categories)> onSpin;
};

// Today's carry on the vault screen. For now a stand-in that shows nothing (no height).
// Key: "todaysCarryCard".
class TodaysCarryCard final : public QWidget {
    Q_OBJECT
public:
    explicit TodaysCarryCard(ProviderContainer& container, QWidget* parent = nullptr);
    void setInputs(TodaysCarryInputs inputs) { m_inputs = std::move(inputs); }

private:
    TodaysCarryInputs m_inputs;
};

} // namespace dadav
