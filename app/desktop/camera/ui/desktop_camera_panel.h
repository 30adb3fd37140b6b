// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/desktop_edition.h"
#include "desktop/barcode/desktop_barcode.h"
#include "desktop/camera/desktop_camera_controller.h"

#include <QByteArray>
#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace dadav {

// Reads at most one code from photo bytes: none when there is none; throws when the image cannot
// be read. The panel's default is the desktop barcode reader.
using DesktopCameraCodeReader = std::function<QCoro::Task<std::optional<DesktopBarcode>>(QByteArray)>;

namespace camera_text {
inline const QString kNotice = onDesktop(
    {.windows =
         u"Windows briefly saves each capture in Pictures, then DADAV removes it. If DADAV quits or crashes "
         u"first, delete the latest PhotoCapture image there. Scanning happens only when you click Scan now.",
     .linuxDesktop =
         u"DADAV briefly saves each capture in a folder only you can read, then removes it. Scanning "
         u"happens only when you click Scan now."});
inline const QString kNoCode =
    QStringLiteral("No readable code. Move closer, improve the light, then Scan now again.");
inline const QString kImageUnreadable =
    QStringLiteral("This image could not be read. Try another photo or type a code.");
} // namespace camera_text

// The live camera with buttons to start and stop it, scan a code or take a photo. It may start the
// camera and take pictures only while active. It stops the camera when the app is hidden or
// suspended, when it turns inactive while the camera is open, and when the panel goes away.
class DesktopCameraPanel final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // The controller to use; when none, the panel makes its own with `makeController` and
        // disposes it when it goes, where it only stops a given one.
        std::shared_ptr<DesktopCameraController> controller;
        DesktopCameraControllerFactory makeController;
        // "Scan now" is offered when given; gets the code read from the photo (by `readCode`, or
        // the desktop barcode reader when none is given).
        std::function<void(const DesktopBarcode&)> onCode;
        DesktopCameraCodeReader readCode;
        // "Take photo" is offered when given; gets the photo the member confirmed.
        std::function<void(const QByteArray&)> onPhoto;
        // The confirming button of the photo review.
        QString confirmLabel;
        bool active = true;
    };

    static constexpr int kPreviewMaxHeight = 360;

    explicit DesktopCameraPanel(Options options, QWidget* parent = nullptr);
    ~DesktopCameraPanel() override;

    void setActive(bool active);
    [[nodiscard]] bool isActive() const { return m_options.active; }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] DesktopCameraController& camera() const { return *m_camera; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class CaptureFor { Scan, Photo };

    void render();
    void applicationStateChanged(Qt::ApplicationState state);
    void chooseCamera(int index);
    QCoro::Task<void> switchCamera(QString camera);
    QCoro::Task<void> captureFor(CaptureFor purpose);
    void stopCamera();

    Options m_options;
    std::shared_ptr<DesktopCameraController> m_camera;
    bool m_ownsCamera = false;
    bool m_busy = false;
    std::optional<QString> m_message;
    std::optional<QString> m_selectedCamera;
    bool m_previewConnected = false;

    QStackedWidget* m_preview = nullptr;
    QWidget* m_placeholder = nullptr;
    QWidget* m_video = nullptr;
    QLabel* m_messageLine = nullptr;
    QComboBox* m_chooser = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_scan = nullptr;
    QPushButton* m_photo = nullptr;
    QProgressBar* m_progress = nullptr;
};

} // namespace dadav
