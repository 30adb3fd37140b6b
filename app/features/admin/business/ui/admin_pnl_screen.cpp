// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/business/ui/admin_pnl_screen.h"

#include "core/async/detached.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_json.h"
#include "features/admin/ui/admin_dialog.h"
#include "features/admin/ui/admin_frame.h"
#include "features/admin/ui/admin_report.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"

#include <QComboBox>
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

// Used twice, for the dialog and as the form's own maximum width, so that the two agree.
constexpr int kCostEditorWidth = 500;
// The inputs scroll below this height, so that the error line and the buttons always keep their room.
constexpr int kCostEditorMinScroll = 400;
// Sets the height of the notes field only; longer notes scroll inside it.
constexpr int kCostNotesLines = 3;

// Asks whether to end a cost and gives true only for a confirmation. The parameters are taken by
// value because the coroutine goes on after its caller has returned; a reference could be dangling
// by then. The container is a plain pointer and must outlive the question.
QCoro::Task<bool> askEndCost(QPointer<QWidget> context, ProviderContainer* container, QString label) {
    if (!context)
        co_return false;
    AdminFormBuilder form = adminDialogForm(
        {.title = QStringLiteral("End manual cost?"),
         .message = QStringLiteral("End ") + label +
                    QStringLiteral(" today? Earlier P&L history stays intact. This does not cancel a vendor "
                                   "subscription."),
         .buttons = {{QStringLiteral("Cancel"), QStringLiteral("pnlEndCancel"), false},
                     {QStringLiteral("End cost"), QStringLiteral("pnlEndConfirm"), true,
                      DialogButton::Kind::Destructive}}});
    const ModalResult answer = co_await showNativeAdminDialog(std::move(form), context, *container);
    // The widget can be destroyed while the dialog is open, so the pointer is tested again. An
    // answer that arrives after that counts as a no.
    co_return context&& adminConfirmed(answer);
}

// For figures that can be shown but need caution; failures use kAdminAlertRed instead.
QLabel* pnlWarning(const QString& text, QWidget* parent, const QString& key) {
    QLabel* label = plainLabel(text, parent, key);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kAdminAmber).name()));
    return label;
}

// Lets a note or an error message be selected and copied, by mouse or keyboard.
QLabel* pnlSelectable(const QString& text, QWidget* parent, const QString& key) {
    QLabel* label = plainLabel(text, parent, key);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// Visibility follows whether there is a value, not whether the text is empty: nullopt clears and
// hides the label, while an empty string leaves it visible.
void pnlShowLine(QLabel& label, const std::optional<QString>& text) {
    label.setText(text.value_or(QString()));
    label.setVisible(text.has_value());
}

// One provider: its title and state, and its lines behind a toggle.
QWidget* pnlProviderRow(const AdminPnlProvider& provider, QWidget* parent) {
    auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::md}, parent);
    panel->setObjectName(QStringLiteral("pnlProvider"));
    auto* body = new QWidget(panel);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    auto* header = new QHBoxLayout;
    auto* toggle = new QToolButton(body);
    toggle->setObjectName(QStringLiteral("pnlProviderToggle"));
    // Being checkable, the button keeps the open state itself, and toggled() hands it to the
    // handler below.
    toggle->setCheckable(true);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setAutoRaise(true);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setAccessibleName(QStringLiteral("Lines of ") + provider.title);
    header->addWidget(toggle, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(theme::spacing::xxs);
    QLabel* title = plainLabel(provider.title, body, QStringLiteral("pnlProviderTitle"));
    title->setFont(theme::uiFont(15, QFont::DemiBold));
    titles->addWidget(title);
    titles->addWidget(
        plainLabel(provider.subtitle, body, QStringLiteral("pnlProviderSubtitle"), QStringLiteral("muted")));
    header->addLayout(titles, 1);
    column->addLayout(header);

    // Note, error and table share one container, so a single setVisible opens or closes them
    // together.
    auto* inside = new QWidget(body);
    inside->setObjectName(QStringLiteral("pnlProviderLines"));
    auto* lines = new QVBoxLayout(inside);
    lines->setContentsMargins(0, theme::spacing::xs, 0, 0);
    lines->setSpacing(theme::spacing::xs);
    if (!provider.note.isEmpty())
        lines->addWidget(pnlSelectable(provider.note, inside, QStringLiteral("pnlProviderNote")));
    if (!provider.error.isEmpty()) {
        QLabel* error = pnlSelectable(provider.error, inside, QStringLiteral("pnlProviderError"));
        error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kAdminAlertRed).name()));
        lines->addWidget(error);
    }
    // The table is added even when there is a note or an error, so lines that did arrive can still
    // be read.
    lines->addWidget(adminTable(kPnlLineHeaders, provider.lines, inside));
    // Matches the unchecked toggle and its right arrow. No toggled() signal comes at the start, so
    // the closed state has to be set by hand.
    inside->hide();
    column->addWidget(inside);
    // With the container as context object, the connection ends when the container is destroyed,
    // and the handler can't run with a dead pointer to it.
    QObject::connect(toggle, &QToolButton::toggled, inside, [toggle, inside](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        inside->setVisible(open);
    });
    panel->setChild(body);
    return panel;
}

} // namespace

