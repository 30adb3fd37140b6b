// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/newsletter/ui/admin_communications_screen.h"

#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_json.h"
#include "features/admin/admin_read_repository.h"
#include "features/admin/ui/admin_frame.h"
#include "features/admin/ui/admin_report.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"

#include <nlohmann/json.hpp>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the sent newsletters and messages, and the opened one with its body and recipients.
// CommunicationsHistoryView keeps a single CommunicationsHistoryState; choosing a channel, paging,
// opening and closing go through change(), which edits that state and calls show(). show() puts a
// new AdminData report for the state's path in place of the old one, and the report calls build()
// to turn the JSON answer into widgets. The filter row lies outside the report, so it survives
// each swap. Widgets belong to their Qt parents.
QLabel* historyLine(const QString& text, const QString& key, QWidget* parent, int size = 0,
                    bool bold = false) {
    QLabel* label = plainLabel(text, parent, key);
    // Bold only counts together with a size: at size 0 the label keeps the font it has and the
    // flag is ignored.
    if (size > 0)
        label->setFont(theme::uiFont(size, bold ? QFont::Bold : QFont::Normal));
    return label;
}

QPushButton* historyButton(const QString& text, const QString& key, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setAccessibleName(text);
    // Push buttons inside a dialog are auto-default, so Enter could press one; this turns that
    // off.
    button->setAutoDefault(false);
    theme::setVariant(*button, QStringLiteral("outlined"));
    return button;
}

} // namespace

// AdminPage receives a factory for the history view, not a finished widget. The factory captures
// the container by reference, so the container has to outlive the screen.
AdminCommunicationsScreen::AdminCommunicationsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("adminCommunicationsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AdminPage(
        container, QStringLiteral("Send history"),
        [&container](QWidget* parent) -> QWidget* {
            return new CommunicationsHistoryView(container, parent);
        },
        this));
}

// Builds the parts that last as long as the view, namely the scroll area, the filter row and the
// empty host for reports, and ends by adding the first report. The container is held by reference
// and must outlive the view.
CommunicationsHistoryView::CommunicationsHistoryView(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("communicationsHistory"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const CentredScroll scroll = centredScrollColumn(
        kAdminListMaxWidth,
        QMargins(theme::spacing::xxl, theme::spacing::md, theme::spacing::xxl, theme::spacing::xxl), this);
    scroll.scroll->setObjectName(QStringLiteral("communicationsScroll"));
    outer->addWidget(scroll.scroll, 1);
    QWidget* page = scroll.scroll->widget();

    auto* filters = new QHBoxLayout;
    m_type = new QComboBox(page);
    m_type->setObjectName(QStringLiteral("communicationsType"));
    m_type->setAccessibleName(QStringLiteral("Channel"));
    for (const CommunicationsTypeChoice& choice : communicationsTypeChoices())
        m_type->addItem(choice.label, choice.value);
    // activated fires only when the user picks an entry, not when code sets the index. It also
    // fires when the current entry is picked again, which simply rebuilds the report.
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        const QString value = m_type->itemData(index).toString();
        change([value](CommunicationsHistoryState& s) { s.chooseType(value); });
    });
    filters->addWidget(m_type);
    QPushButton* refresh =
        historyButton(QStringLiteral("Refresh"), QStringLiteral("communicationsRefresh"), page);
    // The path is read at the click, so the button refreshes whatever page or message is open by
    // then. The state stays as it is, and no new report is made here.
    connect(refresh, &QPushButton::clicked, this,
            [this] { m_container.invalidate(adminReadProvider(m_state.path())); });
    filters->addWidget(refresh);
    filters->addStretch(1);
    scroll.column->addLayout(filters);
    // Holds only the current report. The stretch added after it takes the spare height, so a short
    // report stays at the top.
    m_host = new QVBoxLayout;
    m_host->setContentsMargins(0, 0, 0, 0);
    scroll.column->addLayout(m_host);
    scroll.column->addStretch(1);
    // This is the class's own show(), which hides QWidget::show(): it creates the report and
    // doesn't make the widget visible. It has to come after m_host is set, because the report is
    // added there.
    show();
}

