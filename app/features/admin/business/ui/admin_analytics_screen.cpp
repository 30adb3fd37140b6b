// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/business/ui/admin_analytics_screen.h"

#include "core/async/detached.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_read_repository.h"
#include "features/admin/business/admin_credit_grant.h"
#include "features/admin/ui/admin_dialog.h"
#include "features/admin/ui/admin_frame.h"
#include "features/admin/ui/admin_report.h"
#include "shared/page_parts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Used twice: as the widest the form may grow and as the width handed to the dialog, so the two
// stay equal.
constexpr int kGrantFormWidth = 480;
constexpr int kGrantSubjectCap = 120;
// Counted as QString counts, in UTF-16 units, so a character outside the basic plane uses two of
// the 500.
constexpr int kGrantMessageCap = 500;
// The form scrolls beyond this, so that the dialog keeps inside a small window.
constexpr int kGrantScrollMaxHeight = 520;

QLabel* analyticsSection(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text.toUpper(), parent, QStringLiteral("analyticsSection"));
    label->setFont(theme::monoFont(12, QFont::DemiBold));
    theme::setVariant(*label, QStringLiteral("muted"));
    return label;
}

// The label starts hidden and empty; showLine brings it up once there is a sentence to show.
QLabel* grantLine(const QString& key, QWidget* parent) {
    QLabel* label = plainLabel({}, parent, key);
    label->setWordWrap(true);
    label->hide();
    return label;
}

// Visibility follows the text, so a line without text takes no room in the form's column.
void showLine(QLabel& label, const QString& text) {
    label.setText(text);
    label.setVisible(!text.isEmpty());
}

} // namespace

AdminAnalyticsScreen::AdminAnalyticsScreen(ProviderContainer& container, AdminAnalytics kind, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("AdminAnalyticsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The page is given a function that builds the view, not the view itself. That function holds
    // the container by reference, so the container has to outlive this screen.
    column->addWidget(new AdminPage(
        container, adminAnalyticsLabel(kind),
        [&container, kind](QWidget* parent) -> QWidget* {
            return new AdminAnalyticsView(container, kind, parent);
        },
        this));
}

// The controls are built once and stay; only the report below them is replaced by show(). The kind
// also decides the extra control: activity gets the window choice and credits gets the grant
// button.
AdminAnalyticsView::AdminAnalyticsView(ProviderContainer& container, AdminAnalytics kind, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("analyticsView"));
    // The kind must be in the state before show() runs at the end, because the path and the label
    // are taken from there.
    m_state.kind = kind;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const CentredScroll scroll = centredScrollColumn(
        kAdminListMaxWidth,
        QMargins(theme::spacing::xxl, theme::spacing::md, theme::spacing::xxl, theme::spacing::xxl), this);
    scroll.scroll->setObjectName(QStringLiteral("analyticsScroll"));
    outer->addWidget(scroll.scroll, 1);
    QWidget* page = scroll.scroll->widget();

    auto* controls = new QHBoxLayout;
    controls->setSpacing(theme::spacing::sm);
    if (kind == AdminAnalytics::activity) {
        auto* window = new QComboBox(page);
        window->setObjectName(QStringLiteral("analyticsWindow"));
        window->setAccessibleName(QStringLiteral("Activity window"));
        // Each entry carries the raw choice as its data, and the handler below reads that back, so
        // the visible label can change without touching the state.
        for (const QString& choice : adminAnalyticsWindows())
            window->addItem(adminAnalyticsWindowLabel(choice), choice);
        // The entries were added in the order of this same list, so the position found in it is
        // also the index in the box.
        window->setCurrentIndex(static_cast<int>(adminAnalyticsWindows().indexOf(m_state.window)));
        // Qt emits activated for the user's choices and not for setCurrentIndex. It also fires
        // when the current entry is picked again, and the report is then built anew.
        connect(window, &QComboBox::activated, this, [this, window](int index) {
            const QString chosen = window->itemData(index).toString();
            change([chosen](AdminAnalyticsState& s) { s.chooseWindow(chosen); });
        });
        controls->addWidget(window);
    }
    QPushButton* refresh = keyedButton(QStringLiteral("Refresh"), QStringLiteral("analyticsRefresh"),
                                       QStringLiteral("outlined"), page);
    refresh->setAutoDefault(false);
    connect(refresh, &QPushButton::clicked, this, [this] { this->refresh(); });
    controls->addWidget(refresh);
    if (kind == AdminAnalytics::credits) {
        QPushButton* grant =
            keyedButton(QStringLiteral("Grant credits to all"), QStringLiteral("analyticsGrant"), {}, page);
        grant->setAutoDefault(false);
        connect(grant, &QPushButton::clicked, this, [this] { openGrant(); });
        controls->addWidget(grant);
    }
    controls->addStretch(1);
    scroll.column->addLayout(controls);
    // A layout of its own keeps the report's place between the controls and the closing stretch
    // whenever show() swaps the widget.
    m_host = new QVBoxLayout;
    m_host->setContentsMargins(0, 0, 0, 0);
    scroll.column->addLayout(m_host);
    scroll.column->addStretch(1);
    show();
}

