// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class EbayConnectionPanelController;
class EbaySetupPanelController;
class ProviderContainer;
struct EbayConnectionState;

// The "eBay account" section of the settings (key "ebayConnectionPanel"): the connection's state,
// connect and disconnect, and below a connected account the selling setup (key
// "ebaySellingSetupPanel").
class EbayConnectionPanel final : public QWidget {
    Q_OBJECT
public:
    explicit EbayConnectionPanel(ProviderContainer& container, QWidget* parent = nullptr);
    ~EbayConnectionPanel() override;

private:
    void render();
    void renderState(const EbayConnectionState& state);
    void renderSetup();
    QCoro::Task<void> connectAccount();
    QCoro::Task<void> disconnectAccount();
    QCoro::Task<void> runSetup();

    ProviderContainer& m_container;
    EbayConnectionPanelController* m_controller;
    QWidget* m_top = nullptr;
    QVBoxLayout* m_topColumn = nullptr;
    // The setup form outlives refreshes of the state: made on the first connected state.
    QWidget* m_setup = nullptr;
    EbaySetupPanelController* m_setupController = nullptr;
    QLineEdit* m_fields[4] = {};
    QComboBox* m_country = nullptr;
    QPushButton* m_setupButton = nullptr;
    QLabel* m_readyBadge = nullptr;
    QWidget* m_optIn = nullptr;
    QLabel* m_noItem = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_summary = nullptr;
};

} // namespace dadav
