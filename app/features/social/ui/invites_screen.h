// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class ElidedLine;
class InviteEditor;
class ProviderContainer;
class ToggleSwitch;

// "/profile/gifts": the signed-in member's invite editor, made again for each account so that no
// field, link or status carries over. Keys: "invitesSignedOut", "invitesSendByEmail", "invitesEmail",
// "invitesNote", "invitesNoteCounter", "invitesNoteError", "invitesStatus", "invitesLink",
// "invitesCopyLink", "invitesInvite".
class InvitesScreen final : public QWidget {
    Q_OBJECT
public:
    explicit InvitesScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~InvitesScreen() override;

    // The editor shown now; none while signed out.
    [[nodiscard]] InviteEditor* editor() const { return m_editor; }

private:
    void showMember(const std::optional<QString>& member);
    void buildEditor(const QString& member, QVBoxLayout& column, QWidget* page);
    void render();
    void copyLink();

    ProviderContainer& m_container;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_body;
    QPointer<InviteEditor> m_editor;
    std::optional<QString> m_member;
    bool m_firstShown = false;

    ToggleSwitch* m_sendByEmail = nullptr;
    QWidget* m_emailRow = nullptr;
    QLineEdit* m_email = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QLabel* m_counter = nullptr;
    QLabel* m_noteError = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_linkBox = nullptr;
    ElidedLine* m_link = nullptr;
    QPushButton* m_invite = nullptr;
};

} // namespace dadav
