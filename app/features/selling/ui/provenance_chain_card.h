// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace dadav {

class ProviderContainer;
class ProvenanceChainController;

// "OWNERSHIP RECORD" on the item detail page: the record's events with the trust of each, and for
// the owner the hand-off link, copy, share and cancel. Starts afresh (a new controller) whenever the
// signed-in member changes. Key: "provenanceChainCard".
class ProvenanceChainCard final : public QWidget {
    Q_OBJECT
public:
    ProvenanceChainCard(ProviderContainer& container, Knife item, QWidget* parent = nullptr);
    ~ProvenanceChainCard() override;

    [[nodiscard]] ProvenanceChainController* controller() const { return m_controller.get(); }

private:
    void restart();
    void render();

    ProviderContainer& m_container;
    Knife m_item;
    std::unique_ptr<ProvenanceChainController> m_controller;
    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_content;
};

} // namespace dadav
