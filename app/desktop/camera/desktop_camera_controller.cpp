// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/camera/desktop_camera_controller.h"

#include "core/async/detached.h"
#include "core/async/timeout.h"
#include "core/errors/errors.h"
#include "desktop/camera/camera_photo.h"

#include <atomic>

namespace dadav {

namespace {

// The one queue of a controller: every camera request joins it.
constexpr int kCameraQueue = 0;

quint64 nextOwnerToken() {
    static std::atomic<quint64> next{1};
    return next++;
}

} // namespace

DesktopCameraOwnerSlot& DesktopCameraOwnerSlot::app() {
    static DesktopCameraOwnerSlot slot;
    return slot;
}

std::shared_ptr<DesktopCameraController>
DesktopCameraController::create(std::shared_ptr<CameraFacility> facility, Options options) {
    return std::shared_ptr<DesktopCameraController>(
        new DesktopCameraController(std::move(facility), std::move(options)));
}

DesktopCameraController::DesktopCameraController(std::shared_ptr<CameraFacility> facility, Options options)
    : m_facility(std::move(facility))
    , m_clock(options.clock ? *options.clock : Clock::system())
    , m_owners(options.owners ? *options.owners : DesktopCameraOwnerSlot::app())
    , m_pictureFolder(options.pictureFolder)
    , m_owner(nextOwnerToken()) {}

DesktopCameraController::~DesktopCameraController() = default;

void DesktopCameraController::notify() {
    if (!m_disposed)
        Q_EMIT changed();
}

std::vector<DesktopCameraChoice> DesktopCameraController::choices() const {
    return m_native ? m_native->choices : std::vector<DesktopCameraChoice>{};
}

QCoro::Task<void> DesktopCameraController::start(std::optional<QString> camera) {
    const auto self = shared_from_this();
    if (m_disposed || m_ready || m_starting)
        co_return;
    if (m_owners.holder()) {
        m_error = camera_text::kBusy;
        notify();
        co_return;
    }
    m_owners.take(m_owner);
    const int session = ++m_session;
    auto native = std::make_shared<Native>();
    m_native = native;
    m_starting = true;
    m_error.reset();
    notify();

    bool failed = false;
    try {
        QCoro::Task<void> opening =
            m_queue.run(kCameraQueue, [self, native, camera] { return self->openNative(native, camera); });
        co_await withTimeout(m_clock, std::move(opening), Clock::Duration(kOpenLimit));
    } catch (...) {
        failed = true;
    }
    if (m_disposed || m_session != session)
        co_return; // stopped, or disposed, meanwhile: that stop closes what the opening left
    if (!failed) {
        m_starting = false;
        m_ready = true;
        notify();
        co_return;
    }
    m_error = camera_text::kUnavailable;
    co_await stop();
}

QCoro::Task<void> DesktopCameraController::openNative(std::shared_ptr<Native> native,
                                                      std::optional<QString> camera) {
    const QStringList names = co_await m_facility->cameraNames();
    for (const QString& name : names)
        native->choices.push_back({name, name});
    if (names.isEmpty())
        throw CameraFacilityError("No camera");
    const QString chosen = camera && names.contains(*camera) ? *camera : names.first();
    native->controller = co_await m_facility->open(chosen);
    co_await native->controller->initialize();
}

QCoro::Task<void> DesktopCameraController::stop() {
    const auto self = shared_from_this();
    ++m_session;
    m_starting = false;
    m_ready = false;
    notify();
    const std::shared_ptr<Native> native = std::exchange(m_native, nullptr);
    if (!native)
        co_return;
    try {
        QCoro::Task<void> closing =
            m_queue.run(kCameraQueue, [self, native] { return self->closeNative(native); });
        co_await std::move(closing);
        m_owners.releaseIf(m_owner);
    } catch (...) {
        // The owner stays taken: a camera that did not close is not opened again in this run.
        m_error = camera_text::kCloseFailed;
        notify();
    }
}

QCoro::Task<void> DesktopCameraController::closeNative(std::shared_ptr<Native> native) {
    if (!native->controller)
        co_return;
    native->controller->setPreviewOutput(nullptr);
    co_await native->controller->release();
    native->controller.reset();
}

QCoro::Task<std::optional<QByteArray>> DesktopCameraController::capture() {
    const auto self = shared_from_this();
    if (!m_ready || m_capturing || m_disposed)
        co_return std::nullopt;
    const int session = m_session;
    m_capturing = true;
    notify();
    try {
        const std::shared_ptr<Native> native = m_native;
        QCoro::Task<QByteArray> taking =
            m_queue.run(kCameraQueue, [self, native] { return self->takePicture(native); });
        QByteArray bytes = co_await std::move(taking);
        if (!m_disposed && m_session == session) {
            if (bytes.isEmpty() || bytes.size() > kDesktopCameraMaxBytes)
                throw FormatError(camera_text::kPhotoTooLarge);
            co_await validateDesktopCameraPhotoInBackground(bytes);
        }
        if (!m_disposed && m_session == session) {
            m_capturing = false;
            notify();
            co_return bytes;
        }
        m_capturing = false;
        notify();
        co_return std::nullopt;
    } catch (...) {
    }
    if (!m_disposed && m_session == session)
        m_error = camera_text::kCaptureFailed;
    m_capturing = false;
    notify();
    co_return std::nullopt;
}

QCoro::Task<QByteArray> DesktopCameraController::takePicture(std::shared_ptr<Native> native) {
    if (!native || !native->controller)
        throw CameraFacilityError("The camera is closed");
    const QString folder = m_pictureFolder.isEmpty() ? desktopCameraPictureFolder() : m_pictureFolder;
    if (folder.isEmpty())
        throw CameraFacilityError("No private folder for the camera's picture");
    const QString path = co_await native->controller->takePicture(folder);
    co_return readAndDeleteCameraFile(path);
}

bool DesktopCameraController::connectPreview(QObject* output) {
    if (!m_ready || !m_native || !m_native->controller)
        return false;
    m_native->controller->setPreviewOutput(output);
    return true;
}

void DesktopCameraController::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    disconnect(this, &DesktopCameraController::changed, nullptr, nullptr);
    runDetached(stop(), QStringLiteral("camera"));
}

} // namespace dadav
