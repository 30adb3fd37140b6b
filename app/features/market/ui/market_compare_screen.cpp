// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/ui/market_compare_screen.h"

#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/market/market_providers.h"
#include "features/market/market_rules.h"
#include "shared/ambient_glow.h"
#include "shared/bottom_sheet.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/modal_overlay.h"
#include "shared/page_parts.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Lets the user put two models side by side and shows a verdict with a table of their figures. The
// provider's rows arrive in render(), which stores them for the pickers and applies the
// preselection. A tap on a side runs pick(), whose bottom sheet returns a row index, and choose()
// turns that into a model for the side. Both paths end in renderSides(), which rebuilds the result
// card from m_sides.
constexpr int kPickHeight = 44;

// The text colour goes through a style sheet by its #rrggbb name, so any transparency in the
// colour is lost. The key becomes the object name when one is given.
QLabel* cell(const QString& text, const QFont& font, const QColor& colour, Qt::Alignment align,
             QWidget* parent, const QString& key = {}) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(align | Qt::AlignVCenter);
    // Names come from data, so characters such as < are shown as they are and not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    if (!key.isEmpty())
        label->setObjectName(key);
    return label;
}

// Lays out three columns: the row's label, side A and side B. Names are in grid row 0, the divider
// in row 1 and the figures from row 2 on.
QWidget* readout(const ModelValue& a, const ModelValue& b, QWidget* parent) {
    auto* table = new QWidget(parent);
    table->setObjectName(QStringLiteral("compareReadout"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, theme::spacing::sm, 0, 0);
    grid->setHorizontalSpacing(theme::spacing::md);
    grid->setVerticalSpacing(theme::spacing::sm);
    // The stretch factors 3, 4 and 4 give the two value columns equal shares, each wider than the
    // labels.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 4);
    grid->setColumnStretch(2, 4);
    const QColor cyan = marketColour(market_colour::kCyan);
    const QColor text = theme::color(theme::Role::Text);
    const QColor muted = theme::color(theme::Role::MutedText);
    const QFont header = theme::uiFont(12, QFont::Bold);
    const QFont value = theme::monoFont(14, QFont::Bold, true);
    const QFont label = theme::spaced(theme::monoFont(11), 1.2);
    grid->addWidget(cell(a.name(), header, cyan, Qt::AlignHCenter, table, QStringLiteral("compareNameA")), 0,
                    1);
    grid->addWidget(cell(b.name(), header, cyan, Qt::AlignHCenter, table, QStringLiteral("compareNameB")), 0,
                    2);
    auto* divider = new QFrame(table);
    divider->setFrameShape(QFrame::HLine);
    theme::setVariant(*divider, QStringLiteral("divider"));
    grid->addWidget(divider, 1, 0, 1, 3);
    // A figure is described once, with a function that formats it, and the loop applies that
    // function to both models. A new line in the table needs just another entry.
    struct Row {
        QString label;
        QString key;
        std::function<QString(const ModelValue&)> value;
    };
    const Row rows[] = {
        {QStringLiteral("Median resale"), QStringLiteral("compareMedian"),
         [](const ModelValue& m) { return marketMoney(m.medianPrice()); }},
        {QStringLiteral("Typical range"), QStringLiteral("compareRange"),
         [](const ModelValue& m) { return typicalRangeText(m.p25(), m.p75()); }},
        {QStringLiteral("Recent sales"), QStringLiteral("compareSales"),
         [](const ModelValue& m) { return QString::number(m.saleCount()); }},
        {QStringLiteral("Steadiness"), QStringLiteral("compareSteadiness"),
         [](const ModelValue& m) { return m.steadiness(); }},
    };
    int at = 2;
    for (const Row& row : rows) {
        grid->addWidget(cell(row.label.toUpper(), label, muted, Qt::AlignLeft, table), at, 0);
        // The side's letter completes the key, so the median cells are "compareMedianA" and
        // "compareMedianB".
        grid->addWidget(cell(row.value(a), value, text, Qt::AlignHCenter, table, row.key + u'A'), at, 1);
        grid->addWidget(cell(row.value(b), value, text, Qt::AlignHCenter, table, row.key + u'B'), at, 2);
        ++at;
    }
    return table;
}

} // namespace