// The step must run before show(), which reads the path from the changed state.
void CommunicationsHistoryView::change(const std::function<void(CommunicationsHistoryState&)>& step) {
    step(m_state);
    show();
}

void CommunicationsHistoryView::show() {
    // change() is often reached from a button inside the old report, so deleting that report at
    // once would destroy the sender in the middle of its own signal. deleteLater waits for the
    // event loop, and hide() keeps the two reports from showing together until then. On the first
    // call there is no old report.
    if (m_report) {
        m_report->hide();
        m_report->deleteLater();
    }
    // The callback captures this, which holds because the report is a child of the view and is
    // destroyed along with it.
    auto* report = new AdminData(
        m_container, m_state.path(), QStringLiteral("Send history"),
        [this](const Json& answer, QWidget* parent) { return build(answer, parent); }, this);
    m_report = report;
    m_host->addWidget(report);
}

QWidget* CommunicationsHistoryView::build(const Json& answer, QWidget* parent) {
    // at() throws on a missing key, so each part of the answer is looked up only after is_object()
    // and contains(). The same guard protects the parts below.
    const Json history =
        adminMap(answer.is_object() && answer.contains("history") ? &answer.at("history") : nullptr);
    const Json recipients =
        adminMap(answer.is_object() && answer.contains("recipients") ? &answer.at("recipients") : nullptr);
    // Without profiles the row helpers still get an array, just an empty one.
    const Json profiles =
        answer.is_object() && answer.contains("profiles") ? answer.at("profiles") : Json::array();
    const Json scope =
        adminMap(answer.is_object() && answer.contains("scope") ? &answer.at("scope") : nullptr);
    // Both a missing key and a JSON null mean that no message is open. The pointer refers into the
    // answer, so it's used only during this call and never captured by a handler.
    const Json* selected =
        answer.is_object() && answer.contains("selected") && !answer.at("selected").is_null()
            ? &answer.at("selected")
            : nullptr;
    const std::vector<Json> rows = adminRows(history.contains("rows") ? &history.at("rows") : nullptr);

    // Parented at once, so the returned widget and everything built in it already has an owner.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    if (QLabel* note = adminScope(scope, box))
        column->addWidget(note);

    // The opened message is drawn above the list, which still follows below it.
    if (selected) {
        const CommunicationsSelectedView view = communicationsSelectedView(*selected, profiles);
        auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::lg}, box);
        panel->setObjectName(QStringLiteral("communicationsSelected"));
        auto* body = new QWidget(panel);
        auto* lines = new QVBoxLayout(body);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(theme::spacing::sm);
        lines->addWidget(
            historyLine(view.subject, QStringLiteral("communicationsSelectedSubject"), body, 22, true));
        lines->addWidget(historyLine(view.kinds, QStringLiteral("communicationsSelectedKinds"), body));
        QLabel* by = historyLine(view.sentBy, QStringLiteral("communicationsSelectedBy"), body);
        theme::setVariant(*by, QStringLiteral("muted"));
        lines->addWidget(by);
        // The toggle is checked before its signal is connected, so the handler doesn't run while
        // building; the arrow and the visible text already agree. Whether the body is folded isn't
        // part of m_state, so the next report starts with it open.
        auto* toggle = new QToolButton(body);
        toggle->setObjectName(QStringLiteral("communicationsBodyToggle"));
        toggle->setText(QStringLiteral("Message body"));
        toggle->setAccessibleName(QStringLiteral("Message body"));
        toggle->setCheckable(true);
        toggle->setChecked(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setArrowType(Qt::DownArrow);
        lines->addWidget(toggle);
        QLabel* text = historyLine(view.body, QStringLiteral("communicationsBody"), body);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        lines->addWidget(text);
        // The label is the connection's context object, so the handler is dropped when the label
        // is destroyed; the toggle it also captures has the same parent.
        connect(toggle, &QToolButton::toggled, text, [toggle, text](bool open) {
            text->setVisible(open);
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        });
        QLabel* caption = historyLine(QStringLiteral("Recipients"),
                                      QStringLiteral("communicationsRecipientsCaption"), body, 15, true);
        lines->addWidget(caption);
        std::vector<QStringList> cells;
        for (const Json& row : adminRows(recipients.contains("rows") ? &recipients.at("rows") : nullptr))
            cells.push_back(communicationsRecipientCells(row, profiles));
        QWidget* table = adminTable(kCommunicationsRecipientHeaders, cells, body);
        lines->addWidget(table);
        // Steps through the recipients of the opened message only. The pager at the end of the box
        // moves the list of dispatches through toPage() on the same state.
        auto* recipientPager = new AdminPager(
            recipients,
            [this](std::int64_t page) {
                change([page](CommunicationsHistoryState& s) { s.toRecipientPage(page); });
            },
            body);
        recipientPager->setObjectName(QStringLiteral("communicationsRecipientPager"));
        lines->addWidget(recipientPager);
        QPushButton* close =
            historyButton(QStringLiteral("Close message"), QStringLiteral("communicationsClose"), body);
        connect(close, &QPushButton::clicked, this,
                [this] { change([](CommunicationsHistoryState& s) { s.close(); }); });
        lines->addWidget(close, 0, Qt::AlignLeft);
        panel->setChild(body);
        column->addWidget(panel);
        // Added only with an opened message, to part it from the list.
        auto* rule = new QFrame(box);
        rule->setFrameShape(QFrame::HLine);
        column->addWidget(rule);
    }

    // The note takes the place of the rows, but the pager is still added below it, so an empty
    // page keeps its paging controls.
    if (rows.empty())
        column->addWidget(mutedNote(QStringLiteral("No messages in this view."), box,
                                    QStringLiteral("communicationsEmpty")));
    // Numbers the object names by position, starting at 0 in each build: the first row gets
    // "communicationsDispatch0" and "communicationsView0". The labels inside the panels share the
    // same names from row to row, so they have to be looked up within their panel.
    int index = 0;
    for (const Json& row : rows) {
        const CommunicationsDispatchView view = communicationsDispatchView(row, profiles);
        auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::md}, box);
        panel->setObjectName(QStringLiteral("communicationsDispatch%1").arg(index));
        auto* body = new QWidget(panel);
        auto* lines = new QVBoxLayout(body);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(theme::spacing::xxs);
        lines->addWidget(historyLine(view.title, QStringLiteral("communicationsTitle"), body, 17, true));
        lines->addWidget(historyLine(view.kinds, QStringLiteral("communicationsKinds"), body));
        lines->addWidget(historyLine(view.counts, QStringLiteral("communicationsCounts"), body));
        QLabel* created = historyLine(view.created, QStringLiteral("communicationsCreated"), body);
        theme::setVariant(*created, QStringLiteral("muted"));
        lines->addWidget(created);
        // An optional line: a dispatch without a scheduled text gets no empty label.
        if (view.scheduled)
            lines->addWidget(historyLine(*view.scheduled, QStringLiteral("communicationsScheduled"), body));
        QPushButton* open = historyButton(QStringLiteral("View message & recipients"),
                                          QStringLiteral("communicationsView%1").arg(index), body);
        // The id and channel are copied into the handler because view ends with this turn of the
        // loop, long before a click. The channel goes along with the id, as open() takes both.
        connect(open, &QPushButton::clicked, this, [this, id = view.id, channel = view.channel] {
            change([id, channel](CommunicationsHistoryState& s) { s.open(id, channel); });
        });
        lines->addSpacing(theme::spacing::xs);
        lines->addWidget(open, 0, Qt::AlignLeft);
        panel->setChild(body);
        column->addWidget(panel);
        ++index;
    }
    auto* pager = new AdminPager(
        history,
        [this](std::int64_t page) { change([page](CommunicationsHistoryState& s) { s.toPage(page); }); },
        box);
    pager->setObjectName(QStringLiteral("communicationsPager"));
    column->addWidget(pager);
    return box;
}

} // namespace dadav