// Only sets up the page frame and hands it a function that builds the body. The function keeps a
// reference to the container, which must therefore outlive the screen.
AdminPnlScreen::AdminPnlScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("AdminPnlScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AdminPage(
        container, QStringLiteral("P&L"),
        [&container](QWidget* parent) -> QWidget* { return new AdminPnlView(container, parent); }, this));
}

// Builds the page from top to bottom: period and refresh, error line, report, manual costs. The
// model comes first because the period list and the report's address are read from it; the signals
// are connected once the widgets they update exist.
AdminPnlView::AdminPnlView(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("pnlView"));
    ProviderContainer* const c = &container;
    const QPointer<QWidget> self(this);
    // The model asks its question through this callback and so needs no knowledge of dialogs. The
    // callback holds a guarded pointer to the view, so if the view is gone askEndCost answers
    // false without showing anything.
    m_pnl = new AdminPnl(
        container, [self, c](QString label) { return askEndCost(self, c, std::move(label)); }, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const CentredScroll scroll = centredScrollColumn(
        kAdminListMaxWidth,
        QMargins(theme::spacing::xxl, theme::spacing::md, theme::spacing::xxl, theme::spacing::xxl), this);
    scroll.scroll->setObjectName(QStringLiteral("pnlScroll"));
    outer->addWidget(scroll.scroll, 1);
    QWidget* page = scroll.scroll->widget();

    auto* controls = new QHBoxLayout;
    controls->setSpacing(theme::spacing::sm);
    m_period = new QComboBox(page);
    m_period->setObjectName(QStringLiteral("pnlPeriod"));
    m_period->setAccessibleName(QStringLiteral("Period"));
    // The key travels as item data, so the handler passes on the key and the visible label can
    // change freely.
    for (const auto& [key, label] : m_pnl->periods())
        m_period->addItem(label, key);
    // activated() fires for a choice made by the user and not for changes made in code, so filling
    // the list above doesn't set a period.
    connect(m_period, &QComboBox::activated, this,
            [this](int index) { m_pnl->setPeriod(m_period->itemData(index).toString()); });
    controls->addWidget(m_period);
    m_refresh = keyedButton(QStringLiteral("Refresh now"), QStringLiteral("pnlRefresh"),
                            QStringLiteral("outlined"), page);
    m_refresh->setAutoDefault(false);
    // The refresh is a coroutine and a click handler can't await it, so it is started detached,
    // with a name to tell it by.
    connect(m_refresh, &QPushButton::clicked, this,
            [this] { runDetached(m_pnl->refresh(), QStringLiteral("P&L refresh")); });
    controls->addWidget(m_refresh);
    controls->addStretch(1);
    scroll.column->addLayout(controls);

    m_error = plainLabel({}, page, QStringLiteral("pnlError"));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kAdminAlertRed).name()));
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->hide();
    scroll.column->addWidget(m_error);
    // A lasting place for the report between the error line and the manual costs. showReport()
    // puts each new report in here, so the order on the page stays the same.
    m_reportHost = new QVBoxLayout;
    m_reportHost->setContentsMargins(0, 0, 0, 0);
    scroll.column->addLayout(m_reportHost);

    scroll.column->addSpacing(theme::spacing::lg);
    scroll.column->addWidget(new SectionLabel(QStringLiteral("Manual costs"), page));
    scroll.column->addWidget(mutedNote(
        QStringLiteral("These are accounting records. Editing them does not change a vendor\u2019s billing."),
        page, QStringLiteral("pnlCostsNote")));
    m_add = keyedButton(QStringLiteral("Add manual cost"), QStringLiteral("pnlAddCost"), {}, page);
    m_add->setAutoDefault(false);
    // No record means a new cost.
    connect(m_add, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
    scroll.column->addWidget(m_add, 0, Qt::AlignLeft);
    // Loads apart from the report and is not replaced when the period changes, because the manual
    // costs don't depend on the period.
    auto* costs = new AdminData(
        m_container, kPnlSubscriptionsPath, QStringLiteral("Manual costs"),
        [this](const Json& answer, QWidget* parent) { return buildCosts(answer, parent); }, page);
    costs->setObjectName(QStringLiteral("pnlCosts"));
    scroll.column->addWidget(costs);
    scroll.column->addStretch(1);

    // The two signals have different reach: changed() only updates controls and the error line,
    // while periodChanged() throws the report away and loads another.
    connect(m_pnl, &AdminPnl::changed, this, [this] { render(); });
    connect(m_pnl, &AdminPnl::periodChanged, this, [this] { showReport(); });
    // The first report has to be asked for here, since no period change has been signalled yet.
    showReport();
    render();
}

