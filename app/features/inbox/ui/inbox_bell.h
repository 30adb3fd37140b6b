// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider_container.h"

#include <QToolButton>

class QLabel;

namespace dadav {

// The bell's badge text: none at 0 (or less), the count up to 99, "99+" from 100.
[[nodiscard]] QString inboxBellBadgeText(int count);

// The bell in app bars that opens the inbox: it follows inboxCountsProvider (the previous counts
// while they reload, 0 without any) and shows the four counters' sum on a cyan badge. A click plays
// the selection click and goes to "/inbox". The counts are followed from the window's first frame
// on (firstFrameDrawnProvider). Keys: "inboxBell", its badge "inboxBellBadge".
class InboxBell final : public QToolButton {
    Q_OBJECT
public:
    explicit InboxBell(ProviderContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] int count() const { return m_count; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void placeBadge();

    ProviderContainer& m_container;
    QLabel* m_badge = nullptr;
    int m_count = 0;
};

} // namespace dadav
