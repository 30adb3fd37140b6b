// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/invite_editor.h"

#include "core/api/api_exception.h"
#include "core/platform/haptics.h"

#include <QPointer>

namespace dadav {

// Holds the input of one member's invite form and carries out the invite. Each setter stores its
// value and emits changed(), after which the screen reads state() again. invite() checks the
// input, marks the editor busy, waits for the repository and then writes the link and status, or
// passes a failure to `notify`.
InviteEditor::InviteEditor(QString memberId, Services services, QObject* parent)
    : QObject(parent)
    , m_member(std::move(memberId))
    , m_services(std::move(services)) {}

void InviteEditor::setSendByEmail(bool on) {
    m_state.sendByEmail = on;
    m_state.status.reset();
    Q_EMIT changed();
}

void InviteEditor::setEmail(const QString& text) {
    m_state.email = text;
    Q_EMIT changed();
}

void InviteEditor::setNote(const QString& text) {
    m_state.note = text;
    Q_EMIT changed();
}

// Counts the trimmed note, the same text invite() sends, so blanks around it don't use up the
// limit: "  hi " counts 2.
int InviteEditor::noteLength() const {
    return int(m_state.note.trimmed().size());
}

QString InviteEditor::inviteLabel() const {
    return m_state.sendByEmail ? QStringLiteral("Send email invite") : QStringLiteral("Generate invite link");
}

// Without a currentMember function no result is accepted.
bool InviteEditor::ownsResult() const {
    return m_services.currentMember && m_services.currentMember() == m_member;
}

QCoro::Task<void> InviteEditor::invite() {
    if (!canInvite())
        co_return;
    std::optional<QString> email;
    if (m_state.sendByEmail)
        email = normalizeInviteEmail(m_state.email);
    if (email && !isValidInviteEmail(*email)) {
        if (m_services.notify)
            m_services.notify(kInviteEmailInvalid);
        co_return;
    }
    const QString trimmed = m_state.note.trimmed();
    const std::optional<QString> note = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    // Set before the wait, so a second press ends at canInvite().
    m_state.busy = true;
    m_state.status.reset();
    Q_EMIT changed();

    // The editor may be destroyed during the wait; after it, no member may be touched until `self`
    // is checked. The repository is held by its own pointer for the same reason.
    const QPointer<InviteEditor> self(this);
    const std::shared_ptr<InviteRepository> repository = m_services.repository;
    std::optional<InviteCreateResult> result;
    QString failure;
    try {
        result = co_await repository->createInviteResult(email, m_member, note);
    } catch (const ApiException& error) {
        failure = error.message();
    } catch (const std::exception&) {
        failure = kInviteUnconfirmed;
    }
    if (!self)
        co_return;
    if (ownsResult()) {
        if (result) {
            if (m_services.haptics)
                m_services.haptics->mediumImpact();
            m_state.link = result->url;
            if (!email)
                m_state.status.reset();
            else
                m_state.status = result->warning ? kInviteEmailUnconfirmed : kInviteEmailRequested;
        } else if (m_services.notify) {
            m_services.notify(failure);
        }
    }
    // Cleared even when the result was dropped, or the button would stay blocked.
    m_state.busy = false;
    Q_EMIT changed();
}

} // namespace dadav