// Every row has the same height, which comparePickerContent() counts on when it works out the
// list's minimum height.
QSize ComparePickDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kPickHeight};
}

void ComparePickDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // The cast is unchecked, so this delegate belongs on lists backed by a CompareRowsModel.
    const auto* model = static_cast<const CompareRowsModel*>(index.model());
    painter->save();
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(option.rect, theme::color(theme::Role::Accent, 0.08));
    const QFont font = theme::uiFont(15);
    painter->setFont(font);
    painter->setPen(theme::color(theme::Role::Text));
    const QRect text = option.rect.adjusted(theme::spacing::lg, 0, -theme::spacing::lg, 0);
    // The name is cut to the padded width, as the fixed row height leaves no room for a second
    // line.
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      elided(model->row(index.row()).name(), font, text.width()));
    painter->setPen(theme::color(theme::Role::Line));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

// Builds the sheet's content with its own model, so the list keeps showing the rows it was opened
// with. The model and the list are children of the content widget and go away with it.
QWidget* comparePickerContent(const std::vector<ModelValue>& rows, QWidget* parent) {
    auto* content = new QWidget(parent);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* model = new CompareRowsModel([](const ModelValue& row) { return row.name(); }, content);
    model->setRows(rows);
    auto* list = new MarketList(QStringLiteral("comparePickList"), QStringLiteral("Models"), content);
    list->setModel(model);
    list->setItemDelegate(new ComparePickDelegate(list));
    // Room for up to 12 rows: 5 models ask for 220 pixels, while 30 ask for 12 * 44 = 528 and the
    // rest is reached by scrolling.
    list->setMinimumHeight(std::min(int(rows.size()), 12) * kPickHeight);
    column->addWidget(list);
    QObject::connect(list, &MarketList::rowActivated, content, [content](int row) {
        // The sheet is looked up at the time of the click, because pick() builds this content
        // before the sheet that holds it exists. The row index is the sheet's result.
        if (auto* sheet = ModalOverlay::of(content))
            sheet->finish(row);
    });
    return content;
}

