// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/ui/invites_screen.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/social/invite_editor.h"
#include "features/social/member_avatars.h"
#include "features/social/social_providers.h"
#include "features/social/ui/social_ui_parts.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the invite form to a signed-in member and a sign-in line to anyone else. A listener on the
// viewer's id calls showMember, which drops the old editor and page and builds new ones, so a
// draft or link stays with its account. Data then runs in a circle: the fields that buildEditor
// wires up pass edits to the InviteEditor, its changed signal runs render, and render copies the
// editor's state back onto the widgets. The raw widget pointers belong to the page built last, so
// render and copyLink stop early while m_editor is null.
constexpr int kInviteColumnWidth = 640;

} // namespace

InvitesScreen::InvitesScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("invitesScreen"));
    m_host = new QVBoxLayout(this);
    m_host->setContentsMargins(0, 0, 0, 0);
    m_host->setSpacing(0);
    // fireImmediately builds the first page from inside the constructor, so m_host has to be set
    // up before this call.
    container.listen(this, socialViewerIdProvider,
                     [this](const auto&, const std::optional<QString>& member) {
                         // m_member starts out empty, which is also the value for a signed-out
                         // viewer. Without m_firstShown a first report of "signed out" would look
                         // unchanged and the screen would stay blank. Later reports of the same id
                         // are dropped, which keeps a half-written note.
                         if (!m_firstShown || member != m_member)
                             showMember(member);
                     },
                     {.fireImmediately = true});
}

InvitesScreen::~InvitesScreen() = default;

void InvitesScreen::showMember(const std::optional<QString>& member) {
    m_firstShown = true;
    m_member = member;
    if (m_editor)
        m_editor->deleteLater();
    // deleteLater leaves the old editor alive until the event loop runs, so the QPointer would not
    // clear itself yet. Clearing it here makes editor() report none at once when nobody is signed
    // in.
    m_editor = nullptr;
    // Replaces m_body with a new page, which is why m_body is used as the parent only after this
    // call.
    QVBoxLayout* content = replacePageContent(m_body, *m_host, this);
    if (!member) {
        QLabel* text = plainLabel(QStringLiteral("Sign in to invite a collector."), m_body,
                                  QStringLiteral("invitesSignedOut"));
        text->setAlignment(Qt::AlignCenter);
        content->addStretch(1);
        content->addWidget(text);
        content->addStretch(1);
        // Leaves m_editor null and the widget pointers stale; the null checks in render and
        // copyLink keep those from being touched until the next sign-in.
        return;
    }
    // The bar goes into the outer layout and not into the scrolled column, so it stays in place
    // while the form scrolls.
    content->addWidget(new FrostedAppBar(QStringLiteral("Invite a collector"),
                                         FrostedAppBar::Options{.automaticallyImplyLeading = false}, m_body));
    const CentredScroll scroll = centredScrollColumn(
        kInviteColumnWidth,
        QMargins(theme::spacing::xl, theme::spacing::lg, theme::spacing::xl, theme::spacing::xxl), m_body);
    content->addWidget(scroll.scroll, 1);
    buildEditor(*member, *scroll.column, scroll.scroll->widget());
    scroll.column->addStretch(1);
    // The editor has not sent changed yet, so this first pass gives the button its label and hides
    // the email row, status and link box that start out empty.
    render();
}

