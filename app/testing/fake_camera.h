// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"
#include "core/platform/camera_facility.h"
#include "testing/held_answers.h"

#include <QByteArray>
#include <QPointer>

#include <map>
#include <memory>

namespace dadav::test {

// A camera facility the test drives: the cameras it lists, the picture bytes it writes, and at
// each step an answer, a failure or a hold until the test lets it go. Everything the app asked is
// kept in `events()` ("list", "open Front", "initialize Front", "picture Front", "release Front"),
// in the order the steps began.
class FakeCameraFacility final : public CameraFacility {
public:
    enum class Step { List, Open, Initialize, Picture, Release };

    explicit FakeCameraFacility(QStringList names = {QStringLiteral("Integrated Camera")});

    QCoro::Task<QStringList> cameraNames() override;
    QCoro::Task<std::unique_ptr<CameraSession>> open(QString name) override;

    void setNames(QStringList names) { m_names = std::move(names); }
    // The bytes the next pictures hold.
    void setPictureBytes(QByteArray bytes) { m_pictureBytes = std::move(bytes); }
    // Later calls of `step` fail. A picture is written to its file first and removed on a failure.
    void setFailing(Step step, bool failing) { m_failing[step] = failing; }
    // Later calls of `step` wait until `proceed(step)` or `fail(step)`.
    void setHolding(Step step, bool holding) { m_holding[step] = holding; }
    // Lets the oldest held call of `step` go on (or fail); false when none waits.
    bool proceed(Step step);
    bool fail(Step step);
    [[nodiscard]] int held(Step step) const;

    [[nodiscard]] const QStringList& events() const { return m_events; }
    // Sessions opened and not released yet.
    [[nodiscard]] int openSessions() const { return m_openSessions; }
    // The preview output the newest session shows in.
    [[nodiscard]] QObject* previewOutput() const { return m_preview; }
    // The paths of every picture file written so far.
    [[nodiscard]] const QStringList& pictureFiles() const { return m_files; }

private:
    friend class FakeCameraSession;

    QCoro::Task<void> step(Step step, QString event);

    QStringList m_names;
    QByteArray m_pictureBytes;
    std::map<Step, bool> m_failing;
    std::map<Step, bool> m_holding;
    std::map<Step, HeldAnswers<bool>> m_waiting;
    QStringList m_events;
    QStringList m_files;
    int m_openSessions = 0;
    QPointer<QObject> m_preview;
};

} // namespace dadav::test
