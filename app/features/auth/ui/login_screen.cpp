// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/auth/ui/login_screen.h"

#include "core/theme/theme.h"
#include "features/auth/login_controller.h"
#include "features/auth/ui/busy_button.h"
#include "features/auth/ui/channel_toggle.h"
#include "features/auth/ui/keyring_wait_note.h"
#include "features/auth/ui/wordmark.h"
#include "shared/ambient_glow.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

using theme::Role;

// The contact field's leading icons. Painted at twice the pixel ratio: the line edit shows its
// actions smaller than 20 pixels, and a larger pixmap scales down sharply.
QIcon contactIcon(Icon icon) {
    return QIcon(iconPixmap(icon, theme::color(Role::MutedText), 20, 2));
}

QLabel* centredLabel(const QString& key, QWidget* parent) {
    // What the member typed is shown as text, never as markup.
    QLabel* label = plainLabel(QString(), parent, key);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// Builds both stages at once in one form; render decides which of them shows. The widgets only
// report input to the controller, and its stateChanged comes back through render. The call to
// render at the end shows the state the controller starts with, such as the missing backend's
// text. The controller has the screen as its parent and is deleted with it.
LoginScreen::LoginScreen(std::shared_ptr<AuthRepository> repository, std::shared_ptr<Haptics> haptics,
                         QWidget* parent)
    : QWidget(parent)
    , m_controller(new LoginController(std::move(repository), std::move(haptics), this)) {
    setObjectName(QStringLiteral("login_screen"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);

    auto* scroll = new QScrollArea(this);
    // The page follows the viewport's size. Without this it would keep its own size, and the
    // stretches around the content would have no room to share.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A filled viewport would cover the glow, just as an opaque page would.
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget takes ownership of it.
    auto* page = new QWidget;
    // The page lets the glow behind it show.
    theme::setSeeThrough(*page);
    scroll->setWidget(page);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* column = new QWidget(page);
    // The column shrinks with a narrow window but stops growing at kColumnWidth.
    column->setMaximumWidth(kColumnWidth);
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(theme::spacing::xxl, theme::spacing::xxxl, theme::spacing::xxl,
                                   theme::spacing::xxxl);
    pageLayout->addWidget(column);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    // This stretch and its twin below the panel centre the content vertically. When the window is
    // too low for the content they shrink to nothing and the page scrolls.
    columnLayout->addStretch(1);

    columnLayout->addWidget(new Wordmark(column), 0, Qt::AlignHCenter);
    columnLayout->addSpacing(theme::spacing::xs);
    auto* tagline = centredLabel(QStringLiteral("login_tagline"), column);
    tagline->setText(QStringLiteral("The precision-milled digital vault"));
    tagline->setFont(theme::uiFont(15));
    theme::setVariant(*tagline, QStringLiteral("muted"));
    columnLayout->addWidget(tagline);
    columnLayout->addSpacing(theme::spacing::xxxl);

    auto* panel = new Frosted(theme::spacing::xxl, column);
    auto* form = new QWidget(panel);
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(theme::spacing::lg);
    panel->setChild(form);
    columnLayout->addWidget(panel);
    columnLayout->addStretch(1);

    // Stage "Sign in".
    m_signInStage = new QWidget(form);
    auto* signIn = new QVBoxLayout(m_signInStage);
    signIn->setContentsMargins(0, 0, 0, 0);
    signIn->setSpacing(theme::spacing::lg);
    signIn->addWidget(new SectionLabel(QStringLiteral("Sign in"), m_signInStage));
    m_channel =
        new ChannelToggle({QStringLiteral("Email"), QStringLiteral("login_channel_email")},
                          {QStringLiteral("Phone"), QStringLiteral("login_channel_phone")}, m_signInStage);
    signIn->addWidget(m_channel);
    m_contact = new QLineEdit(m_signInStage);
    m_contact->setObjectName(QStringLiteral("login_contact"));
    m_contact->setFont(theme::uiFont(15));
    // Both icon actions exist from the start, and render shows the one for the chosen channel.
    m_mailIcon = m_contact->addAction(contactIcon(Icon::Mail), QLineEdit::LeadingPosition);
    // The phone's icon is drawn when the phone channel is first chosen (render), not for the first frame.
    m_messageIcon = m_contact->addAction(QIcon(), QLineEdit::LeadingPosition);
    signIn->addWidget(m_contact);
    m_send = new BusyButton(QStringLiteral("Email me a code"), m_signInStage);
    m_send->setObjectName(QStringLiteral("login_send"));
    signIn->addWidget(m_send);
    formLayout->addWidget(m_signInStage);

    // Stage "Enter code".
    m_codeStage = new QWidget(form);
    auto* code = new QVBoxLayout(m_codeStage);
    code->setContentsMargins(0, 0, 0, 0);
    code->setSpacing(theme::spacing::lg);
    code->addWidget(new SectionLabel(QStringLiteral("Enter code"), m_codeStage));
    m_sentTo = centredLabel(QStringLiteral("login_sent_to"), m_codeStage);
    m_sentTo->setFont(theme::uiFont(15));
    code->addWidget(m_sentTo);
    m_code = new QLineEdit(m_codeStage);
    m_code->setObjectName(QStringLiteral("login_code"));
    m_code->setAccessibleName(QStringLiteral("Code"));
    m_code->setAlignment(Qt::AlignCenter);
    m_code->setPlaceholderText(QStringLiteral("••••••"));
    m_code->setMaxLength(6);
    // These hints only advise an on-screen keyboard; they do not keep letters out of the field.
    m_code->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText);
    code->addWidget(m_code);
    m_verify = new BusyButton(QStringLiteral("Verify"), m_codeStage);
    m_verify->setObjectName(QStringLiteral("login_verify"));
    code->addWidget(m_verify);
    m_useDifferentContact = new QPushButton(QStringLiteral("Use a different contact"), m_codeStage);
    m_useDifferentContact->setObjectName(QStringLiteral("login_use_different_contact"));
    m_useDifferentContact->setAccessibleName(m_useDifferentContact->text());
    m_useDifferentContact->setCursor(Qt::PointingHandCursor);
    theme::setVariant(*m_useDifferentContact, QStringLiteral("text"));
    code->addWidget(m_useDifferentContact, 0, Qt::AlignHCenter);
    formLayout->addWidget(m_codeStage);

    // The note and the error belong to the form, not to a stage, so they can show in either. An
    // error from a verify stays visible after going back to the contact.
    m_keyringWait = createKeyringWaitNote(QStringLiteral("login_keyring_wait"), form);
    formLayout->addWidget(m_keyringWait);

    m_error = centredLabel(QStringLiteral("login_error"), form);
    m_error->setAccessibleName(QStringLiteral("Sign-in error"));
    m_error->setFont(theme::uiFont(14));
    theme::setVariant(*m_error, QStringLiteral("error"));
    formLayout->addWidget(m_error);

    // Reading order; hidden controls are skipped.
    setTabOrder(&m_channel->segment(0), &m_channel->segment(1));
    // Each call puts its second widget right after its first, so the calls must follow the chain
    // from start to end.
    setTabOrder(&m_channel->segment(1), m_contact);
    setTabOrder(m_contact, m_send);
    setTabOrder(m_send, m_code);
    setTabOrder(m_code, m_verify);
    setTabOrder(m_verify, m_useDifferentContact);

    LoginController& c = *m_controller;
    // Index 0 is e-mail and 1 is SMS. This must agree with the order of the segments given to the
    // toggle and with the index render passes to setCurrent.
    connect(m_channel, &ChannelToggle::tapped, &c,
            [&c](int index) { c.setChannel(index == 0 ? SignInChannel::Email : SignInChannel::Sms); });
    // textEdited fires for the member's edits but not for setText, so render can write the field
    // without the change coming back here.
    connect(m_contact, &QLineEdit::textEdited, &c, &LoginController::setContact);
    // Enter does the same as the button. The field stays enabled during a request, and the
    // controller ignores a second send while busy.
    connect(m_contact, &QLineEdit::returnPressed, &c, &LoginController::sendCode);
    connect(m_send, &QPushButton::clicked, &c, &LoginController::sendCode);
    connect(m_code, &QLineEdit::textEdited, &c, &LoginController::setCode);
    connect(m_code, &QLineEdit::returnPressed, &c, &LoginController::verify);
    connect(m_verify, &QPushButton::clicked, &c, &LoginController::verify);
    connect(m_useDifferentContact, &QPushButton::clicked, &c, &LoginController::useDifferentContact);
    connect(&c, &LoginController::stateChanged, this, &LoginScreen::render);
    render();
}

LoginScreen::~LoginScreen() = default;

// Gives the keyboard focus to the current stage's field, on the first show only. Later shows, such
// as a return to the page, leave the focus where it is.
void LoginScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_focusedOnce)
        return;
    // Set before the call is queued, so a second show in the same turn queues nothing more. The
    // queued call has the screen as its context and is dropped if the screen is deleted first.
    m_focusedOnce = true;
    // On the next turn, once the page that shows it is in place; a control the member already
    // reached keeps the focus.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Null when no widget of the application has the focus. Focus outside this screen does
            // not count either, so in both cases the field takes it.
            QWidget* focused = QApplication::focusWidget();
            if (focused && isAncestorOf(focused))
                return;
            (m_controller->state().codeSent ? m_code : m_contact)->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

