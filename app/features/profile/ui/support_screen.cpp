// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/ui/support_screen.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/profile/support_form.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/snack_bar.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the support page and ties its widgets to a SupportForm, which holds the sending state and
// does the sending. The button and the Return key lead to send(), which hands the current texts to
// the form and returns at once. The outcome comes back as signals: a change redraws the button and
// the bar, a refusal raises a snack bar, and success leaves the page. The router is looked up at
// the moment it is needed and may be absent.
constexpr int kSupportWidth = 640;
// The height of the message box in text lines, not a limit on what can be written.
constexpr int kMessageLines = 8;
const QString kSettingsPath = QStringLiteral("/profile/settings");

// Gives a null pointer when no router is provided, so callers test the result before they
// navigate.
std::shared_ptr<Router> supportRouter(ProviderContainer& container) {
    return readOr(container, routerProvider, std::shared_ptr<Router>());
}

QLabel* supportFieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    theme::setVariant(*label, QStringLiteral("muted"));
    label->setFont(theme::uiFont(12));
    return label;
}

} // namespace

SupportScreen::SupportScreen(ProviderContainer& container, std::optional<DesktopSupportTool> tool,
                             QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("supportScreen"));
    // Created before the widgets because the subject field takes its first text from it. As a
    // child of the screen it is destroyed with it.
    m_form = new SupportForm(container, tool, this);
    // Watched while a bug report is written, so the version is known by the time it is sent.
    if (tool)
        container.listen(this, supportPackageInfoProvider, [](const auto&, const auto&) {});

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* appBar = new FrostedAppBar(QStringLiteral("Support"), this);
    // With nothing below, back leads to the settings the form belongs to.
    connect(appBar, &FrostedAppBar::backRequested, this, [this] {
        // Looked up on each press instead of being kept, so the page also works in a container
        // without a router, where back does nothing.
        if (const auto router = supportRouter(m_container))
            router->popOrGo(kSettingsPath);
    });
    outer->addWidget(appBar);

    const CentredScroll scroll = centredScrollColumn(
        kSupportWidth,
        QMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg, theme::spacing::xxl), this);
    outer->addWidget(scroll.scroll, 1);
    QVBoxLayout* column = scroll.column;
    QWidget* page = scroll.scroll->widget();

    auto* tutorials = new GlassPanel(page);
    tutorials->setObjectName(QStringLiteral("supportTutorials"));
    tutorials->setAccessibleName(QStringLiteral("Browse video tutorials"));
    auto* tutorialsContent = new QWidget(tutorials);
    auto* tutorialsRow = new QHBoxLayout(tutorialsContent);
    tutorialsRow->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(tutorialsContent);
    icon->setPixmap(
        iconPixmap(Icon::VideoLibrary, theme::color(theme::Role::Accent), 24, devicePixelRatioF()));
    tutorialsRow->addWidget(icon);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(themedLabel(QStringLiteral("Browse video tutorials"), theme::uiFont(15, QFont::Bold),
                                 theme::Role::Text, tutorialsContent));
    words->addWidget(
        mutedNote(QStringLiteral("Labels, sub-vaults, your collection, and On Air"), tutorialsContent));
    tutorialsRow->addLayout(words, 1);
    auto* chevron = new QLabel(tutorialsContent);
    chevron->setPixmap(
        iconPixmap(Icon::ChevronRight, theme::color(theme::Role::MutedText), 20, devicePixelRatioF()));
    tutorialsRow->addWidget(chevron);
    tutorials->setChild(tutorialsContent);
    // Haptics and router are both optional here: without the first the tap is silent, and without
    // the second it leads nowhere.
    tutorials->setTapHandler([this] {
        if (const auto haptics = readOr(m_container, hapticsProvider, {}))
            haptics->selectionClick();
        if (const auto router = supportRouter(m_container))
            (void)router->push(QStringLiteral("/profile/tutorials"));
    });
    column->addWidget(tutorials);

    column->addWidget(plainLabel(QStringLiteral("Tell us what's going on and we'll reply by email."), page));

    m_subject = new QLineEdit(page);
    m_subject->setObjectName(QStringLiteral("supportSubject"));
    m_subject->setAccessibleName(QStringLiteral("Subject"));
    // Set before the signals are connected further down. The form chooses the text: a bug report
    // names its tool, as in "Bug report: On Air", and a form opened from settings starts blank.
    m_subject->setText(m_form->initialSubject());
    column->addWidget(supportFieldLabel(QStringLiteral("Subject"), page));
    column->addWidget(m_subject);

    m_message = new QPlainTextEdit(page);
    m_message->setObjectName(QStringLiteral("supportMessage"));
    m_message->setAccessibleName(QStringLiteral("Message"));
    // Tab moves on to the send button instead of typing a tab character; without this the tab
    // order set below would end in the message box.
    m_message->setTabChangesFocus(true);
    const int line = QFontMetrics(m_message->font()).lineSpacing();
    // Eight lines of the box's own font plus a margin above and below. With a line spacing of 17
    // pixels that is 136 plus twice the margin, and a larger font makes the box grow with it.
    m_message->setFixedHeight(line * kMessageLines + 2 * theme::spacing::md);
    column->addWidget(supportFieldLabel(QStringLiteral("Message"), page));
    column->addWidget(m_message);

    m_send = new QPushButton(QStringLiteral("Send message"), page);
    m_send->setObjectName(QStringLiteral("supportSend"));
    m_send->setAccessibleName(QStringLiteral("Send message"));
    m_send->setMinimumHeight(44);
    column->addWidget(m_send);
    m_sending = busyBar(page, QStringLiteral("supportSending"), QStringLiteral("Sending"));
    m_sending->setFixedHeight(3);
    column->addWidget(m_sending);
    column->addStretch(1);

    setTabOrder(m_subject, m_message);
    setTabOrder(m_message, m_send);
    connect(m_send, &QPushButton::clicked, this, &SupportScreen::send);
    connect(m_subject, &QLineEdit::returnPressed, this, &SupportScreen::send);
    connect(m_form, &SupportForm::changed, this, &SupportScreen::render);
    // The form only supplies the text; whatever it reports this way is shown as an error.
    connect(m_form, &SupportForm::snackBar, this,
            [this](const QString& text) { showSnackBar(this, {.text = text, .error = true}); });
    // With a page beneath, the screen pops and is done. Opened on its own it stays long enough to
    // raise the notice and then goes to settings; without a router the notice still shows and the
    // page remains.
    connect(m_form, &SupportForm::sent, this, [this] {
        const auto router = supportRouter(m_container);
        if (router && router->canPop()) {
            router->pop();
            return;
        }
        showSnackBar(this, {.text = kSupportSent});
        if (router)
            router->go(kSettingsPath);
    });
    // Needs the button and the bar to exist, so it comes last; it also gives the bar its first
    // hidden state.
    render();
}

// Lets Return and the keypad's Enter send from anywhere on the page except the message box, where
// they belong to the text. Other keys take the normal path.
void SupportScreen::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_message->hasFocus()) {
        send();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Takes the texts as they are at this moment and leaves the checking to the form, which refuses
// blanks. The task runs detached, so nothing here waits for it; its result arrives through the
// signals connected in the constructor.
void SupportScreen::send() {
    runDetached(m_form->send(m_subject->text(), m_message->toPlainText()),
                QStringLiteral("Send support message"));
}

// Draws the sending state only. The subject and message are left alone, so a refused message stays
// in place to be corrected and sent again.
void SupportScreen::render() {
    const bool sending = m_form->sending();
    m_send->setEnabled(!sending);
    m_send->setText(sending ? QStringLiteral("Sending\u2026") : QStringLiteral("Send message"));
    m_sending->setVisible(sending);
}

} // namespace dadav