// Brings the fixed controls and the buttons of the cost cards in line with the model. It builds
// nothing, so it can run on each change; while the model is busy, all of these controls are
// disabled.
void AdminPnlView::render() {
    const bool busy = m_pnl->busy();
    m_period->setEnabled(!busy);
    m_refresh->setEnabled(!busy);
    m_refresh->setText(busy ? QStringLiteral("Refreshing\u2026") : QStringLiteral("Refresh now"));
    m_add->setEnabled(!busy);
    pnlShowLine(*m_error, m_pnl->error());
    // The cost cards are rebuilt with each new answer, and the buttons of the old cards are
    // destroyed with them. Their pointers have turned null by then and are dropped first, so the
    // loop below can use each entry without a test.
    std::erase_if(m_costControls, [](const QPointer<QAbstractButton>& b) { return !b; });
    for (const QPointer<QAbstractButton>& button : m_costControls)
        button->setEnabled(!busy);
}

// Registers a button of a cost card for render(). The state is also set at once, because cards can
// be built while the model is busy and the next render() may come only when it has finished.
void AdminPnlView::track(QAbstractButton* button) {
    button->setEnabled(!m_pnl->busy());
    m_costControls.emplace_back(button);
}

// Replaces the report with one for the current period. It runs once from the constructor and then
// after each change of period.
void AdminPnlView::showReport() {
    // deleteLater() takes effect only back in the event loop. Without hide() the old report would
    // keep its place in the layout and stand above the new one until then.
    if (m_report) {
        m_report->hide();
        m_report->deleteLater();
    }
    // The address is read when the report is made, which is why a new period needs a new AdminData
    // and not just an update.
    auto* report = new AdminData(
        m_container, m_pnl->url(), QStringLiteral("P&L"),
        [this](const Json& answer, QWidget* parent) { return buildReport(answer, parent); }, this);
    report->setObjectName(QStringLiteral("pnlReport"));
    m_report = report;
    m_reportHost->addWidget(report);
}

// Turns a loaded answer into widgets under the given parent. Text and figures come ready from
// adminPnlReport(), so this only decides the order and which lines appear.
QWidget* AdminPnlView::buildReport(const Json& answer, QWidget* parent) {
    const AdminPnlReport report = adminPnlReport(answer);
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    // The two warnings are independent: both can show, the one for missing figures first.
    if (report.incomplete)
        column->addWidget(pnlWarning(pnl_text::kIncomplete, box, QStringLiteral("pnlIncomplete")));
    if (report.stale)
        column->addWidget(pnlWarning(pnl_text::kStale, box, QStringLiteral("pnlStale")));
    column->addWidget(
        plainLabel(report.periodLine, box, QStringLiteral("pnlPeriodLine"), QStringLiteral("muted")));
    column->addWidget(adminFacts(report.facts, box));
    column->addWidget(plainLabel(report.splitLine, box, QStringLiteral("pnlSplitLine")));
    column->addWidget(
        plainLabel(report.otherLine, box, QStringLiteral("pnlOtherLine"), QStringLiteral("muted")));
    for (const AdminPnlProvider& provider : report.providers)
        column->addWidget(pnlProviderRow(provider, box));
    return box;
}

