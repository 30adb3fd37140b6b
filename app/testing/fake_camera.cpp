// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/fake_camera.h"

#include <QDir>
#include <QFile>

namespace dadav::test {

// Plays a camera whose awaited calls pass through one gate, step(), which records the event and
// then succeeds, fails or waits for the test. A session holds only its name; the files, the
// preview and the open count live in the facility, which must outlive it. A held call waits under
// its step until proceed() or fail() completes it.
class FakeCameraSession final : public CameraSession {
public:
    FakeCameraSession(FakeCameraFacility& facility, QString name)
        : m_facility(facility)
        , m_name(std::move(name)) {}

    QCoro::Task<void> initialize() override {
        co_await m_facility.step(FakeCameraFacility::Step::Initialize,
                                 QStringLiteral("initialize ") + m_name);
    }

    void setPreviewOutput(QObject* output) override { m_facility.m_preview = output; }

    QCoro::Task<QString> takePicture(QString folder) override {
        // Removed files still count, so the picture after a failed first one is picture-2.jpg.
        const QString path =
            QDir(folder).filePath(QStringLiteral("picture-%1.jpg").arg(m_facility.m_files.size() + 1));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(m_facility.m_pictureBytes) != m_facility.m_pictureBytes.size())
            throw CameraFacilityError("the fake could not write its picture");
        file.close();
        m_facility.m_files.append(path);
        try {
            co_await m_facility.step(FakeCameraFacility::Step::Picture, QStringLiteral("picture ") + m_name);
        } catch (...) {
            // A failed picture leaves no file, as the platform promises.
            QFile::remove(path);
            throw;
        }
        co_return path;
    }

    QCoro::Task<void> release() override {
        co_await m_facility.step(FakeCameraFacility::Step::Release, QStringLiteral("release ") + m_name);
        // Reached only when the step succeeds; a failed release leaves the session counted as
        // open.
        --m_facility.m_openSessions;
    }

private:
    FakeCameraFacility& m_facility;
    QString m_name;
};

FakeCameraFacility::FakeCameraFacility(QStringList names)
    : m_names(std::move(names)) {}

QCoro::Task<QStringList> FakeCameraFacility::cameraNames() {
    co_await step(Step::List, QStringLiteral("list"));
    // The copy keeps m_names whole, since co_return of the member itself could move from it.
    co_return QStringList(m_names);
}

QCoro::Task<std::unique_ptr<CameraSession>> FakeCameraFacility::open(QString name) {
    co_await step(Step::Open, QStringLiteral("open ") + name);
    ++m_openSessions;
    co_return std::make_unique<FakeCameraSession>(*this, name);
}

QCoro::Task<void> FakeCameraFacility::step(Step step, QString event) {
    m_events.append(event);
    bool ok = !m_failing[step];
    // For a held call the test's answer replaces the failing flag, so proceed() succeeds even when
    // setFailing() is on.
    if (m_holding[step]) {
        const SharedFuture<bool> answer = m_waiting[step].hold();
        ok = co_await answer;
    }
    if (!ok)
        throw CameraFacilityError("the fake camera failed: " + event.toStdString());
}

bool FakeCameraFacility::proceed(Step step) {
    return m_waiting[step].complete(true);
}

bool FakeCameraFacility::fail(Step step) {
    return m_waiting[step].complete(false);
}

int FakeCameraFacility::held(Step step) const {
    const auto it = m_waiting.find(step);
    return it == m_waiting.end() ? 0 : it->second.size();
}

} // namespace dadav::test
