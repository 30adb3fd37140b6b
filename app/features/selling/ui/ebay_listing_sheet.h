// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"

#include <QCoroTask>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace dadav {

class EbayListingController;
class ProviderContainer;
struct EbayConnectionState;

// The sheet that turns an item into an eBay listing: a draft first, then a separately confirmed
// publish. It never changes the item.
class EbayListingSheet final : public QWidget {
    Q_OBJECT
public:
    // Opens the sheet (key "ebayListingSheet") and completes when it closes.
    static QCoro::Task<void> show(QWidget* context, ProviderContainer& container, Knife item);

    EbayListingSheet(ProviderContainer& container, Knife item, QWidget* parent = nullptr);
    ~EbayListingSheet() override;

    [[nodiscard]] EbayListingController& controller() { return *m_controller; }
    [[nodiscard]] QSize sizeHint() const override;

private:
    void renderConnection();
    void renderBody();
    void buildBody();
    QCoro::Task<void> draft();
    QCoro::Task<void> confirmPublish();
    QCoro::Task<void> connectAccount();
    QCoro::Task<void> openLive();
    void openSettings();

    ProviderContainer& m_container;
    EbayListingController* m_controller;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_failure = nullptr;
    QScrollArea* m_bodyScroll = nullptr;
    QWidget* m_body = nullptr;
    QLineEdit* m_price = nullptr;
    QLabel* m_priceLabel = nullptr;
    QLabel* m_priceHelp = nullptr;
    QPushButton* m_retryCurrency = nullptr;
    QLineEdit* m_weight = nullptr;
    QWidget* m_weightRow = nullptr;
    QComboBox* m_type = nullptr;
    QWidget* m_typeRow = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QLabel* m_notesCount = nullptr;
    QComboBox* m_terms[4] = {};
    QWidget* m_setupWarning = nullptr;
    QWidget* m_actions = nullptr;
    QVBoxLayout* m_actionsColumn = nullptr;
    QLabel* m_error = nullptr;
    bool m_setupComplete = false;
    int m_wantedHeight = 0; // the window's share the sheet asks for; none outside a window
    std::vector<std::vector<QString>> m_termIds;
};

} // namespace dadav