// Makes one card for each record, with its actions, or a single note when there are none. It runs
// again for each answer, so the buttons are passed to track() every time.
QWidget* AdminPnlView::buildCosts(const Json& answer, QWidget* parent) {
    const std::vector<Json> records = adminList(answer, "subscriptions");
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    if (records.empty())
        column->addWidget(mutedNote(QStringLiteral("No manual costs."), box, QStringLiteral("pnlNoCosts")));
    // Read once before the loop, so that all cards are judged against the same day even if
    // midnight UTC passes meanwhile.
    const QString today = m_pnl->todayUtc();
    for (const Json& record : records) {
        const AdminPnlCost cost = adminPnlCost(record, today);
        auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::lg}, box);
        panel->setObjectName(QStringLiteral("pnlCost"));
        auto* body = new QWidget(panel);
        auto* lines = new QVBoxLayout(body);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(theme::spacing::xs);
        QLabel* title = plainLabel(cost.title, body, QStringLiteral("pnlCostTitle"));
        theme::setVariant(*title, QStringLiteral("title"));
        lines->addWidget(title);
        lines->addWidget(plainLabel(cost.amountLine, body, QStringLiteral("pnlCostAmount")));
        lines->addWidget(
            plainLabel(cost.datesLine, body, QStringLiteral("pnlCostDates"), QStringLiteral("muted")));
        if (!cost.notes.isEmpty())
            lines->addWidget(pnlSelectable(cost.notes, body, QStringLiteral("pnlCostNotes")));
        auto* actions = new QHBoxLayout;
        actions->setSpacing(theme::spacing::sm);
        QPushButton* editButton = keyedButton(QStringLiteral("Edit cost"), QStringLiteral("pnlEditCost"),
                                              QStringLiteral("outlined"), body);
        editButton->setAutoDefault(false);
        track(editButton);
        // The record is copied into the handler. The vector it comes from is local and gone by the
        // time anyone clicks.
        connect(editButton, &QPushButton::clicked, this, [this, record] { edit(record); });
        actions->addWidget(editButton);
        // A cost that can't be ended gets no button at all, rather than a disabled one.
        if (cost.canEnd) {
            QPushButton* end = keyedButton(QStringLiteral("End cost"), QStringLiteral("pnlEndCost"),
                                           QStringLiteral("text"), body);
            end->setAutoDefault(false);
            track(end);
            connect(end, &QPushButton::clicked, this,
                    [this, record] { runDetached(m_pnl->endCost(record), QStringLiteral("P&L end cost")); });
            actions->addWidget(end);
        }
        actions->addStretch(1);
        lines->addSpacing(theme::spacing::xs);
        lines->addLayout(actions);
        panel->setChild(body);
        column->addWidget(panel);
    }
    return box;
}

// Opens the cost editor, empty for nullopt and filled for an existing record. The form saves
// through the action it is given, so the outcome of the dialog isn't needed here.
void AdminPnlView::edit(std::optional<Json> record) {
    // The buttons are disabled while the model is busy; this check makes the rule hold for any
    // caller.
    if (m_pnl->busy())
        return;
    AdminCostEditor::Save save = m_pnl->saveAction(record);
    // The builder keeps copies of the record and the save action, because it is called only after
    // edit() has moved on.
    AdminFormBuilder form = [record, save](QWidget* parent) -> QWidget* {
        return new AdminCostEditorForm(record, save, parent);
    };
    // The coroutine lambda captures nothing and gets everything as parameters. Parameters are kept
    // in the coroutine's frame, but captures live in the lambda object, which is destroyed at the
    // end of this statement while the dialog is still open.
    runDetached(
        [](AdminFormBuilder builder, QPointer<AdminPnlView> view, ProviderContainer* c) -> QCoro::Task<void> {
            if (!view)
                co_return;
            (void)co_await showNativeAdminDialog(std::move(builder), view, *c, false, kCostEditorWidth);
        }(std::move(form), QPointer<AdminPnlView>(this), &m_container),
        QStringLiteral("cost editor"));
}

