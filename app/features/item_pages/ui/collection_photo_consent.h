// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"
#include "shared/modal_overlay.h"

#include <QCoroTask>

class QCheckBox;
class QLabel;
class QPushButton;

namespace dadav {

class CollectionPhotoConsentController;
class GlassPanel;
class ProviderContainer;
class ToggleSwitch;

// The dialog that grants or withdraws the public catalogue permission of one item's cover. A tap
// outside does not close it, and nothing closes it while a save or reload runs. It renders the
// controller's view; the controller does the work. Key: "collectionPhotoConsent".
class CollectionPhotoConsentDialog final : public ModalOverlay {
    Q_OBJECT
public:
    static constexpr int kBodyWidth = 480;
    static CollectionPhotoConsentDialog* open(QWidget* context, ProviderContainer& container, Knife item);
    [[nodiscard]] CollectionPhotoConsentController& controller() const { return *m_controller; }

protected:
    void placePanel() override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CollectionPhotoConsentDialog(QWidget& window, ProviderContainer& container, Knife item);
    void render();

    CollectionPhotoConsentController* m_controller = nullptr;
    GlassPanel* m_card = nullptr;
    QWidget* m_body = nullptr;
    ToggleSwitch* m_switch = nullptr;
    QLabel* m_notEligible = nullptr;
    QWidget* m_rightsRow = nullptr;
    QCheckBox* m_rights = nullptr;
    QLabel* m_pending = nullptr;
    QLabel* m_checking = nullptr;
    QLabel* m_outboxFailed = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_notOwner = nullptr;
    QLabel* m_offline = nullptr;
    QLabel* m_noBaseline = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_notice = nullptr;
    QPushButton* m_loadLatest = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_save = nullptr;
};

// Opens the dialog over the window of `context`; completes when it closes.
QCoro::Task<void> showCollectionPhotoConsent(QWidget* context, ProviderContainer& container, Knife item);

} // namespace dadav