MarketCompareScreen::MarketCompareScreen(ProviderContainer& container, std::optional<ModelKey> preselect,
                                         QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_preselect(std::move(preselect)) {
    setObjectName(QStringLiteral("marketCompareScreen"));
    auto* bar = new FrostedAppBar(QStringLiteral("Compare"), this);
    QVBoxLayout* page = marketPage(*this, bar, AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond());
    const MarketScrollPage scrollPage = marketScrollPage(this);
    QWidget* content = scrollPage.scroll->widget();
    QVBoxLayout* column = scrollPage.column;
    // Side 0 is A and side 1 is B; pick(), choose() and renderSides() use the same numbering.
    for (int side = 0; side < 2; ++side) {
        const QString letter = side == 0 ? QStringLiteral("A") : QStringLiteral("B");
        auto* picker = new GlassPanel(content);
        picker->setObjectName(QStringLiteral("compareSide") + letter);
        picker->setAccessibleName(QStringLiteral("Side ") + letter);
        auto* row = frameLayout<QHBoxLayout>(*picker);
        row->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(mutedNote(QStringLiteral("Side ") + letter, picker));
        // Created without text; renderSides() writes the model's name or the prompt.
        m_sideNames[side] =
            themedLabel(QString(), theme::uiFont(16, QFont::DemiBold), theme::Role::Text, picker,
                        QStringLiteral("compareSide") + letter + QStringLiteral("Name"));
        texts->addWidget(m_sideNames[side]);
        row->addLayout(texts, 1);
        auto* icon = new QLabel(picker);
        icon->setPixmap(
            iconPixmap(Icon::Search, theme::color(theme::Role::MutedText), 20, devicePixelRatioF()));
        row->addWidget(icon);
        picker->setTapHandler([this, side] { pick(side); });
        column->addWidget(picker);
    }
    // A separate layout keeps the result card's place below the pickers while renderSides()
    // removes and adds the card. The stretch after it takes up the spare height.
    m_resultHost = new QVBoxLayout;
    column->addLayout(m_resultHost);
    column->addStretch(1);
    m_body = new MarketLoadStates(container, QStringLiteral("compareBody"), scrollPage.scroll, this);
    page->addWidget(m_body, 1);
    // Listening starts after the widgets are built, since render() uses m_body, the side labels
    // and m_resultHost.
    container.listen(this, allModelsProvider, [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
    render();
}

void MarketCompareScreen::pick(int side) {
    marketSelectionClick(m_container);
    // The sheet's callback runs later, when this screen may be gone; the guarded pointer is then
    // null and the result is dropped.
    QPointer<MarketCompareScreen> self(this);
    // The sheet returns an index, so it must be read against the rows that were on show. render()
    // can replace m_rows while the sheet is open, and this copy keeps the index pointing at the
    // picked model.
    const std::vector<ModelValue> rows = m_rows;
    BottomSheet::open(this, comparePickerContent(rows), [self, side, rows](const ModalResult& result) {
        if (!self || !result)
            return;
        const int row = result->toInt();
        // Protects the lookup below from an index outside the copied rows, which includes any
        // index when there are none.
        if (row >= 0 && row < int(rows.size()))
            self->choose(side, rows[std::size_t(row)]);
    });
}

void MarketCompareScreen::choose(int side, const ModelValue& model) {
    (side == 0 ? m_sides.a : m_sides.b) = model;
    renderSides();
}

void MarketCompareScreen::render() {
    auto rows = m_body->follow(allModelsProvider, QStringLiteral("Couldn't load models to compare."));
    // Without rows the sides and the result card stay as they are.
    if (!rows)
        return;
    m_rows = std::move(*rows);
    // Runs once the rows are stored and before the sides are drawn, so a model it selects shows in
    // the same pass.
    preselectOnce(m_sides, m_rows, m_preselect);
    renderSides();
    m_body->showContent();
}

// Can be called any number of times: it sets both names, removes the old result and builds a new
// card when both sides are filled.
void MarketCompareScreen::renderSides() {
    const std::optional<ModelValue>* sides[] = {&m_sides.a, &m_sides.b};
    for (int side = 0; side < 2; ++side)
        m_sideNames[side]->setText(*sides[side] ? (*sides[side])->name() : QStringLiteral("Pick a model"));
    // Deleting a widget also takes it out of its layout, so old cards do not pile up in
    // m_resultHost. The pointer is cleared because the early return below may leave no card, and
    // the next call deletes it again.
    delete m_result;
    m_result = nullptr;
    // With one side still open there is nothing to compare, and the dereferences below need both
    // values.
    if (!m_sides.a || !m_sides.b)
        return;
    auto* card = new GlassPanel(this);
    card->setObjectName(QStringLiteral("compareResult"));
    auto* column = frameLayout<QVBoxLayout>(*card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    column->addWidget(cell(QStringLiteral("VERDICT"), theme::spaced(theme::monoFont(11, QFont::Bold), 1.6),
                           marketColour(market_colour::kCyan), Qt::AlignLeft, card));
    column->addWidget(cell(compareVerdict(*m_sides.a, *m_sides.b), theme::uiFont(16, QFont::DemiBold),
                           theme::color(theme::Role::Text), Qt::AlignLeft, card,
                           QStringLiteral("compareVerdict")));
    column->addWidget(readout(*m_sides.a, *m_sides.b, card));
    m_result = card;
    m_resultHost->addWidget(card);
}

} // namespace dadav
