// SPDX-License-Identifier: GPL-3.0-or-later
// The cameras of Qt Multimedia, a module of their own (data/dadav_camera.so): Qt Multimedia and its
// sound libraries are mapped only when the member first uses a camera.
#include "core/async/future.h"
#include "core/platform/camera_facility.h"
#include "core/platform/deferred_module.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QDir>
#include <QFile>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QUuid>

namespace dadav {

namespace {

// Lists the platform's video inputs, opens one by its description and runs it as a session. A new
// session picks the format with the most pixels and joins camera and image capture; after that the
// caller initializes it, may set a preview and take pictures, and releases it at the end. Qt
// reports starts and pictures through signals, which a Completer turns into futures the coroutines
// can await, with failures thrown as CameraFacilityError.
QCameraFormat highestResolution(const QCameraDevice& device) {
    QCameraFormat best;
    qint64 bestPixels = -1;
    for (const QCameraFormat& format : device.videoFormats()) {
        const qint64 pixels = qint64(format.resolution().width()) * format.resolution().height();
        // The strict comparison keeps the earlier of two equal formats: 1920 × 1080 gives
        // 2,073,600 pixels, and a second format of that size does not replace the first. A device
        // that lists no formats leaves `best` null.
        if (pixels > bestPixels) {
            best = format;
            bestPixels = pixels;
        }
    }
    return best;
}

class MultimediaCameraSession final : public CameraSession {
public:
    explicit MultimediaCameraSession(const QCameraDevice& device)
        : m_camera(device) {
        const QCameraFormat format = highestResolution(device);
        // With a null format the camera keeps the one it would use by itself.
        if (!format.isNull())
            m_camera.setCameraFormat(format);
        m_session.setCamera(&m_camera);
        m_session.setImageCapture(&m_capture);
    }

    // Ends when the camera is active and throws if it reports an error first. The signals are
    // connected before start(), so one that is emitted during the call is not missed.
    QCoro::Task<void> initialize() override {
        Completer<void> started;
        QObject::connect(&m_camera, &QCamera::activeChanged, &m_camera, [started](bool active) mutable {
            if (active)
                started.complete();
        });
        QObject::connect(&m_camera, &QCamera::errorOccurred, &m_camera,
                         [started](QCamera::Error, const QString& text) mutable {
                             started.fail(std::make_exception_ptr(CameraFacilityError(text.toStdString())));
                         });
        m_camera.start();
        if (m_camera.isActive())
            started.complete();
        const SharedFuture<void> done = started.future();
        co_await done;
        // Drops both lambdas, whose context object is the camera itself, so that an error later in
        // the session no longer reaches this completer.
        QObject::disconnect(&m_camera, nullptr, &m_camera, nullptr);
    }

    void setPreviewOutput(QObject* output) override { m_session.setVideoOutput(output); }

    // Each picture gets a fresh UUID in its name, so pictures in the same folder do not overwrite
    // each other. The result is the file name that the capture reports, not the one asked for.
    QCoro::Task<QString> takePicture(QString folder) override {
        const QString path = QDir(folder).filePath(
            QStringLiteral("capture-%1.jpg").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        Completer<QString> saved;
        // Bounds the life of the two connections: the lambdas refer to `id` in this coroutine's
        // frame, and destroying `context` on return or throw disconnects them.
        auto context = std::make_unique<QObject>();
        int id = -1;
        QObject::connect(&m_capture, &QImageCapture::imageSaved, context.get(),
                         [saved, &id](int savedId, const QString& fileName) mutable {
                             if (savedId == id)
                                 saved.complete(fileName);
                         });
        // An error with the id -1 names no particular capture; it ends this wait as well.
        QObject::connect(&m_capture, &QImageCapture::errorOccurred, context.get(),
                         [saved, &id](int failedId, QImageCapture::Error, const QString& text) mutable {
                             if (failedId == id || failedId == -1)
                                 saved.fail(std::make_exception_ptr(CameraFacilityError(text.toStdString())));
                         });
        id = m_capture.captureToFile(path);
        if (id == -1)
            saved.fail(std::make_exception_ptr(CameraFacilityError(m_capture.errorString().toStdString())));
        try {
            const SharedFuture<QString> done = saved.future();
            const QString written = co_await done;
            co_return written;
        } catch (...) {
            // Whatever the backend wrote before it failed goes too.
            QFile::remove(path);
            throw;
        }
    }

    // Takes the preview off, stops the camera and only then detaches it from the session. A camera
    // that is still active afterwards makes the close fail, so that the caller does not take it
    // for free.
    QCoro::Task<void> release() override {
        m_session.setVideoOutput(nullptr);
        m_camera.stop();
        m_session.setCamera(nullptr);
        if (m_camera.isActive())
            throw CameraFacilityError("The camera is still active");
        co_return;
    }

private:
    // Members are destroyed in reverse order: the session goes first, while the camera and the
    // capture it points to still exist.
    QCamera m_camera;
    QImageCapture m_capture;
    QMediaCaptureSession m_session;
};

class MultimediaCameras final : public CameraFacility {
public:
    QCoro::Task<QStringList> cameraNames() override {
        QStringList names;
        for (const QCameraDevice& device : QMediaDevices::videoInputs())
            names.append(device.description());
        co_return names;
    }

    // Asks for the devices anew, so a camera unplugged since the listing ends in the exception. If
    // two devices share a description, the first one is opened.
    QCoro::Task<std::unique_ptr<CameraSession>> open(QString name) override {
        for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
            if (device.description() == name)
                co_return std::make_unique<MultimediaCameraSession>(device);
        }
        throw CameraFacilityError("No camera of that name");
    }
};

} // namespace

} // namespace dadav

// What desktop/camera/multimedia_camera.h's facility does, done here.
DADAV_MODULE_ENTRY dadav::CameraFacility* dadavMultimediaCameras() {
    // Made at the first call and kept until the process ends; the caller gets a plain pointer that
    // it must not delete.
    static dadav::MultimediaCameras cameras;
    return &cameras;
}