// Lays out the fields in a scrolling part, with the title above it and the error line and buttons
// below. Values live in the AdminCostEditor: each edit is passed to it, and render() reads the
// state back from it.
AdminCostEditorForm::AdminCostEditorForm(std::optional<Json> record, AdminCostEditor::Save saveAction,
                                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pnlCostEditor"));
    // Created before any field, since the title and the starting values are read from it. As a
    // child of the form it is destroyed with the form.
    m_editor = new AdminCostEditor(std::move(record), std::move(saveAction), this);
    setMaximumWidth(kCostEditorWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(theme::spacing::md);
    QLabel* title = plainLabel(m_editor->title(), this, QStringLiteral("pnlEditorTitle"));
    theme::setVariant(*title, QStringLiteral("title"));
    outer->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("pnlEditorScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body takes the width of the scroll area, so with the horizontal bar off only the height
    // ever needs scrolling.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("pnlEditorBody"));
    // The panel's own colour shows through the scrolling part.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#pnlEditorScroll, QWidget#pnlEditorBody "
                                         "{ background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);

    // Adds a caption and its field to the column, so the order of the calls is the order on the
    // form. The buddy link ties the label to the field, and the accessible name gives screen
    // readers the same text.
    const auto caption = [body, column](const QString& text, QWidget* field) {
        QLabel* label = plainLabel(text, body);
        label->setFont(theme::uiFont(13, QFont::DemiBold));
        label->setBuddy(field);
        field->setAccessibleName(text);
        column->addSpacing(theme::spacing::xs);
        column->addWidget(label);
        column->addWidget(field);
    };
    // The fields, their order, their limits and which are required come from this table. Each
    // object name is built from the key, as pnlInput_ followed by the key.
    for (const PnlInputField& described : adminPnlInputs()) {
        const QString key = QStringLiteral("pnlInput_") + QString::fromLatin1(described.key);
        const QString label = QString::fromLatin1(described.label);
        const PnlInput input = described.input;
        if (input == PnlInput::notes) {
            auto* notes = new QPlainTextEdit(m_editor->value(input), body);
            notes->setObjectName(key);
            // Tab moves on to the next field, as in the other inputs, instead of being typed into
            // the notes.
            notes->setTabChangesFocus(true);
            // With a line spacing of 18, for example, three lines take 54 pixels, and spacing::lg
            // is added as room for the margins.
            notes->setFixedHeight(notes->fontMetrics().lineSpacing() * kCostNotesLines + theme::spacing::lg);
            const int cap = described.limit;
            // Setting the shortened text fires textChanged again from inside this handler. With a
            // cap of 10 and 12 characters pasted, the inner call sees 10, which is not above the
            // cap, so it only stores the value and the nesting ends there.
            connect(notes, &QPlainTextEdit::textChanged, this, [this, notes, cap] {
                // QPlainTextEdit has no maximum length of its own.
                if (notes->toPlainText().size() > cap) {
                    notes->setPlainText(notes->toPlainText().left(cap));
                    // setPlainText() puts the cursor back at the start; without this line, typing
                    // at the limit would go on in front of the text.
                    notes->moveCursor(QTextCursor::End);
                }
                m_editor->setValue(PnlInput::notes, notes->toPlainText());
            });
            caption(label, notes);
            m_inputs[input] = notes;
        } else {
            auto* field = new QLineEdit(m_editor->value(input), body);
            field->setObjectName(key);
            field->setMaxLength(described.limit);
            connect(field, &QLineEdit::textChanged, this,
                    [this, input](const QString& text) { m_editor->setValue(input, text); });
            // Enter saves from a single-line field; in the notes it starts a new line. save()
            // itself checks whether saving is possible.
            connect(field, &QLineEdit::returnPressed, this, [this] { save(); });
            caption(label, field);
            m_inputs[input] = field;
        }
        // The hint sits right under its field and starts hidden. Only required inputs get an entry
        // in m_required, so render() has no others to consider.
        if (described.required) {
            QLabel* required = plainLabel(pnl_text::kRequired, body, key + QStringLiteral("Required"));
            required->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kAdminAlertRed).name()));
            required->setFont(theme::uiFont(12));
            required->hide();
            column->addWidget(required);
            m_required[input] = required;
        }
    }
    // Makes a box whose items carry the stored value as data. The form is only its first parent:
    // caption() adds it to the body's layout, which moves it under the body.
    const auto menu = [this](const std::vector<std::pair<QString, QString>>& choices, const QString& current,
                             const QString& key) {
        auto* box = new QComboBox(this);
        box->setObjectName(key);
        for (const auto& [value, text] : choices)
            box->addItem(text, value);
        // findData() gives -1 for a value that is not among the choices, and the box then stays on
        // its first item.
        const int at = box->findData(current);
        if (at >= 0)
            box->setCurrentIndex(at);
        return box;
    };
    m_cadence = menu(kPnlCadences, m_editor->cadence(), QStringLiteral("pnlCadence"));
    caption(QStringLiteral("Cadence"), m_cadence);
    m_scope = menu(kPnlScopes, m_editor->scope(), QStringLiteral("pnlScope"));
    caption(QStringLiteral("Scope"), m_scope);
    // Connected after both boxes have their starting choice, so setting that choice isn't reported
    // to the editor as an edit.
    connect(m_cadence, &QComboBox::currentIndexChanged, this,
            [this] { m_editor->setCadence(m_cadence->currentData().toString()); });
    connect(m_scope, &QComboBox::currentIndexChanged, this,
            [this] { m_editor->setScope(m_scope->currentData().toString()); });
    column->addStretch(1);
    scroll->setWidget(body);
    // Measured only now, because the size hint needs the complete body. A body 300 high gets a
    // minimum of 300; one 650 high gets 400 and scrolls.
    scroll->setMinimumHeight(std::min(body->sizeHint().height(), kCostEditorMinScroll));
    outer->addWidget(scroll, 1);

    // Outside the scroll area, so that a failure can be seen wherever the fields are scrolled to.
    m_error = plainLabel({}, this, QStringLiteral("pnlEditorError"));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kAdminAlertRed).name()));
    m_error->hide();
    outer->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = keyedButton(QStringLiteral("Cancel"), QStringLiteral("pnlEditorCancel"),
                           QStringLiteral("text"), this);
    m_save = keyedButton(QStringLiteral("Save cost"), QStringLiteral("pnlEditorSave"), {}, this);
    for (QPushButton* button : {m_cancel, m_save}) {
        // Keeps Enter from pressing one of these buttons by default; the single-line fields handle
        // the key themselves.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    outer->addLayout(buttons);
    // Asks the editor again before closing, and looks the dialog up at the time of the click.
    // Where there is no dialog around the form, nothing happens.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_editor->canCancel())
            return;
        if (ModalOverlay* dialog = ModalOverlay::of(this))
            dialog->dismiss();
    });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_editor, &AdminCostEditor::changed, this, [this] { render(); });
    render();
}

