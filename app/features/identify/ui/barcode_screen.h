// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/camera/ui/desktop_camera_panel.h"
#include "features/identify/barcode_controller.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace dadav {

// One product code turned into an item draft for free: scanned with the desktop camera or typed.
// Keys: "barcodeScreen", "barcodeClose", "barcodeStatus", "barcodeError", "barcodeIdentifyInstead",
// "barcodeCode", "barcodeLookUp"; the camera panel's own keys ("cameraStart", "cameraScan", ...).
class BarcodeScreen final : public QWidget {
    Q_OBJECT
public:
    // `services.stopCamera` is filled with this screen's camera.
    BarcodeScreen(BarcodeController::Services services, std::optional<QString> wishlistId,
                  DesktopCameraControllerFactory makeController, std::function<void()> close,
                  DesktopCameraCodeReader readCode = {}, QWidget* parent = nullptr);

    [[nodiscard]] BarcodeController& controller() const { return *m_controller; }
    [[nodiscard]] DesktopCameraPanel& cameraPanel() const { return *m_panel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void submitTyped();

    std::shared_ptr<DesktopCameraController> m_camera;
    BarcodeController* m_controller = nullptr;
    std::function<void()> m_close;
    DesktopCameraPanel* m_panel = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_identifyInstead = nullptr;
    QLineEdit* m_code = nullptr;
    QPushButton* m_lookUp = nullptr;
    bool m_focused = false;
};

} // namespace dadav
