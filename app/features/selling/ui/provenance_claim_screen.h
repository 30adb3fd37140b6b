// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace dadav {

class ProviderContainer;
class ProvenanceClaimController;

// "/p/:token": what a hand-off link hands over and the claim, in one centred column over the
// ambient glow; a visitor who is not signed in is sent to sign-in and brought back.
// Key: "ProvenanceClaimScreen".
class ProvenanceClaimScreen final : public QWidget {
    Q_OBJECT
public:
    ProvenanceClaimScreen(ProviderContainer& container, QString token, QWidget* parent = nullptr);
    ~ProvenanceClaimScreen() override;

    [[nodiscard]] ProvenanceClaimController& controller() const { return *m_controller; }

private:
    void render();

    ProviderContainer& m_container;
    std::unique_ptr<ProvenanceClaimController> m_controller;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_content;
};

} // namespace dadav
