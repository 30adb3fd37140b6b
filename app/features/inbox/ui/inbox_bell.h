// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QToolButton>

namespace dadav {

class ProviderContainer;

// The bell in app bars that opens the inbox. For now a stand-in: the bell without a count; a click
// emits opened(). Key: "inboxBell".
class InboxBell final : public QToolButton {
    Q_OBJECT
public:
    explicit InboxBell(ProviderContainer& container, QWidget* parent = nullptr);

Q_SIGNALS:
    void opened();
};

} // namespace dadav
