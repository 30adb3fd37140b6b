// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace dadav {

class ProviderContainer;

// The suspended-account screen: the member may still write to the staff or sign out. Keys:
// "banned_message_button", "banned_sign_out_button".
class BannedScreen final : public QWidget {
    Q_OBJECT

public:
    explicit BannedScreen(ProviderContainer& container, QWidget* parent = nullptr);

Q_SIGNALS:
    // The staff conversation's path ("/messages/<id>"), to go to in place of this screen; the router
    // connects it.
    void openConversation(const QString& path);

private:
    void messageStaff();
    void signOut();

    ProviderContainer& m_container;
};

} // namespace dadav
