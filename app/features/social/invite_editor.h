// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/social/invite_repository.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class Haptics;

inline const QString kInviteNoteShorten =
    QStringLiteral("The personal note is too long. Shorten it to continue.");
inline const QString kInviteEmailInvalid = QStringLiteral("Enter a valid recipient email.");
inline const QString kInviteEmailRequested =
    QStringLiteral("Email invite requested. You can also share the link.");
inline const QString kInviteEmailUnconfirmed =
    QStringLiteral("Invite created. Email could not be confirmed; share the link directly.");

struct InviteEditorState {
    bool sendByEmail = false;
    QString email;
    QString note;
    bool busy = false;
    std::optional<QString> status;
    std::optional<QString> link;
};

// One member's invite editor: the fields, the invite in flight and what it answered. Made for one
// member and dropped with the account, so nothing carries over to the next member.
class InviteEditor final : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<InviteRepository> repository;
        // The member signed in now, read after the call to drop a result meant for another.
        std::function<std::optional<QString>()> currentMember;
        std::shared_ptr<Haptics> haptics;
        // A refusal or failure, as a snack bar over the editor's screen.
        std::function<void(const QString&)> notify;
    };

    InviteEditor(QString memberId, Services services, QObject* parent = nullptr);

    [[nodiscard]] const InviteEditorState& state() const { return m_state; }
    [[nodiscard]] const QString& memberId() const { return m_member; }

    void setSendByEmail(bool on);
    void setEmail(const QString& text);
    void setNote(const QString& text);

    [[nodiscard]] int noteLength() const;
    [[nodiscard]] bool noteTooLong() const { return noteLength() > kInviteNoteMaxLength; }
    [[nodiscard]] bool canInvite() const { return !m_state.busy && !noteTooLong(); }
    [[nodiscard]] QString inviteLabel() const;

    // The invite button: checks the e-mail, creates the invite and shows what it answered.
    [[nodiscard]] QCoro::Task<void> invite();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] bool ownsResult() const;

    QString m_member;
    Services m_services;
    InviteEditorState m_state;
};

} // namespace dadav