// The step must finish before show(), which reads the path from the changed state. The window
// choice and the pager both come through here.
void AdminAnalyticsView::change(const std::function<void(AdminAnalyticsState&)>& step) {
    step(m_state);
    show();
}

// Drops the answer held for the current path and leaves the state and the report widget in place,
// unlike change(), which puts in a new widget.
void AdminAnalyticsView::refresh() {
    m_container.invalidate(adminReadProvider(m_state.path()));
}

void AdminAnalyticsView::show() {
    // The pager sits inside the report and its callback leads here, so deleting the old report at
    // once would destroy the widget whose code is still running. deleteLater waits for the event
    // loop, and hiding it first keeps the old and new reports from showing together.
    if (m_report) {
        m_report->hide();
        m_report->deleteLater();
    }
    auto* report = new AdminData(
        m_container, m_state.path(), adminAnalyticsLabel(m_state.kind),
        [this](const Json& answer, QWidget* parent) { return build(answer, parent); }, this);
    report->setObjectName(QStringLiteral("analyticsReport"));
    m_report = report;
    m_host->addWidget(report);
}

// Called by AdminData with the answer and the parent to build under. All the widgets go into one
// box, so they live and die with it.
QWidget* AdminAnalyticsView::build(const Json& answer, QWidget* parent) {
    const AdminAnalyticsReport report = adminAnalyticsReport(m_state.kind, answer);
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    if (QLabel* note = adminScope(report.scope, box))
        column->addWidget(note);
    column->addWidget(adminFacts(report.facts, box));
    for (const AdminAnalyticsTable& table : report.tables) {
        // The section heading is optional; a table without one follows the previous part directly.
        if (!table.section.isEmpty())
            column->addWidget(analyticsSection(table.section, box));
        column->addWidget(adminTable(table.headers, table.rows, box));
    }
    // Choosing a page changes the state, which replaces the whole report including this pager; the
    // new one is built from the next answer.
    auto* pager = new AdminPager(
        report.users,
        [this](std::int64_t page) { change([page](AdminAnalyticsState& s) { s.page = page; }); }, box);
    pager->setObjectName(QStringLiteral("analyticsPager"));
    column->addWidget(pager);
    return box;
}

// The dialog may outlast this view. The container is therefore passed as a plain pointer and the
// view as a guarded one, and a grant that answers after the view is gone skips the reload.
void AdminAnalyticsView::openGrant() {
    ProviderContainer* container = &m_container;
    const QPointer<AdminAnalyticsView> self(this);
    AdminFormBuilder form = [container, self](QWidget* parent) -> QWidget* {
        // The figures reload for the path shown when the grant answered.
        return new AdminCreditGrantForm(
            *container,
            [self] {
                if (self)
                    self->refresh();
            },
            parent);
    };
    // The coroutine gets its values as parameters because those are copied into its frame.
    // Captures would belong to the temporary lambda, which is gone after this statement while the
    // dialog is still being awaited.
    runDetached(
        [](AdminFormBuilder builder, QPointer<AdminAnalyticsView> view,
           ProviderContainer* c) -> QCoro::Task<void> {
            if (!view)
                co_return;
            (void)co_await showNativeAdminDialog(std::move(builder), view, *c, false, kGrantFormWidth);
        }(std::move(form), self, container),
        QStringLiteral("credit grant dialog"));
}

