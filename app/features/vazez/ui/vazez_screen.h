// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/page_arguments.h"
#include "features/vazez/vazez_check_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace dadav {

class DesktopDropZone;
class NeuralOrb;
class ProviderContainer;
class VazezResultCard;

// The review dialog: the JPEG scaled to fit and what will be sent; true to send.
QCoro::Task<bool> reviewVazezScreenshot(QWidget* context, QByteArray jpeg);
// "Confirm the item": the trimmed brand and model (at least 2 characters), none when cancelled.
QCoro::Task<std::optional<QString>> askVazezName(QWidget* context, QString initial);

// The price check ("/market/vazez"): capture, screenshot, link or name, the checks' panels and the
// result card. It renders its controller's state and forwards input; a replaced page of its route
// hands it the new values. Keys: "vazezScreen", "vazezHistory", "vazezBalance", "vazezCapture",
// "vazezOpenScreenshot", "vazezQuery", "vazezCheck", "vazezWatchPanel", "vazezWatch",
// "vazezResolving", "vazezPreview", "vazezBusy", "vazezErrorPanel", "vazezErrorMessage",
// "vazezErrorNote", "vazezValueThis", "vazezCorrectName", "vazezNewScreenshot", "vazezDropZone",
// "vazezResultCard".
class VazezScreen final : public QWidget, public ReceivesPageArguments {
    Q_OBJECT
public:
    struct Navigation {
        std::function<void(QString location, QVariant extra)> push;
        // Opens an outside web address; the card's links.
        std::function<void(QString address)> openWeb;
        // Whether this screen's page is the router's current one (true without a router).
        std::function<bool()> isCurrent;
    };

    VazezScreen(ProviderContainer* container, VazezCheckController::Services services,
                VazezScreenValues values, Navigation navigation, QWidget* parent = nullptr);

    [[nodiscard]] VazezCheckController& controller() const { return *m_controller; }
    void receivePageArguments(const QVariantMap& arguments) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void renderBalance();
    void renderError();
    // Brings a panel that just appeared (the error, the result) into view, after its layout.
    void reveal(QWidget* panel);
    QWidget* buildBody();

    ProviderContainer* m_container = nullptr;
    Navigation m_navigation;
    VazezCheckController* m_controller = nullptr;
    bool m_started = false;

    QLabel* m_balance = nullptr;
    QPushButton* m_capture = nullptr;
    QPushButton* m_openScreenshot = nullptr;
    QLineEdit* m_query = nullptr;
    QPushButton* m_check = nullptr;
    QWidget* m_watchPanel = nullptr;
    QWidget* m_resolving = nullptr;
    QWidget* m_preview = nullptr;
    QLabel* m_previewCaption = nullptr;
    QLabel* m_previewImage = nullptr;
    QWidget* m_busy = nullptr;
    QLabel* m_busyText = nullptr;
    QLabel* m_busyTitle = nullptr;
    QWidget* m_errorPanel = nullptr;
    QVBoxLayout* m_errorColumn = nullptr;
    QPointer<QWidget> m_errorContent;
    QWidget* m_resultHost = nullptr;
    QVBoxLayout* m_resultColumn = nullptr;
    QPointer<VazezResultCard> m_card;
    DesktopDropZone* m_dropZone = nullptr;
    QScrollArea* m_scroll = nullptr;
    std::optional<QByteArray> m_shownFrame;
};

} // namespace dadav
