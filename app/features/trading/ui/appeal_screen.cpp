// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/ui/appeal_screen.h"

#include "core/async/detached.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/trading/appeal_repository.h"
#include "features/trading/case_providers.h"
#include "features/trading/case_terms_controllers.h"
#include "features/trading/ui/case_ui_parts.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/limited_text.h"
#include "shared/page_parts.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the member's trading access from one provider value and keeps a half-written appeal across
// redraws. The constructor sets up the parts that stay, while build() replaces everything below
// the bar whenever the provider changes, choosing between loading, error, active access, pending
// appeal and the editor. renderForm() then adjusts only the widgets that exist, prompted by the
// form's signal and by typing. m_draft is the lasting copy of the text, since each rebuild makes a
// new editor.
constexpr int kAppealMax = 5000;

// Used for the suspension reason and the sent appeal, so the member can copy them with the mouse.
QLabel* selectable(const QString& text, const QString& key, QWidget* parent) {
    QLabel* label = plainLabel(text, parent, key);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// build() comes last because it fills m_host and, through renderForm(), uses m_form and m_refresh;
// all three must exist by then.
AppealScreen::AppealScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("appealScreen"));
    m_form = new AppealForm(container, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Made once, outside the rebuilt content, so it is there in every state and renderForm() can
    // use it without a null check.
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("appealRefresh"));
    m_refresh->setIcon(makeIcon(Icon::Refresh, theme::color(theme::Role::Text), 22));
    m_refresh->setToolTip(QStringLiteral("Refresh trading status"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh trading status"));
    m_refresh->setAutoRaise(true);
    // The click draws nothing itself; the listener on the same provider calls build() when the
    // state changes.
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_container.invalidate(appealStateProvider); });
    FrostedAppBar::Options bar;
    bar.actions = {m_refresh};
    outer->addWidget(new FrostedAppBar(QStringLiteral("Trading access & appeals"), bar, this));
    m_host = new QVBoxLayout;
    outer->addLayout(m_host, 1);
    connect(m_form, &AppealForm::changed, this, &AppealScreen::renderForm);
    // The draft is emptied even when there is no editor on the page, or the next build() would put
    // the sent text back. Clearing the editor emits textChanged, which copies the empty text into
    // the draft once more and updates the button.
    connect(m_form, &AppealForm::submitted, this, [this] {
        m_draft.clear();
        if (m_text)
            m_text->clear();
    });
    connect(m_form, &AppealForm::snackBar, this,
            [this](const QString& text) { caseSnack(this, text, false); });
    // The values passed in are ignored because build() reads the provider itself, so the first
    // draw and the later ones take the same path.
    container.listen(this, appealStateProvider, [this](const auto&, const auto&) { build(); });
    build();
}