// The widgets hold no grant logic: edits are pushed into AdminCreditGrant, and its changed signal
// makes render() read everything back. A new field needs both halves, a connection here and a line
// in render().
AdminCreditGrantForm::AdminCreditGrantForm(ProviderContainer& container, std::function<void()> onGranted,
                                           QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("creditGrantForm"));
    // Created first because the connections and the closing render() use it. As a child of the
    // form it is deleted along with it.
    m_grant = new AdminCreditGrant(container, std::move(onGranted), this);
    setMaximumWidth(kGrantFormWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(theme::spacing::md);
    QLabel* title =
        plainLabel(QStringLiteral("Grant credits to all"), this, QStringLiteral("creditGrantTitle"));
    theme::setVariant(*title, QStringLiteral("title"));
    outer->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("creditGrantScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    // The panel's own colour shows through the scrolling part.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#creditGrantScroll, QWidget#creditGrantBody "
                                         "{ background: transparent; }"));
    // This name has to match the selector in the style sheet above, or the body keeps its own
    // background.
    body->setObjectName(QStringLiteral("creditGrantBody"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    QLabel* intro =
        plainLabel(QStringLiteral("Every non-banned account receives the grant. Add a message only if "
                                  "you want their permitted push/email channels notified."),
                   body, QStringLiteral("creditGrantIntro"));
    intro->setWordWrap(true);
    column->addWidget(intro);

    // Adds a caption and its field as a pair, so the order of the calls is the order in the form.
    // The caption also serves as the accessible name, and as a buddy it can pass the focus to the
    // field.
    const auto caption = [body, column](const QString& text, QWidget* field) {
        QLabel* label = plainLabel(text, body);
        label->setFont(theme::uiFont(13, QFont::DemiBold));
        label->setBuddy(field);
        column->addWidget(label);
        field->setAccessibleName(text);
        column->addWidget(field);
    };
    m_credits = new QLineEdit(body);
    m_credits->setObjectName(QStringLiteral("creditGrantCredits"));
    // Only a hint for on-screen keyboards: letters can still be typed or pasted, and the text goes
    // to setCredits unchecked by this widget.
    m_credits->setInputMethodHints(Qt::ImhDigitsOnly);
    caption(QStringLiteral("Credits per member (1\u2013100)"), m_credits);
    m_subject = new QLineEdit(body);
    m_subject->setObjectName(QStringLiteral("creditGrantSubject"));
    m_subject->setMaxLength(kGrantSubjectCap);
    caption(QStringLiteral("Notification subject (optional)"), m_subject);
    m_message = new QPlainTextEdit(body);
    m_message->setObjectName(QStringLiteral("creditGrantMessage"));
    // Tab moves on to the next field instead of putting a tab character into the message.
    m_message->setTabChangesFocus(true);
    // Room for three lines of text plus some padding, taken from the font so that it follows the
    // text size.
    m_message->setFixedHeight(m_message->fontMetrics().lineSpacing() * 3 + theme::spacing::lg);
    caption(QStringLiteral("Notification message (optional)"), m_message);

    // These three lines start hidden and therefore add nothing to the body's size hint, which is
    // why their room is added by hand further down.
    m_ready = grantLine(QStringLiteral("creditGrantReady"), body);
    column->addWidget(m_ready);
    m_result = grantLine(QStringLiteral("creditGrantResult"), body);
    column->addWidget(m_result);
    m_error = grantLine(QStringLiteral("creditGrantError"), body);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kAdminAlertRed).name()));
    column->addWidget(m_error);
    column->addStretch(1);
    // The body has its layout and all its fields by now, as QScrollArea expects, and its size hint
    // is complete for the height below. Three hidden lines of two rows make the 6 line spacings: a
    // hint of 400 with a spacing of 17 gives 502, while a hint of 450 would give 552 and is held
    // at 520.
    scroll->setWidget(body);
    // Room from the start for the sentences that come later (two lines each), so that the dialog
    // keeps its size while the grant goes on.
    scroll->setMinimumHeight(
        std::min(body->sizeHint().height() + 6 * fontMetrics().lineSpacing(), kGrantScrollMaxHeight));
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_close = keyedButton(QStringLiteral("Cancel"), QStringLiteral("creditGrantClose"),
                          QStringLiteral("text"), this);
    m_preview =
        keyedButton(QStringLiteral("Preview recipients"), QStringLiteral("creditGrantPreview"), {}, this);
    m_confirm = keyedButton(QStringLiteral("Confirm grant"), QStringLiteral("creditGrantConfirm"), {}, this);
    // With autoDefault off, none of the three offers itself as a dialog's default button, so
    // Return in a field is handled by the preview connection below and does not confirm a grant.
    for (QPushButton* button : {m_close, m_preview, m_confirm}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    outer->addLayout(buttons);

    // textEdited reports only what the user types, not text set by code. QPlainTextEdit has no
    // such signal, so the message uses textChanged and sends its full text on each change.
    connect(m_credits, &QLineEdit::textEdited, m_grant, &AdminCreditGrant::setCredits);
    connect(m_subject, &QLineEdit::textEdited, m_grant, &AdminCreditGrant::setSubject);
    connect(m_message, &QPlainTextEdit::textChanged, m_grant,
            [this] { m_grant->setMessage(m_message->toPlainText()); });
    // The message box caps what it holds itself: QPlainTextEdit has no maximum length.
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText emits textChanged again from inside this handler. That nested round hands
        // the shortened text to setMessage and stops here, as 500 is not above the cap. Blocking
        // the signals would leave the grant with the longer text.
        const QString text = m_message->toPlainText();
        if (text.size() > kGrantMessageCap) {
            m_message->setPlainText(text.left(kGrantMessageCap));
            // Replacing the text puts the cursor at the start, so it is moved to the end where
            // typing can go on.
            m_message->moveCursor(QTextCursor::End);
        }
    });
    // Return in a field works even while the preview button is hidden or disabled, so the
    // conditions render() applies to that button are tested here again.
    const auto preview = [this] {
        if (m_grant->previewShown() && !m_grant->busy())
            runDetached(m_grant->preview(), QStringLiteral("credit grant preview"));
    };
    connect(m_credits, &QLineEdit::returnPressed, this, preview);
    connect(m_subject, &QLineEdit::returnPressed, this, preview);
    connect(m_preview, &QPushButton::clicked, this, preview);
    // No test of its own here: the click depends on render() keeping the button hidden or disabled
    // whenever the grant may not be confirmed.
    connect(m_confirm, &QPushButton::clicked, this,
            [this] { runDetached(m_grant->grant(), QStringLiteral("credit grant")); });
    // The overlay is looked up at the time of the click; a form that stands outside one simply
    // ignores the button.
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (ModalOverlay* dialog = ModalOverlay::of(this))
            dialog->dismiss();
    });
    connect(m_grant, &AdminCreditGrant::changed, this, [this] { render(); });
    // The first call gives the lines and buttons their starting state, since no changed signal has
    // arrived yet.
    render();
}