// Reached from the button and from Enter in a field. Enter isn't held back by a disabled button,
// so the check here is what stops a second save or one that isn't allowed yet.
void AdminCostEditorForm::save() {
    if (!m_editor->canSave())
        return;
    // As in edit(), the coroutine lambda gets guarded pointers as parameters and captures nothing,
    // because it outlives this call.
    runDetached(
        [](QPointer<AdminCostEditorForm> form, QPointer<AdminCostEditor> editor) -> QCoro::Task<void> {
            // The form may be gone when the save ends, so it is tested before use. Only a
            // successful save finishes the dialog with true; otherwise it stays open with the
            // entries in place.
            const bool saved = co_await editor->save();
            if (saved && form)
                if (ModalOverlay* dialog = ModalOverlay::of(form))
                    dialog->finish(true);
        }(QPointer<AdminCostEditorForm>(this), QPointer<AdminCostEditor>(m_editor)),
        QStringLiteral("cost save"));
}

// The one place that turns the editor's state into widget state, run at the end of the constructor
// and on each change. While a save runs, all inputs and both menus are locked, so the values can't
// change under it.
void AdminCostEditorForm::render() {
    setAdminDialogBusy(this, m_editor->saving());
    // The hints wait for the first attempt to save, so a new form doesn't open full of red text.
    // After that they follow the values: an empty required field shows its hint, and filling it
    // hides the hint again.
    const bool tried = m_editor->triedSave();
    for (const auto& [input, label] : m_required)
        label->setVisible(tried && m_editor->value(input).isEmpty());
    for (const auto& [input, field] : m_inputs)
        field->setEnabled(!m_editor->saving());
    m_cadence->setEnabled(!m_editor->saving());
    m_scope->setEnabled(!m_editor->saving());
    pnlShowLine(*m_error, m_editor->error());
    // Both buttons use the same tests as their handlers, so what looks clickable and what a click
    // does agree.
    m_cancel->setEnabled(m_editor->canCancel());
    m_save->setEnabled(m_editor->canSave());
    m_save->setText(m_editor->saving() ? QStringLiteral("Saving\u2026") : QStringLiteral("Save cost"));
}

} // namespace dadav