// Brings every widget in line with the controller's state. It may run after any change, so
// repeating it with the same state must have no visible effect, and it must not call the
// controller's actions.
void LoginScreen::render() {
    const LoginState& s = m_controller->state();
    const bool email = s.channel == SignInChannel::Email;
    // Emits no tapped signal, so showing the channel does not choose it again.
    m_channel->setCurrent(email ? 0 : 1);

    // Writing the same text would still move the cursor to the end, which would disturb an edit in
    // the middle of the contact.
    if (m_contact->text() != s.contact)
        m_contact->setText(s.contact);
    m_contact->setPlaceholderText(email ? QStringLiteral("you@example.com")
                                        : QStringLiteral("+1 555 123 4567"));
    m_contact->setAccessibleName(email ? QStringLiteral("Email address") : QStringLiteral("Phone number"));
    m_contact->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                                   (email ? Qt::ImhEmailCharactersOnly : Qt::ImhDialableCharactersOnly));
    m_mailIcon->setVisible(email);
    // The null icon serves as the mark that it was not drawn yet, so switching back and forth
    // draws it once.
    if (!email && m_messageIcon->icon().isNull())
        m_messageIcon->setIcon(contactIcon(Icon::Message));
    m_messageIcon->setVisible(!email);
    // Works while busy too: the button stores the label and shows it when the request ends.
    m_send->setLabel(email ? QStringLiteral("Email me a code") : QStringLiteral("Text me a code"));
    // Both stages' buttons follow the one busy flag, so the button of the next stage is ready as
    // soon as a finished send reveals it.
    m_send->setBusy(s.busy);

    m_sentTo->setText(QStringLiteral("We sent a 6-digit code to\n") + s.contact);
    // Going back clears the code in the state, and this empties the field to match. While the
    // member types, the two are equal and the cursor stays.
    if (m_code->text() != s.code)
        m_code->setText(s.code);
    m_verify->setBusy(s.busy);
    // The controller ignores this action during a request, so the button shows that it is
    // unavailable.
    m_useDifferentContact->setEnabled(!s.busy);

    // The code's large face is loaded when the stage is first shown, not before the first frame.
    if (s.codeSent && !m_code->testAttribute(Qt::WA_SetFont))
        m_code->setFont(theme::spaced(theme::monoFont(30, QFont::Medium, true), 14));
    m_signInStage->setVisible(!s.codeSent);
    m_codeStage->setVisible(s.codeSent);
    // Only a change of stage moves the focus. Without the remembered stage, each render would pull
    // the focus back to the field while the member is on another control. The stages are switched
    // first, since a hidden field cannot take the focus at once.
    if (s.codeSent != m_shownCodeStage) {
        m_shownCodeStage = s.codeSent;
        // The field of the new stage takes the typing, as the member expects after a send or going back.
        (s.codeSent ? m_code : m_contact)->setFocus();
    }

    m_keyringWait->setVisible(s.waitingForKeyring);
    m_error->setText(s.error.value_or(QString()));
    // Without an error the label is hidden, not just empty, so it leaves no gap in the form.
    m_error->setVisible(s.error.has_value());
}

} // namespace dadav