// Creates the editor first, then adds the form to the column from top to bottom with page as
// parent. It shows nothing conditionally itself: the caller must run render afterwards.
void InvitesScreen::buildEditor(const QString& member, QVBoxLayout& column, QWidget* page) {
    InviteEditor::Services services;
    services.repository = m_container.read(inviteRepositoryProvider);
    ProviderContainer* container = &m_container;
    // Reads the id when called and not now, so the editor learns of an account change that happens
    // while a request is under way.
    services.currentMember = [container] { return container->read(socialViewerIdProvider); };
    services.haptics = socialHaptics(m_container);
    // An invite runs detached and may report after the screen is gone. The QPointer guards the
    // snack bar, while the shared haptics pointer lets the error haptic run without the screen.
    QPointer<InvitesScreen> self(this);
    const std::shared_ptr<Haptics> haptics = services.haptics;
    // The editor reports only refusals and failures.
    services.notify = [self, haptics](const QString& text) {
        if (haptics)
            runDetached(haptics->error(), QStringLiteral("Error haptic"));
        if (self)
            showSnackBar(self.data(), SnackBarRequest{.text = text, .error = true});
    };
    m_editor = new InviteEditor(member, std::move(services), this);
    connect(m_editor, &InviteEditor::changed, this, &InvitesScreen::render);

    column.addWidget(new SectionLabel(QStringLiteral("INVITE A COLLECTOR"), page));
    column.addWidget(mutedNote(
        QStringLiteral(
            "Generate a personal invite link. Whoever accepts it becomes your friend automatically."),
        page));

    auto* switchRow = new QWidget(page);
    auto* switchLayout = new QHBoxLayout(switchRow);
    switchLayout->setContentsMargins(0, theme::spacing::xs, 0, theme::spacing::xs);
    auto* switchText = new QLabel(QStringLiteral("Send by email"), switchRow);
    switchText->setFont(theme::uiFont(15, QFont::DemiBold));
    switchLayout->addWidget(switchText, 1);
    m_sendByEmail = new ToggleSwitch(QStringLiteral("Send by email"), switchRow);
    m_sendByEmail->setObjectName(QStringLiteral("invitesSendByEmail"));
    switchLayout->addWidget(m_sendByEmail, 0, Qt::AlignVCenter);
    column.addWidget(switchRow);
    // render sets the switch from the state. Should that raise toggled again, the new value
    // already equals state().sendByEmail and the round ends here.
    connect(m_sendByEmail, &ToggleSwitch::toggled, this, [this](bool on) {
        if (m_editor && m_editor->state().sendByEmail != on)
            m_editor->setSendByEmail(on);
    });

    m_emailRow = new QWidget(page);
    auto* emailColumn = new QVBoxLayout(m_emailRow);
    emailColumn->setContentsMargins(0, 0, 0, 0);
    emailColumn->setSpacing(theme::spacing::xs);
    m_email = new QLineEdit(m_emailRow);
    m_email->setObjectName(QStringLiteral("invitesEmail"));
    m_email->setAccessibleName(QStringLiteral("Recipient email"));
    m_email->setPlaceholderText(QStringLiteral("Recipient email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    QLabel* emailCaption =
        plainLabel(QStringLiteral("Recipient email"), m_emailRow, {}, QStringLiteral("muted"));
    emailCaption->setBuddy(m_email);
    emailColumn->addWidget(emailCaption);
    emailColumn->addWidget(m_email);
    column.addWidget(m_emailRow);
    // The text travels one way, from field to editor. render does not write it back, so the cursor
    // stays put while typing.
    connect(m_email, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_editor)
            m_editor->setEmail(text);
    });
    // Enter does not pass through the button that render disables, so canInvite has to be asked
    // here.
    connect(m_email, &QLineEdit::returnPressed, this, [this] {
        if (m_editor && m_editor->canInvite())
            runDetached(m_editor->invite(), QStringLiteral("Invite"));
    });

    QLabel* noteCaption =
        plainLabel(QStringLiteral("Personal note (optional)"), page, {}, QStringLiteral("muted"));
    column.addWidget(noteCaption);
    m_note = new QPlainTextEdit(page);
    m_note->setObjectName(QStringLiteral("invitesNote"));
    m_note->setAccessibleName(QStringLiteral("Personal note (optional)"));
    // Tab leaves the note instead of inserting a tab character, which the tab order set at the end
    // relies on.
    m_note->setTabChangesFocus(true);
    const QFontMetrics metrics(m_note->font());
    // Room for three lines of text plus padding: at a line spacing of 16 the text part is 48
    // pixels. Longer notes scroll inside this height.
    m_note->setFixedHeight(metrics.lineSpacing() * 3 + theme::spacing::lg + 2);
    noteCaption->setBuddy(m_note);
    column.addWidget(m_note);
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
        if (m_editor)
            m_editor->setNote(m_note->toPlainText());
    });
    auto* noteFoot = new QHBoxLayout;
    // The text never changes; render only shows or hides the label when the note passes its limit.
    m_noteError =
        plainLabel(kInviteNoteShorten, page, QStringLiteral("invitesNoteError"), QStringLiteral("error"));
    noteFoot->addWidget(m_noteError, 1);
    m_counter = plainLabel(QString(), page, QStringLiteral("invitesNoteCounter"), QStringLiteral("muted"));
    m_counter->setWordWrap(false);
    m_counter->setFont(theme::monoFont(11));
    noteFoot->addWidget(m_counter, 0, Qt::AlignRight | Qt::AlignTop);
    column.addLayout(noteFoot);

    m_status = plainLabel(QString(), page, QStringLiteral("invitesStatus"), QStringLiteral("muted"));
    column.addWidget(m_status);

    m_linkBox = new QFrame(page);
    m_linkBox->setObjectName(QStringLiteral("invitesLinkBox"));
    // The id selector keeps the border on the frame itself, so the link line and copy button
    // inside do not get one as well.
    m_linkBox->setStyleSheet(QStringLiteral("#invitesLinkBox { border: 1px solid %1; border-radius: %2px; }")
                                 .arg(theme::color(theme::Role::Line).name())
                                 .arg(theme::radius::field));
    auto* linkRow = new QHBoxLayout(m_linkBox);
    linkRow->setContentsMargins(theme::spacing::md, theme::spacing::xs, theme::spacing::xs,
                                theme::spacing::xs);
    m_link = new ElidedLine(QString(), theme::monoFont(12), theme::color(theme::Role::Text), m_linkBox);
    m_link->setObjectName(QStringLiteral("invitesLink"));
    linkRow->addWidget(m_link, 1);
    auto* copy = new QToolButton(m_linkBox);
    copy->setObjectName(QStringLiteral("invitesCopyLink"));
    copy->setToolTip(QStringLiteral("Copy link"));
    copy->setAccessibleName(QStringLiteral("Copy link"));
    copy->setIcon(makeIcon(Icon::Link, theme::color(theme::Role::Accent), 20));
    copy->setAutoRaise(true);
    copy->setCursor(Qt::PointingHandCursor);
    linkRow->addWidget(copy);
    column.addWidget(m_linkBox);
    connect(copy, &QToolButton::clicked, this, &InvitesScreen::copyLink);

    m_invite = keyedButton(QString(), QStringLiteral("invitesInvite"), {}, page);
    column.addWidget(m_invite);
    connect(m_invite, &QPushButton::clicked, this, [this] {
        if (m_editor)
            runDetached(m_editor->invite(), QStringLiteral("Invite"));
    });
    // Each call places its second widget right after the first, so the chain has to be built in
    // this order. The email field and copy button drop out of the Tab sequence while their
    // containers are hidden.
    setTabOrder(m_sendByEmail, m_email);
    setTabOrder(m_email, m_note);
    setTabOrder(m_note, copy);
    setTabOrder(copy, m_invite);
}

