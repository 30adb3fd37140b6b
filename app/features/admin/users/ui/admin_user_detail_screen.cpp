// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/users/ui/admin_user_detail_screen.h"

#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_access.h"
#include "features/admin/admin_providers.h"
#include "features/admin/admin_repository.h"
#include "features/admin/ui/admin_dialog.h"
#include "features/admin/ui/admin_frame.h"
#include "features/admin/users/admin_user_detail.h"
#include "features/admin/users/ui/admin_users_screen.h"
#include "shared/ambient_glow.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace dadav {

namespace {

// Shows one member's account to staff and turns the buttons on the page into server calls.
// buildContent() creates AdminUserDetail with the callbacks it needs and listens to the member and
// credit providers; a change in any of the three runs render(), which rebuilds the whole column
// from their current values. A click enters askAndAct(), which either calls act() on the detail at
// once or first lets runDialog() collect an answer. The send callback then reaches send(), which
// picks the repository call by action name. render() and askAndAct() rely on m_detail, so
// buildContent() has to come first.
QPushButton* actionButton(const QString& text, const QString& key, QColor colour, bool busy,
                          QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setAccessibleName(text);
    b->setEnabled(!busy);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; padding: 12px 16px; }")
                         .arg(colour.name()));
    theme::setVariant(*b, QStringLiteral("outlined"));
    return b;
}

// Names that begin with an underscore are local markers, each with its own repository call, and
// never reach the server as an action. Any other name is passed on as it is: "ban" becomes
// userAction(id, "ban"), and extra is then ignored. A new underscore action needs a branch here as
// well as in runDialog(), or its marker would be sent as an action name.
QCoro::Task<void> send(std::shared_ptr<AdminRepository> repo, QString id, QString action, Json extra) {
    if (action == u"_comp")
        co_await repo->userComp(id, std::move(extra));
    else if (action == u"_email")
        co_await repo->userEmail(id, toQString(extra.value("email", std::string())));
    else if (action == u"_message")
        co_await repo->userMessage(id, std::move(extra));
    else
        co_await repo->userAction(id, action);
}

QCoro::Task<bool> supportOpen(std::shared_ptr<AdminRepository> repo, QString id) {
    // What counts is whether a status came back at all; its content is not looked at.
    co_return (co_await repo->supportStatus(std::move(id))).has_value();
}

QCoro::Task<std::vector<AdminKnife>> knivesOf(std::shared_ptr<AdminRepository> repo, QString id) {
    co_return co_await repo->userKnives(std::move(id));
}

// The typed text lives in a shared string that runDialog() also holds, so it can be read after the
// dialog has closed without touching the field. It is updated at every change of the text, which
// means the buttons do not have to carry it.
AdminFormBuilder emailForm(std::shared_ptr<QString> typed) {
    return adminDialogForm({.title = QStringLiteral("Change Email"),
                            .body = [typed](QWidget* parent) -> QWidget* {
                                auto* field = new QLineEdit(parent);
                                field->setObjectName(QStringLiteral("adminEmailField"));
                                field->setAccessibleName(QStringLiteral("New e-mail address"));
                                field->setPlaceholderText(QStringLiteral("member@example.com"));
                                QObject::connect(field, &QLineEdit::textChanged, field,
                                                 [typed](const QString& t) { *typed = t; });
                                return field;
                            },
                            .buttons = {{QStringLiteral("Cancel"), QStringLiteral("adminEmailCancel"), false},
                                        {QStringLiteral("Update"), QStringLiteral("adminEmailUpdate"), true,
                                         DialogButton::Kind::Filled}}});
}

// Filled in by messageForm() while the user edits and read by runDialog() after the answer. The
// defaults match an untouched form: two empty texts and an unticked box.
struct MessageFields {
    QString subject;
    QString body;
    bool emailToo = false;
};