// Starts afresh on each call instead of patching the old page. Every way out passes through
// renderForm(), so the refresh button is set correctly even on pages without an editor.
void AppealScreen::build() {
    const AsyncValue<AppealState> state = m_container.read(appealStateProvider);
    QVBoxLayout* column = replacePageContent(m_content, *m_host, this);
    // A QPointer empties itself only when its widget is destroyed, so these are reset by hand: on
    // a page without an editor renderForm() must find null, not a widget of the previous page.
    m_text = nullptr;
    m_formError = nullptr;
    m_submit = nullptr;
    // Loading and error are ruled out first, as state.value() is read further down.
    if (state.isLoading()) {
        (void)addCentredLoading(*column, m_content, QStringLiteral("appealLoading"));
        renderForm();
        return;
    }
    if (state.isError()) {
        // This stretch and the one after the button share the spare height, which centres the note
        // and the button.
        column->addStretch(1);
        QLabel* text = mutedNote(QStringLiteral("Could not load your trading access. Please try again."),
                                 m_content, QStringLiteral("appealError"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        auto* retry = new QPushButton(QStringLiteral("Try again"), m_content);
        retry->setObjectName(QStringLiteral("appealRetry"));
        retry->setAccessibleName(QStringLiteral("Try again"));
        theme::setVariant(*retry, QStringLiteral("outlined"));
        connect(retry, &QPushButton::clicked, this, [this] { m_container.invalidate(appealStateProvider); });
        column->addWidget(retry, 0, Qt::AlignCenter);
        column->addStretch(1);
        renderForm();
        return;
    }
    auto* scroll = new QScrollArea(m_content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Made without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                            theme::spacing::xxl);
    auto* page = new QWidget(holder);
    page->setMaximumWidth(640);
    // At most 640 wide, at the top left; the rest of the width stays free.
    row->addWidget(page, 1, Qt::AlignTop);
    row->addStretch(0);
    auto* body = new QVBoxLayout(page);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(theme::spacing::md);
    scroll->setWidget(holder);
    column->addWidget(scroll);

    const AppealState& appeal = state.value();
    // With nothing to appeal the page ends here, and the editor pointers stay null.
    if (!appeal.suspended()) {
        auto* check = new QLabel(page);
        // The pixel ratio is passed so that 40 logical pixels can be drawn with 80 real ones on a
        // display with a ratio of 2.
        check->setPixmap(iconPixmap(Icon::Check, QColor(0x34, 0xD3, 0x99), 40, devicePixelRatioF()));
        body->addWidget(check);
        body->addWidget(themedLabel(QStringLiteral("Your trading access is active."),
                                    theme::uiFont(22, QFont::Bold), theme::Role::Text, page,
                                    QStringLiteral("appealActive")));
        body->addWidget(plainLabel(QStringLiteral("There is no active suspension to appeal."), page));
        auto* open = new QPushButton(QStringLiteral("Open The Case"), page);
        open->setObjectName(QStringLiteral("appealOpenCase"));
        open->setAccessibleName(QStringLiteral("Open The Case"));
        theme::setVariant(*open, QStringLiteral("outlined"));
        connect(open, &QPushButton::clicked, this, [this] { caseGo(m_container, QStringLiteral("/case")); });
        body->addWidget(open, 0, Qt::AlignLeft);
        renderForm();
        return;
    }
    body->addWidget(themedLabel(QStringLiteral("Appeal your board suspension."),
                                theme::uiFont(22, QFont::Bold), theme::Role::Text, page));
    body->addWidget(
        plainLabel(QStringLiteral("Your access to The Case is suspended. Your collection and account are "
                                  "unaffected. Explain your side and an admin will review it."),
                   page));
    // A reason of blanks counts as none, so its heading does not stand above an empty line.
    if (const auto reason = appeal.banReason(); reason && !reason->trimmed().isEmpty()) {
        body->addWidget(caseFieldLabel(QStringLiteral("Suspension reason"), page));
        body->addWidget(selectable(*reason, QStringLiteral("appealReason"), page));
    }
    // The latest appeal is shown whether it is pending or decided; only a pending one also takes
    // the editor away.
    if (appeal.appeal) {
        // The appeal is raw JSON, and get<std::string>() throws on another type, so the type is
        // checked first. A missing or non-text status becomes none, which appealStatusLabel()
        // turns into words.
        const Json* status = json::member(*appeal.appeal, "status");
        const std::optional<QString> statusText =
            status && status->is_string()
                ? std::optional<QString>(QString::fromStdString(status->get<std::string>()))
                : std::nullopt;
        QLabel* latest = caseCaption(QStringLiteral("Latest appeal \u00b7 ") + appealStatusLabel(statusText),
                                     theme::color(theme::Role::Accent), page);
        latest->setObjectName(QStringLiteral("appealLatest"));
        body->addWidget(latest);
        if (const auto at = appealTimeText(*appeal.appeal))
            body->addWidget(mutedNote(*at, page, QStringLiteral("appealTime")));
        const Json* message = json::member(*appeal.appeal, "message");
        // Unlike the time, this label is added even when the message is missing or not text; it is
        // then empty.
        body->addWidget(selectable(
            message && message->is_string() ? QString::fromStdString(message->get<std::string>()) : QString(),
            QStringLiteral("appealMessage"), page));
    }
    // Returning here leaves no editor and no submit button, so a second appeal cannot be sent from
    // this page while one waits.
    if (appeal.hasPendingAppeal()) {
        body->addWidget(
            plainLabel(QStringLiteral("An admin will review your appeal. You will regain access if your "
                                      "suspension is overturned."),
                       page, QStringLiteral("appealPending")));
        body->addStretch(1);
        renderForm();
        return;
    }
    body->addWidget(caseFieldLabel(QStringLiteral("Your appeal"), page));
    m_text =
        limitedTextArea(QStringLiteral("appealText"), QStringLiteral("Your appeal"),
                        QStringLiteral("Explain what happened and why your access should be restored\u2026"),
                        kAppealMax, 4, 8, page);
    // Filled before textChanged is connected, so restoring the draft does not run the handler
    // while the error label and the button are still missing. This is how text typed before a
    // refresh comes back.
    m_text->setPlainText(m_draft);
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        m_draft = m_text->toPlainText();
        renderForm();
    });
    body->addWidget(m_text);
    body->addWidget(characterCounter(m_text, kAppealMax, page));
    // Starts empty; renderForm() hides it until the form has an error, and a hidden label takes no
    // room in the layout.
    m_formError = plainLabel(QString(), page, QStringLiteral("appealFormError"), QStringLiteral("error"));
    body->addWidget(m_formError);
    m_submit = new QPushButton(QStringLiteral("Submit appeal"), page);
    m_submit->setObjectName(QStringLiteral("appealSubmit"));
    m_submit->setAccessibleName(QStringLiteral("Submit appeal"));
    m_submit->setMinimumHeight(44);
    // Sends m_draft, which the handler above keeps equal to the editor's text. The click cannot
    // wait for the coroutine, so it runs detached and its outcome comes back through the form's
    // signals.
    connect(m_submit, &QPushButton::clicked, this,
            [this] { runDetached(m_form->submit(m_draft), QStringLiteral("Submit appeal")); });
    body->addWidget(m_submit, 0, Qt::AlignLeft);
    body->addStretch(1);
    renderForm();
}

// Changes widgets in place and rebuilds nothing, so it can run on each keystroke without losing
// the cursor.
void AppealScreen::renderForm() {
    const bool submitting = m_form->submitting();
    // Locked during a post, because a refresh would rebuild the page under the running submit.
    m_refresh->setEnabled(!submitting);
    if (m_text)
        m_text->setEnabled(!submitting);
    if (m_formError) {
        m_formError->setText(m_form->error().value_or(QString()));
        m_formError->setVisible(m_form->error().has_value());
    }
    if (m_submit) {
        // The answer depends on the draft, which is why typing calls this method too.
        m_submit->setEnabled(m_form->canSubmit(m_draft));
        m_submit->setText(submitting ? QStringLiteral("Submitting\u2026") : QStringLiteral("Submit appeal"));
    }
}

} // namespace dadav