// Brings the widgets in line with the editor's state. It leaves the text of the email and note
// fields alone, since those are the source of what the editor holds.
void InvitesScreen::render() {
    if (!m_editor)
        return;
    const InviteEditorState& state = m_editor->state();
    m_sendByEmail->setChecked(state.sendByEmail);
    m_sendByEmail->setEnabled(!state.busy);
    m_emailRow->setVisible(state.sendByEmail);
    m_email->setEnabled(!state.busy);
    m_note->setReadOnly(state.busy);
    m_note->setEnabled(!state.busy);
    // noteLength leaves out blanks around the note: "  See you at the show  " counts as 19, shown
    // as 19/280.
    m_counter->setText(QStringLiteral("%1/%2").arg(m_editor->noteLength()).arg(kInviteNoteMaxLength));
    m_noteError->setVisible(m_editor->noteTooLong());
    m_status->setText(state.status.value_or(QString()));
    m_status->setVisible(state.status.has_value());
    // Link and status are shown independently, because an email invite can return a link together
    // with a warning.
    m_linkBox->setVisible(state.link.has_value());
    if (state.link) {
        m_link->setText(*state.link);
        m_link->setToolTip(*state.link);
    }
    m_invite->setText(m_editor->inviteLabel());
    m_invite->setAccessibleName(m_editor->inviteLabel());
    m_invite->setIcon(
        makeIcon(state.busy ? Icon::Hourglass : Icon::Link, theme::color(theme::Role::Background), 18));
    m_invite->setEnabled(m_editor->canInvite());
}

// Does nothing until an invite has produced a link. The full link is taken from the editor and not
// from the label, which may show it shortened.
void InvitesScreen::copyLink() {
    if (!m_editor || !m_editor->state().link)
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(*m_editor->state().link);
    if (const auto haptics = socialHaptics(m_container))
        haptics->selectionClick();
    showSnackBar(this, SnackBarRequest{.text = QStringLiteral("Link copied")});
}

} // namespace dadav