AdminFormBuilder messageForm(std::shared_ptr<MessageFields> fields) {
    return adminDialogForm(
        {.title = QStringLiteral("Send Message"),
         .body = [fields](QWidget* parent) -> QWidget* {
             auto* box = new QWidget(parent);
             auto* column = new QVBoxLayout(box);
             column->setContentsMargins(0, 0, 0, 0);
             auto* subject = new QLineEdit(box);
             subject->setObjectName(QStringLiteral("adminMessageSubject"));
             subject->setPlaceholderText(QStringLiteral("Subject (optional)"));
             subject->setAccessibleName(QStringLiteral("Subject"));
             auto* body = new QPlainTextEdit(box);
             body->setObjectName(QStringLiteral("adminMessageBody"));
             body->setPlaceholderText(QStringLiteral("Message body"));
             body->setAccessibleName(QStringLiteral("Message body"));
             // Room for five lines of the current font plus 16 pixels; with a line spacing of 18
             // that is 5 * 18 + 16 = 106.
             body->setFixedHeight(QFontMetrics(body->font()).lineSpacing() * 5 + 16);
             auto* email = new QCheckBox(QStringLiteral("Also send by email"), box);
             email->setObjectName(QStringLiteral("adminMessageEmailToo"));
             QObject::connect(subject, &QLineEdit::textChanged, box,
                              [fields](const QString& t) { fields->subject = t; });
             // Unlike the signal of QLineEdit, this textChanged carries no text, so the body is
             // read back from the editor.
             QObject::connect(body, &QPlainTextEdit::textChanged, box,
                              [fields, body] { fields->body = body->toPlainText(); });
             QObject::connect(email, &QCheckBox::toggled, box, [fields](bool on) { fields->emailToo = on; });
             column->addWidget(subject);
             column->addWidget(body);
             column->addWidget(email);
             return box;
         },
         .buttons = {{QStringLiteral("Cancel"), QStringLiteral("adminMessageCancel"), false},
                     {QStringLiteral("Send"), QStringLiteral("adminMessageSend"), true,
                      DialogButton::Kind::Filled}}});
}

// The credits form keeps itself open for a text that is no integer, so it has its own buttons.
AdminFormBuilder compForm() {
    return adminDialogForm(
        {.title = QStringLiteral("Comp / Credits"), .body = [](QWidget* parent) -> QWidget* {
             auto* box = new QWidget(parent);
             auto* column = new QVBoxLayout(box);
             column->setContentsMargins(0, 0, 0, 0);
             auto* kind = new QComboBox(box);
             kind->setObjectName(QStringLiteral("adminCompAction"));
             kind->setAccessibleName(QStringLiteral("Adjustment"));
             // The second argument is the item's data, which the Apply handler passes to
             // adminCompBody(); the label can be reworded without changing what is sent.
             kind->addItem(QStringLiteral("Grant Credits"), QStringLiteral("grant_credits"));
             kind->addItem(QStringLiteral("Deduct Credits"), QStringLiteral("deduct_credits"));
             kind->addItem(QStringLiteral("Set Credits"), QStringLiteral("set_credits"));
             auto* credits = new QLineEdit(box);
             credits->setObjectName(QStringLiteral("adminCompCredits"));
             credits->setPlaceholderText(QStringLiteral("Credits"));
             credits->setAccessibleName(QStringLiteral("Credits"));
             // This is a hint for on-screen keyboards and rejects nothing, so letters can still be
             // typed or pasted; the text is judged when Apply is pressed.
             credits->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
             auto* row = new QHBoxLayout;
             row->addStretch(1);
             auto* cancel = new QPushButton(QStringLiteral("Cancel"), box);
             cancel->setObjectName(QStringLiteral("adminCompCancel"));
             theme::setVariant(*cancel, QStringLiteral("text"));
             auto* apply = new QPushButton(QStringLiteral("Apply"), box);
             apply->setObjectName(QStringLiteral("adminCompApply"));
             QObject::connect(cancel, &QPushButton::clicked, box, [box] {
                 if (ModalOverlay* d = ModalOverlay::of(box))
                     d->dismiss();
             });
             QObject::connect(apply, &QPushButton::clicked, box, [box, kind, credits] {
                 const std::optional<Json> body =
                     adminCompBody(kind->currentData().toString(), credits->text());
                 // Without a body the form stays as it is, with the text still there to be
                 // corrected.
                 if (!body)
                     return;
                 // The form finishes with the request body as JSON text in a QString. runDialog()
                 // recognises an applied form by that type, so the two places have to change
                 // together.
                 if (ModalOverlay* d = ModalOverlay::of(box))
                     d->finish(QString::fromUtf8(dumpJson(*body)));
             });
             row->addWidget(cancel);
             row->addWidget(apply);
             column->addWidget(kind);
             column->addWidget(credits);
             column->addLayout(row);
             return box;
         }});
}

