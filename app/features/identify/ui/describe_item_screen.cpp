// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/identify/ui/describe_item_screen.h"

#include "core/async/detached.h"
#include "core/theme/theme.h"
#include "desktop/dictation/desktop_dictation.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the page on which a member types or dictates a description and asks for a draft, and
// keeps its widgets in step with a DescribeItemController. Typing goes from the text field to the
// controller's edit(). The controller's changed signal comes back to render(), and textReplaced
// goes to replaceText(), which writes the field. A flag shared by replaceText() and the field's
// change handler stops such a write from returning to the controller as an edit. The create button
// and the Enter key both end in submit().
constexpr int kDescribeColumnWidth = 760;
constexpr int kDescribeIconSize = 18;

} // namespace

// The controller is made first because the connections below need it as a live sender or receiver.
// The widgets follow, and render() runs last because it dereferences them without null checks.
DescribeItemScreen::DescribeItemScreen(DescribeItemController::Services services, std::function<void()> close,
                                       SpeechHub* hub, QWidget* parent)
    : QWidget(parent)
    , m_close(std::move(close)) {
    setObjectName(QStringLiteral("describeScreen"));
    m_controller = new DescribeItemController(std::move(services), hub, this);
    // Becomes null when the screen is destroyed, so the close callback can test whether there is
    // still a screen to act on.
    QPointer<DescribeItemScreen> self(this);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // The callback checks busy() itself, besides render() disabling the button, so a close that
    // arrives during a draft does nothing. An empty m_close is tolerated too.
    m_closeButton = appBarCloseButton(QStringLiteral("describeClose"), this, [self] {
        if (self && !self->m_controller->busy() && self->m_close)
            self->m_close();
    });
    m_closeButton->setToolTip(QStringLiteral("Close"));
    page->addWidget(new FrostedAppBar(describe_text::kTitle,
                                      {.automaticallyImplyLeading = false, .leading = m_closeButton}, this));
    // The call yields two things: the scroll area, which goes into the page, and the layout of the
    // centred column inside it, which takes the card.
    const auto [scroll, outer] = centredScrollColumn(
        kDescribeColumnWidth,
        QMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl, theme::spacing::xxl), this);
    // The stretch of 1 gives the scroll area all the height the app bar leaves.
    page->addWidget(scroll, 1);

    auto* card = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::xxl}, outer->parentWidget());
    card->setObjectName(QStringLiteral("describePanel"));
    outer->addWidget(card);
    // Takes up the spare height below the card, so a tall window does not stretch it.
    outer->addStretch(1);
    auto* panel = new QWidget(card);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);

    column->addWidget(themedLabel(describe_text::kSection, theme::uiFont(12, QFont::DemiBold),
                                  theme::Role::MutedText, panel, QStringLiteral("describeSection")));
    column->addWidget(plainLabel(describe_text::kIntro, panel, QStringLiteral("describeIntro")));

    auto* creditRow = new QHBoxLayout;
    creditRow->setSpacing(theme::spacing::sm);
    auto* coin = new QLabel(panel);
    // The pixmap is drawn for the screen's pixel ratio as it is at construction; render() does not
    // redraw it.
    coin->setPixmap(iconPixmap(Icon::MonetizationOnOutlined, theme::color(theme::Role::Accent),
                               kDescribeIconSize, devicePixelRatioF()));
    creditRow->addWidget(coin, 0, Qt::AlignTop);
    creditRow->addWidget(mutedNote(describe_text::kCreditNote, panel, QStringLiteral("describeCreditNote")),
                         1);
    column->addLayout(creditRow);

    column->addWidget(plainLabel(describe_text::kField, panel, QStringLiteral("describeFieldLabel")));
    m_text = new QPlainTextEdit(panel);
    m_text->setObjectName(QStringLiteral("describeText"));
    m_text->setAccessibleName(describe_text::kField);
    m_text->setPlaceholderText(describe_text::kHint);
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the field.
    m_text->setTabChangesFocus(true);
    // The height follows the font: room for 5 lines at least and 10 at most, plus spacing above
    // and below. With a line of 20 and a spacing of 12 that is 124 to 224 pixels; longer text
    // scrolls inside the field.
    const int line = m_text->fontMetrics().lineSpacing();
    m_text->setMinimumHeight(5 * line + 2 * theme::spacing::md);
    m_text->setMaximumHeight(10 * line + 2 * theme::spacing::md);
    // Lets eventFilter() see key presses before the editor does, which would otherwise turn Enter
    // into a line break.
    m_text->installEventFilter(this);
    // Runs for typed changes and for those made by replaceText(). The second kind must not go back
    // to the controller, but the counter still has to follow it, so render() is called in both
    // cases.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_replacing)
            m_controller->edit(m_text->toPlainText());
        render();
    });
    column->addWidget(m_text);
    auto* fieldRow = new QHBoxLayout;
    // Built empty, like the other two error labels; render() fills them and hides those without a
    // message.
    m_fieldError =
        plainLabel(QString(), panel, QStringLiteral("describeFieldError"), QStringLiteral("error"));
    fieldRow->addWidget(m_fieldError, 1);
    m_counter = plainLabel(QString(), panel, QStringLiteral("describeCounter"), QStringLiteral("muted"));
    fieldRow->addWidget(m_counter, 0, Qt::AlignRight | Qt::AlignTop);
    column->addLayout(fieldRow);

    m_dictate = vaultPageButton(QStringLiteral("describeDictate"), describe_text::kDictate,
                                QStringLiteral("outlined"), panel);
    // The state is read before the toggle: focus leaves the field when no dictation is listening
    // yet, while a click that ends one leaves the focus alone.
    connect(m_dictate, &QPushButton::clicked, this, [this] {
        if (!m_controller->dictation().isListening())
            m_text->clearFocus();
        // A slot cannot await, so the task is started and left to run; its outcome reaches the
        // page through the controller's signals.
        runDetached(m_controller->toggleDictation(), QStringLiteral("describe dictation"));
    });
    column->addWidget(m_dictate, 0, Qt::AlignLeft);
    column->addWidget(
        mutedNote(describe_text::kDictationNote, panel, QStringLiteral("describeDictationNote")));
    m_dictationError = themedLabel(QString(), theme::uiFont(13), theme::Role::SecondAccent, panel,
                                   QStringLiteral("describeDictationError"));
    column->addWidget(m_dictationError);
    m_error = plainLabel(QString(), panel, QStringLiteral("describeError"), QStringLiteral("error"));
    column->addWidget(m_error);

    m_create = vaultPageButton(QStringLiteral("describeCreate"), describe_text::kCreate, QString(), panel);
    connect(m_create, &QPushButton::clicked, this, &DescribeItemScreen::submit);
    column->addWidget(m_create, 0, Qt::AlignLeft);
    column->addWidget(mutedNote(describe_text::kNothingSaved, panel, QStringLiteral("describeNothingSaved")));

    card->setChild(panel);

    connect(m_controller, &DescribeItemController::changed, this, &DescribeItemScreen::render);
    connect(m_controller, &DescribeItemController::textReplaced, this, &DescribeItemScreen::replaceText);
    // The controller is the receiver, so Qt drops this connection when the controller goes, even
    // though the application object lives on.
    connect(qApp, &QGuiApplication::applicationStateChanged, m_controller,
            &DescribeItemController::applicationStateChanged);
    render();
}

