// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"

#include <QObject>

#include <optional>

class QWidget;

namespace dadav {

// Whether the screen that holds `anchor` is on view, as the show and hide events that reach
// `anchor` tell. The router keeps a page alive behind the one in front and a branch behind another,
// so work a screen does for the member's eyes (a poll, a countdown) waits while it is out of sight.
// A widget that hides itself (an empty panel, a banner between runs) anchors on its parent, which
// hears its screen come and go whatever the widget's own state. In sight until an event says
// otherwise, so that a widget drawn without a window still works. Parented to `anchor`.
class InSight final : public QObject {
    Q_OBJECT

public:
    explicit InSight(QWidget& anchor);
    ~InSight() override;

    [[nodiscard]] bool inSight() const { return m_inSight; }
    // Ready while in sight, else once the screen is back; also once this watch is gone, so that an
    // awaiting owner resumes and finds itself gone.
    [[nodiscard]] SharedFuture<void> whenInSight();

Q_SIGNALS:
    void changed(bool inSight);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_anchor;
    bool m_inSight = true;
    std::optional<Completer<void>> m_back;
};

} // namespace dadav