// Brings every widget in line with the grant and can be called at any time. It never writes to the
// input fields' text, so the cursor and what is being typed stay as they are.
void AdminCreditGrantForm::render() {
    // The dialog around the form is told about the busy state as well, because the form's own
    // widgets are all that the lines below reach.
    setAdminDialogBusy(this, m_grant->busy());
    const bool editable = m_grant->fieldsEnabled();
    m_credits->setEnabled(editable);
    m_subject->setEnabled(editable);
    m_message->setEnabled(editable);
    showLine(*m_ready, m_grant->readyLine());
    showLine(*m_result, m_grant->resultLine());
    // With no error the text is empty, so showLine hides the line and an old message does not
    // linger.
    showLine(*m_error, m_grant->error().value_or(QString()));
    m_close->setText(m_grant->closeLabel());
    // The caption changes with the state of the grant, so the accessible name has to be set along
    // with it or a screen reader would go on announcing the earlier one.
    m_close->setAccessibleName(m_grant->closeLabel());
    m_close->setEnabled(m_grant->canClose());
    // Whether a button is seen and whether it can be pressed are separate questions: during a
    // request the preview button can stay in its place, disabled.
    m_preview->setVisible(m_grant->previewShown());
    m_preview->setEnabled(!m_grant->busy());
    m_confirm->setVisible(m_grant->confirmShown());
    m_confirm->setEnabled(m_grant->confirmEnabled());
}

} // namespace dadav