// Opens the form that belongs to the action and passes the result to act(). The screen and the
// detail may both be destroyed while a dialog is open, so each branch tests the two QPointers
// after its co_await and before it touches them. An action without a branch here does nothing.
QCoro::Task<void> runDialog(QPointer<AdminUserDetailScreen> screen, ProviderContainer* c,
                            QPointer<AdminUserDetail> detail, QString action, QString name) {
    if (action == u"delete") {
        const ModalResult r = co_await showNativeAdminDialog(
            adminDeleteForm(QStringLiteral("Delete ") + name + u'?'), screen, *c);
        if (screen && detail && adminConfirmed(r))
            detail->act(action);
    } else if (action == u"_email") {
        auto typed = std::make_shared<QString>();
        const ModalResult r = co_await showNativeAdminDialog(emailForm(typed), screen, *c);
        if (screen && detail && adminConfirmed(r) && !typed->trimmed().isEmpty())
            detail->act(action, Json{{"email", typed->trimmed().toStdString()}});
    } else if (action == u"_message") {
        auto fields = std::make_shared<MessageFields>();
        const ModalResult r = co_await showNativeAdminDialog(messageForm(fields), screen, *c);
        if (screen && detail && adminConfirmed(r))
            if (const std::optional<Json> body =
                    adminMessageBody(fields->subject, fields->body, fields->emailToo))
                detail->act(action, *body);
    } else if (action == u"_comp") {
        const ModalResult r = co_await showNativeAdminDialog(compForm(), screen, *c);
        // No answer, or one of another type, counts as a cancel. The type has to be tested before
        // the parse, since only a QString holds the JSON text written by compForm().
        if (screen && detail && r && r->typeId() == QMetaType::QString)
            detail->act(action, parseJson(r->toString().toUtf8()));
    }
}

// Compares the raw reason exactly, in lower case, although render() prints it in capitals. A
// reason not listed here still gets a readable grey, so an unknown ledger entry is shown like the
// others.
QColor reasonColour(const QString& reason) {
    if (reason == u"purchase")
        return QColor(0x4CD97B);
    if (reason == u"grant")
        return theme::color(theme::Role::Accent);
    if (reason == u"spend")
        return QColor(kAdminAmber);
    if (reason == u"refund")
        return QColor(0x64B5F6);
    if (reason == u"free_sample")
        return theme::color(theme::Role::MutedText);
    return QColor(0xC8CCD4);
}

} // namespace