// The flag limits this to the first show. Hiding and showing the page again leaves the focus where
// the member had put it.
void DescribeItemScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_focused) {
        m_focused = true;
        m_text->setFocus();
    }
}

// Returning true swallows the key, so the editor inserts no line break. Shift is the one modifier
// tested, so Ctrl+Enter submits as well, and Key_Enter covers the numeric keypad. Other events go
// on to the base class and reach the editor.
bool DescribeItemScreen::eventFilter(QObject* watched, QEvent* event) {
    // Enter submits; Shift+Enter keeps a line break.
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            submit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DescribeItemScreen::submit() {
    // The Enter key does not pass through the create button, so its disabled state is not enough
    // to stop a second request.
    if (m_controller->busy())
        return;
    // The check decides only whether the field gives up the focus. The controller's submit() is
    // started either way and makes its own decision about the text.
    if (!validateDescription(m_controller->text()))
        m_text->clearFocus();
    runDetached(m_controller->submit(), QStringLiteral("describe submit"));
}

void DescribeItemScreen::replaceText(const QString& text) {
    // isVisible() is false when an ancestor is hidden too, so text that arrives while the page is
    // not on show is not written to the field.
    if (!isVisible())
        return;
    // setPlainText() emits textChanged before it returns, so the flag has to be set around exactly
    // this call.
    m_replacing = true;
    m_text->setPlainText(text);
    m_replacing = false;
    // setPlainText() leaves the cursor at the start; moving it to the end lets typing continue
    // after the new text.
    QTextCursor cursor = m_text->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_text->setTextCursor(cursor);
}

// Copies the controller's state into the widgets and changes no text in the editor, so it can be
// called from the editor's own change handler without looping.
void DescribeItemScreen::render() {
    const bool busy = m_controller->busy();
    const DesktopDictation& dictation = m_controller->dictation();
    m_closeButton->setEnabled(!busy);
    m_text->setReadOnly(busy);
    m_text->setEnabled(!busy);
    // The count comes from the field, so it matches what is on show. QString::size() counts UTF-16
    // units: "ab" counts as 2, and an emoji outside the basic plane also as 2.
    m_counter->setText(QStringLiteral("%1/%2").arg(m_text->toPlainText().size()).arg(kDescribeMaxLength));
    const auto& fieldError = m_controller->fieldError();
    m_fieldError->setText(fieldError.value_or(QString()));
    // A hidden label takes no room in the layout, so the page closes up when there is no error.
    m_fieldError->setVisible(fieldError.has_value());
    m_dictate->setText(m_controller->dictationLabel());
    m_dictate->setAccessibleName(m_controller->dictationLabel());
    // Dictation has its own condition from the controller and is not simply the reverse of busy.
    m_dictate->setEnabled(m_controller->dictationEnabled());
    m_dictationError->setText(dictation.error().value_or(QString()));
    m_dictationError->setVisible(dictation.error().has_value());
    const auto& error = m_controller->errorText();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    m_create->setText(busy ? describe_text::kDrafting : describe_text::kCreate);
    // Read back from the button, so it must come after setText() to name the current state.
    m_create->setAccessibleName(m_create->text());
    m_create->setIcon(
        busy ? QIcon()
             : makeIcon(Icon::AutoAwesome, theme::color(theme::Role::Background), kDescribeIconSize));
    m_create->setEnabled(!busy);
}

} // namespace dadav
