// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/serial_queue.h"
#include "core/platform/camera_facility.h"
#include "core/platform/desktop_edition.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

// One camera the open session can switch to: its name, as value and as shown.
struct DesktopCameraChoice {
    QString id;
    QString label;
    friend bool operator==(const DesktopCameraChoice&, const DesktopCameraChoice&) = default;
};

// Which controller holds the camera. The app has one (`app()`), so that two controllers (a dialog
// over a screen with its own panel) never open the camera at once; tests give each case its own.
class DesktopCameraOwnerSlot final {
public:
    [[nodiscard]] static DesktopCameraOwnerSlot& app();

    [[nodiscard]] std::optional<quint64> holder() const { return m_holder; }
    void take(quint64 owner) { m_holder = owner; }
    void releaseIf(quint64 owner) {
        if (m_holder == owner)
            m_holder.reset();
    }

private:
    std::optional<quint64> m_holder;
};

namespace camera_text {
inline const QString kBusy =
    QStringLiteral("Another camera session is closing or in use. Stop it, then try again.");
inline const QString kUnavailable = QStringLiteral(
    "Camera unavailable. Check camera permission and close other camera apps, then try again. You can "
    "still type a code or choose a photo file.");
inline const QString kCloseFailed = QStringLiteral(
    "The camera did not close cleanly. Quit DADAV before using the camera again. Typed codes and photo "
    "files still work.");
inline const QString kCaptureFailed = onDesktop(
    {.windows =
         u"Could not capture that image. Try again or choose a photo file. If Windows could not remove its "
         u"capture, delete the latest PhotoCapture image from Pictures.",
     .linuxDesktop = u"Could not capture that image. Try again or choose a photo file."});
inline const QString kPhotoTooLarge = QStringLiteral("The camera photo must be smaller than 8 MB.");
} // namespace camera_text

// Opens one camera at a time and runs every request to it (open, close, picture) one after
// another. Every start and stop raises the session, so that a late result of an older request
// changes nothing. Listeners hear `changed` after every change of its state, until it is disposed.
// Made shared (`create`): a request that is under way keeps the controller alive until it ends.
class DesktopCameraController final : public QObject,
                                      public std::enable_shared_from_this<DesktopCameraController> {
    Q_OBJECT

public:
    struct Options {
        Clock* clock = nullptr;                   // the system clock when none
        DesktopCameraOwnerSlot* owners = nullptr; // the app's slot when none
        QString pictureFolder;                    // desktopCameraPictureFolder() when empty
    };

    static constexpr std::chrono::seconds kOpenLimit{30};

    [[nodiscard]] static std::shared_ptr<DesktopCameraController>
    create(std::shared_ptr<CameraFacility> facility, Options options);
    ~DesktopCameraController() override;

    // Opens `camera` (or the first one); completes when the attempt has ended: `isReady` or
    // `error` tell how.
    [[nodiscard]] QCoro::Task<void> start(std::optional<QString> camera);
    // Closes the camera; completes once the close has run.
    [[nodiscard]] QCoro::Task<void> stop();
    // A photo that passed the photo checks, or none (then `error` says why, unless superseded).
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> capture();
    // Shows the live picture in `output` (the UI's video widget); false when no camera is open.
    bool connectPreview(QObject* output);
    // Marks it disposed, stops the camera and lets its listeners go.
    void dispose();

    [[nodiscard]] bool isStarting() const { return m_starting; }
    [[nodiscard]] bool isReady() const { return m_ready; }
    [[nodiscard]] bool isCapturing() const { return m_capturing; }
    [[nodiscard]] bool isDisposed() const { return m_disposed; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] int session() const { return m_session; }
    // The cameras the open session listed; empty before they are listed.
    [[nodiscard]] std::vector<DesktopCameraChoice> choices() const;

Q_SIGNALS:
    void changed();

private:
    struct Native {
        std::unique_ptr<CameraSession> controller;
        std::vector<DesktopCameraChoice> choices;
    };

    DesktopCameraController(std::shared_ptr<CameraFacility> facility, Options options);

    void notify();
    QCoro::Task<void> openNative(std::shared_ptr<Native> native, std::optional<QString> camera);
    QCoro::Task<void> closeNative(std::shared_ptr<Native> native);
    QCoro::Task<QByteArray> takePicture(std::shared_ptr<Native> native);

    std::shared_ptr<CameraFacility> m_facility;
    Clock& m_clock;
    DesktopCameraOwnerSlot& m_owners;
    QString m_pictureFolder;
    const quint64 m_owner;
    std::shared_ptr<Native> m_native;
    SerialQueue<int> m_queue;
    bool m_starting = false;
    bool m_ready = false;
    bool m_capturing = false;
    bool m_disposed = false;
    int m_session = 0;
    std::optional<QString> m_error;
};

// Makes a controller of the window's camera, for panels and dialogs that need their own.
using DesktopCameraControllerFactory = std::function<std::shared_ptr<DesktopCameraController>()>;

} // namespace dadav