AdminUserDetailScreen::AdminUserDetailScreen(ProviderContainer& container, QString memberId, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_id(std::move(memberId)) {
    setObjectName(QStringLiteral("AdminUserDetailScreen"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AdminPage(
        container, QStringLiteral("User Detail"), [this](QWidget* p) { return buildContent(p); }, this));
}

QWidget* AdminUserDetailScreen::buildContent(QWidget* parent) {
    // An id that fails this test ends here: no detail object is created, no provider is listened
    // to and render() is never connected, so nothing is requested for it.
    if (!isAdminMemberId(m_id))
        return adminFailureLine(QStringLiteral("User not found."), parent);
    ProviderContainer* const c = &m_container;
    const QString id = m_id;
    // The callbacks capture the container pointer and a copy of the id instead of this, because a
    // request may finish after the screen has gone. Only the error message needs the screen
    // itself, and it goes through this QPointer.
    QPointer<AdminUserDetailScreen> self(this);
    m_detail = new AdminUserDetail(
        AdminUserDetail::Calls{
            .send =
                [c, id](QString action, Json extra) {
                    return send(c->read(adminRepositoryProvider), id, action, std::move(extra));
                },
            .requireAdmin = [c] { requireNativeAdmin(*c); },
            .succeeded =
                [c, id](bool credits) {
                    c->read(hapticsProvider)->mediumImpact();
                    // The member is fetched again after every success, for example to turn Ban
                    // into Unban. The credit history is refreshed just when the callback's flag
                    // says that credits were involved.
                    c->invalidate(adminUserDetailProvider(id));
                    if (credits)
                        c->invalidate(adminUserCreditsProvider(id));
                },
            .errorHaptic =
                [c] { runDetached(c->read(hapticsProvider)->error(), QStringLiteral("admin member")); },
            .failed =
                [c, id, self](const QString& text, bool refetch) {
                    // The refresh comes before the test of the screen, so outdated provider values
                    // are dropped even when there is no longer a window to show the message in.
                    if (refetch) {
                        c->invalidate(adminUserDetailProvider(id));
                        c->invalidate(adminUserCreditsProvider(id));
                    }
                    if (self)
                        showSnackBar(self, {.text = text, .error = true});
                },
            .supportOpen = [c, id] { return supportOpen(c->read(adminRepositoryProvider), id); },
            .knives = [c, id] { return knivesOf(c->read(adminRepositoryProvider), id); },
        },
        parent);
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("adminUserDetailScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget(scroll);
    theme::setSeeThrough(*page);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl,
                               theme::spacing::xxl);
    m_host = new QWidget(page);
    m_host->setMaximumWidth(kAdminListMaxWidth);
    centre->addWidget(m_host);
    m_column = new QVBoxLayout(m_host);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(theme::spacing::md);
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);
    // Connected after m_host and m_column are set, since render() writes into both.
    connect(m_detail, &AdminUserDetail::changed, this, &AdminUserDetailScreen::render);
    m_container.listen(m_host, adminUserDetailProvider(id), [this](const auto&, const auto&) { render(); },
                       {.fireImmediately = true});
    m_container.listen(m_host, adminUserCreditsProvider(id), [this](const auto&, const auto&) { render(); },
                       {.fireImmediately = true});
    render();
    return scroll;
}

// Deletion and the underscore actions need an answer or more input and go through a dialog. The
// others, such as "ban" or "promote", act at once without a question.
void AdminUserDetailScreen::askAndAct(const QString& action) {
    m_container.read(hapticsProvider)->selectionClick();
    if (action == u"delete" || action.startsWith(u'_')) {
        QString name = QStringLiteral("this member");
        const AsyncValue<AdminUserRow> member = m_container.read(adminUserDetailProvider(m_id));
        // The dialog title uses the handle when the member is loaded and has one, as in "Delete
        // @sam?"; otherwise it reads "Delete this member?".
        if (member.hasValue() && member.value().handle())
            name = QStringLiteral("@") + *member.value().handle();
        // render() hides the credits button while a lock is set, but the lock may appear between
        // the last redraw and the click, so it is tested again here.
        if (action == u"_comp" && m_detail->state().creditLock)
            return;
        runDetached(runDialog(this, &m_container, QPointer<AdminUserDetail>(m_detail), action, name),
                    QStringLiteral("admin member"));
        return;
    }
    m_detail->act(action);
}

// Starts from an empty column each time and keeps no widget from the previous pass, so anything
// that must survive a redraw belongs in the providers or in the state of m_detail.
void AdminUserDetailScreen::render() {
    adminClearLayout(*m_column);
    const AsyncValue<AdminUserRow> state = m_container.read(adminUserDetailProvider(m_id));
    // An error without a value counts as a failure even if isError() is false, and this comes
    // before the spinner. If there is a value and isError() is false, the member stays on the page
    // despite an error stored beside it.
    if (state.isError() || (!state.hasValue() && state.hasError())) {
        m_column->addWidget(adminFailureLine(failureText(state.error()), m_host));
        m_column->addStretch(1);
        return;
    }
    if (!state.hasValue()) {
        m_column->addWidget(adminLoadingSpinner(m_host));
        m_column->addStretch(1);
        return;
    }
    // member refers into the local state and is valid only until render() returns. The click
    // handlers below therefore capture the action text and this, not the member.
    const AdminUserRow& member = state.value();
    const AdminUserDetailState& s = m_detail->state();
    const bool viewerIsAdmin = m_container.read(currentAdminRoleProvider) == kAdminRole;
    const AdminUserSections sections = adminUserSections(member.role(), viewerIsAdmin);

    auto* header = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::xl}, m_host);
    header->setObjectName(QStringLiteral("adminUserHeader"));
    auto* hb = new QWidget(header);
    auto* hc = new QVBoxLayout(hb);
    hc->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    QString name = member.displayName().value_or(QString());
    // An empty display name is treated like a missing one. With the name "" and the handle "sam"
    // the title is "sam"; with neither it is a dash.
    if (name.isEmpty())
        name = member.handle().value_or(QStringLiteral("\u2014"));
    auto* title = plainLabel(name, hb, QStringLiteral("adminUserName"));
    title->setFont(theme::uiFont(20, QFont::Bold));
    top->addWidget(title, 1);
    top->addWidget(new AdminRoleBadge(member.role(), hb), 0, Qt::AlignTop);
    hc->addLayout(top);
    if (member.handle())
        hc->addWidget(
            mutedNote(QStringLiteral("@") + *member.handle(), hb, QStringLiteral("adminUserHandle")));
    if (member.email())
        hc->addWidget(mutedNote(*member.email(), hb, QStringLiteral("adminUserEmail")));
    if (member.bio() && !member.bio()->isEmpty())
        hc->addWidget(plainLabel(*member.bio(), hb, QStringLiteral("adminUserBio")));
    auto* chips = new QHBoxLayout;
    for (const QString& chip :
         QStringList{QString::number(member.knifeCount()) + QStringLiteral(" knives"),
                     QString::number(member.friendCount()) + QStringLiteral(" friends")}) {
        auto* label = new QLabel(chip, hb);
        label->setObjectName(QStringLiteral("adminUserStat"));
        label->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 8px; padding: 2px 8px;")
                                 .arg(theme::color(theme::Role::Line).name()));
        chips->addWidget(label);
    }
    chips->addStretch(1);
    hc->addLayout(chips);
    header->setChild(hb);
    m_column->addWidget(header);

    // The busy flag is read as each button is built, so one running action disables all of these
    // buttons together. They come back with the redraw that follows the next change of state.
    const auto add = [this](const QString& text, const QString& key, QColor colour, const QString& action) {
        auto* b = actionButton(text, key, colour, m_detail->state().busy, m_host);
        connect(b, &QPushButton::clicked, this, [this, action] { askAndAct(action); });
        m_column->addWidget(b);
    };
    m_column->addWidget(new SectionLabel(QStringLiteral("Moderation"), m_host));
    if (sections.moderationAction == u"unban")
        add(QStringLiteral("Unban"), QStringLiteral("adminUserUnban"), QColor(0x4CD97B),
            QStringLiteral("unban"));
    else
        add(QStringLiteral("Ban"), QStringLiteral("adminUserBan"), QColor(kAdminAlertRed),
            QStringLiteral("ban"));
    if (sections.showsRole) {
        m_column->addWidget(new SectionLabel(QStringLiteral("Role"), m_host));
        // Both values are tested by name, so a role action that is neither of them adds no button.
        if (sections.roleAction == u"promote")
            add(QStringLiteral("Promote to Admin"), QStringLiteral("adminUserPromote"),
                theme::color(theme::Role::Accent), QStringLiteral("promote"));
        else if (sections.roleAction == u"demote")
            add(QStringLiteral("Demote to User"), QStringLiteral("adminUserDemote"),
                theme::color(theme::Role::MutedText), QStringLiteral("demote"));
    }
    if (sections.showsAdminActions) {
        m_column->addWidget(new SectionLabel(QStringLiteral("Admin Actions"), m_host));
        // The lock's own text stands where the credits button would be and tells the admin why it
        // cannot be used. The other admin actions do not depend on the lock.
        if (s.creditLock) {
            auto* lock = plainLabel(*s.creditLock, m_host, QStringLiteral("adminUserCreditLock"));
            lock->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kAdminAmber).name()));
            m_column->addWidget(lock);
        } else {
            add(QStringLiteral("Comp / Credits"), QStringLiteral("adminUserComp"), QColor(0x8B7BFF),
                QStringLiteral("_comp"));
        }
        add(QStringLiteral("Change Email"), QStringLiteral("adminUserChangeEmail"),
            theme::color(theme::Role::Accent), QStringLiteral("_email"));
        add(QStringLiteral("Send Message"), QStringLiteral("adminUserSendMessage"),
            theme::color(theme::Role::Accent), QStringLiteral("_message"));
        add(QStringLiteral("Delete Account"), QStringLiteral("adminUserDelete"), QColor(kAdminAlertRed),
            QStringLiteral("delete"));

        m_column->addWidget(new SectionLabel(QStringLiteral("Credit history"), m_host));
        const AsyncValue<std::vector<AdminCreditEntry>> credits =
            m_container.read(adminUserCreditsProvider(m_id));
        // Same order as for the member above, but a failure here replaces just the history and
        // leaves the rest of the page usable.
        if (credits.isError() || (!credits.hasValue() && credits.hasError())) {
            m_column->addWidget(adminFailureLine(failureText(credits.error()), m_host));
        } else if (!credits.hasValue()) {
            m_column->addWidget(adminLoadingSpinner(m_host));
        } else if (credits.value().empty()) {
            m_column->addWidget(mutedNote(QStringLiteral("No credit ledger entries yet."), m_host,
                                          QStringLiteral("adminUserNoLedger")));
        } else {
            for (const AdminCreditEntry& e : credits.value()) {
                // The first ten characters of an ISO timestamp are its date, so
                // "2026-12-01T10:00:00Z" becomes "2026-12-01".
                QString line = e.createdAt().left(10) + QStringLiteral("  ") + e.reason().toUpper() +
                               QStringLiteral("  ") + e.action() + QStringLiteral("  ") +
                               adminDeltaText(e.delta());
                // The balance is optional; an entry without one ends after the change in credits
                // instead of showing a made-up zero.
                if (e.balanceAfter())
                    line += QStringLiteral("  \u2192 ") + QString::number(*e.balanceAfter());
                auto* row = plainLabel(line, m_host, QStringLiteral("adminUserLedgerRow"));
                row->setStyleSheet(QStringLiteral("color: %1;").arg(reasonColour(e.reason()).name()));
                m_column->addWidget(row);
            }
        }
    }
    m_column->addWidget(new SectionLabel(QStringLiteral("Vault"), m_host));
    // The order of these tests matters. Before the first request there is nothing to report but
    // the button, then loading hides an earlier result, and an error is shown before the vault is
    // examined. A vault that is not set reads the same as an empty one.
    if (!s.vaultRequested) {
        auto* view = new QPushButton(QStringLiteral("View Vault"), m_host);
        view->setObjectName(QStringLiteral("adminUserViewVault"));
        view->setAccessibleName(view->text());
        theme::setVariant(*view, QStringLiteral("outlined"));
        connect(view, &QPushButton::clicked, this, [this] {
            m_container.read(hapticsProvider)->selectionClick();
            m_detail->loadVault();
        });
        m_column->addWidget(view, 0, Qt::AlignLeft);
    } else if (s.vaultLoading) {
        m_column->addWidget(adminLoadingSpinner(m_host));
    } else if (s.vaultError) {
        m_column->addWidget(adminFailureLine(*s.vaultError, m_host));
    } else if (!s.vault || s.vault->empty()) {
        m_column->addWidget(mutedNote(kAdminNoVault, m_host, QStringLiteral("adminUserNoVault")));
    } else {
        for (const AdminKnife& k : *s.vault) {
            QStringList parts;
            // Missing and empty parts are both skipped, so the join leaves no double spaces: "A",
            // "" and "C" give "A C".
            for (const std::optional<QString>& p : {k.brand(), k.model(), k.variant()})
                if (p && !p->isEmpty())
                    parts << *p;
            // Rounds to whole dollars, with halves going away from zero, so 149.5 is shown as
            // $150. The integer type also matters for large values: QString::number() on a double
            // would by default print 1234567 as 1.23457e+06.
            auto* row = plainLabel(parts.join(u' ') + QStringLiteral("  $") +
                                       QString::number(static_cast<qint64>(std::llround(k.currentValue()))),
                                   m_host, QStringLiteral("adminUserVaultItem"));
            m_column->addWidget(row);
        }
    }
    // Takes up the spare height so that a short page stays at the top instead of spreading its
    // rows; the early returns above add the same stretch.
    m_column->addStretch(1);
}

} // namespace dadav
