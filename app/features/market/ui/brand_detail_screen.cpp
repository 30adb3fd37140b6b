// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/ui/brand_detail_screen.h"

#include "core/async/detached.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/market/market_controllers.h"
#include "features/market/market_providers.h"
#include "features/market/market_rules.h"
#include "features/market/ui/market_controls.h"
#include "shared/ambient_glow.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/hero_card.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the page of one brand: a summary card with the median, range and counts, a follow button
// in the app bar, and a list of painted model cards. Provider listeners start the work: each
// change makes a render method read the state again and update its own part, so the summary, the
// models and the button can load or fail separately. Search text and order are kept on the screen
// and applied to the loaded rows at each model render. Choosing a card opens that model's page.
// Child widgets have to exist before the listeners are registered, because the render methods use
// them.
QIcon plusIcon(const QColor& colour) {
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 3.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(18, 8), QPointF(18, 28));
    painter.drawLine(QPointF(8, 18), QPointF(28, 18));
    return QIcon(pixmap);
}

} // namespace

// The caller's key names the whole stat, and the value label gets the same key with "Value" added:
// "brandHeroSales" holds a label called "brandHeroSalesValue".
QWidget* heroStat(const QString& label, const QString& value, const QString& key, QWidget* parent) {
    auto* stat = new QWidget(parent);
    stat->setObjectName(key);
    auto* column = new QVBoxLayout(stat);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new SectionLabel(label, stat));
    auto* text = themedLabel(value, theme::monoFont(15, QFont::Bold, true), theme::Role::Text, stat,
                             key + QStringLiteral("Value"));
    column->addWidget(text);
    return stat;
}

// The row is taller than the card by one small gap. paint() takes the same gap off the bottom, and
// renderModels() multiplies the same sum to size the list, so a change here has to be made in all
// three places.
QSize ModelCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kHeight + theme::spacing::sm};
}

// Works from right to left: the median is measured first, then the chevron is placed, and the
// model name and sales line get what is left.
void ModelCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The cast is unchecked. It holds because the screen gives the list a ModelRowsModel directly;
    // a proxy model in between would break it.
    const auto* model = static_cast<const ModelRowsModel*>(index.model());
    const ModelValue& row = model->row(index.row());
    const QRect card = option.rect.adjusted(0, 0, 0, -theme::spacing::sm);
    const bool hover = option.state & QStyle::State_MouseOver;
    paintGlassCard(*painter, card, theme::radius::card,
                   hover ? theme::color(theme::Role::Accent, 0.5) : theme::color(theme::Role::Line));
    const QRect inner =
        card.adjusted(theme::spacing::lg, theme::spacing::sm, -theme::spacing::md, -theme::spacing::sm);
    const QString median = marketMoney(row.medianPrice());
    const QFont medianFont = theme::monoFont(16, QFont::Bold, true);
    const int medianWidth = QFontMetrics(medianFont).horizontalAdvance(median);
    const QRect chevron(inner.right() - 20, inner.center().y() - 10, 20, 20);
    // With an inner width of 300 and a median 60 wide, the text gets 300 - 60 - 20 = 220, less the
    // two gaps that separate text, median and chevron.
    const int textWidth = inner.width() - medianWidth - chevron.width() - 2 * theme::spacing::md;
    // The painter is shared with the rows painted next, so the font and pen set from here on are
    // put back by restore() at the end.
    painter->save();
    const QFont titleFont = theme::uiFont(15, QFont::DemiBold);
    painter->setFont(titleFont);
    painter->setPen(theme::color(theme::Role::Text));
    // The title box starts at 2 and is 24 high, so it ends at 26, where the sales line begins. A
    // long name is shortened to the text width instead of running under the median.
    painter->drawText(QRect(inner.left(), inner.top() + 2, textWidth, 24), Qt::AlignLeft | Qt::AlignVCenter,
                      elided(row.model(), titleFont, textWidth));
    painter->setFont(theme::monoFont(12));
    painter->setPen(theme::color(theme::Role::MutedText));
    painter->drawText(QRect(inner.left(), inner.top() + 26, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                      QString::number(row.saleCount()) + QStringLiteral(" sales"));
    painter->setFont(medianFont);
    painter->setPen(theme::color(theme::Role::Text));
    // The box spans the full inner height, which centres the median against both text lines. It is
    // one pixel wider than the measured text and ends one gap before the chevron.
    painter->drawText(QRect(chevron.left() - theme::spacing::md - medianWidth, inner.top(), medianWidth + 1,
                            inner.height()),
                      Qt::AlignRight | Qt::AlignVCenter, median);
    paintIcon(*painter, Icon::ChevronRight, chevron, theme::color(theme::Role::MutedText));
    painter->restore();
}

// The toggle and the spinner are created before the listener is registered, because render() uses
// the spinner and the first notification may come during registration.
FollowButton::FollowButton(ProviderContainer& container, const QString& brand, QWidget* parent)
    : QToolButton(parent)
    , m_container(container)
    , m_brand(brand) {
    setObjectName(QStringLiteral("followButton"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(16, 16));
    theme::setVariant(*this, QStringLiteral("text"));
    m_toggle = new FollowToggle(container, brand, this);
    // An answer can arrive after the user has left the page, so the error is shown only while the
    // button is visible.
    connect(m_toggle, &FollowToggle::snackBar, this, [this](const QString& text) {
        if (isVisible())
            showSnackBar(this, {.text = text, .error = true});
    });
    // m_following is read at the moment of the click, so the toggle receives the state the button
    // is showing. The task runs detached because a click handler can't wait for it.
    connect(this, &QToolButton::clicked, this,
            [this] { runDetached(m_toggle->toggle(m_following), QStringLiteral("Follow brand")); });
    m_spinner = busyBar(this, QStringLiteral("followButtonBusy"), QStringLiteral("Loading"));
    m_spinner->setFixedSize(40, 4);
    container.listen(this, followingProvider(brand), [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
    render();
}

// Derives the button's whole look from the provider's current state, so it can be called at any
// time after construction and needs no arguments from the listener.
void FollowButton::render() {
    const FollowFace face = followFace(readMarketState(m_container, followingProvider(m_brand)));
    const bool pending = face == FollowFace::Pending;
    m_spinner->setVisible(pending);
    // The spinner isn't in a layout and is centred by hand: in a button 120 wide, the 40 wide bar
    // starts at (120 - 40) / 2 = 40, and going 2 up from the middle centres its height of 4.
    m_spinner->move((width() - m_spinner->width()) / 2, height() / 2 - 2);
    // The button is emptied and disabled but not hidden, so it keeps its place in the app bar. The
    // early return leaves m_following as it was, which does no harm while clicks are off.
    if (face == FollowFace::Hidden) {
        setText({});
        setIcon({});
        setEnabled(false);
        setAccessibleName(QString());
        return;
    }
    // While the state is pending, m_following becomes false without meaning "not followed".
    // Disabling the button keeps a click from acting on that value.
    setEnabled(!pending);
    m_following = face == FollowFace::Following;
    const QColor accent = theme::color(theme::Role::Accent);
    setText(pending ? QString() : m_following ? QStringLiteral("Following") : QStringLiteral("Follow"));
    setIcon(pending ? QIcon() : m_following ? makeIcon(Icon::Check, accent, 16) : plusIcon(accent));
    // A pending button has no text, so a screen reader is given "Loading" instead of an empty
    // name.
    setAccessibleName(pending ? QStringLiteral("Loading") : text());
}

BrandDetailScreen::BrandDetailScreen(ProviderContainer& container, QString brand, MarketNavigation navigation,
                                     QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_brand(std::move(brand))
    , m_navigation(std::move(navigation)) {
    setObjectName(QStringLiteral("brandDetailScreen"));
    auto* follow = new FollowButton(container, m_brand, this);
    // The minimum width keeps the button from shrinking when its text is empty, and leaves room
    // for the spinner.
    follow->setMinimumWidth(120);
    auto* bar = new FrostedAppBar(m_brand, {.actions = {follow}}, this);
    QVBoxLayout* page = marketPage(*this, bar, AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond());

    const MarketScrollPage scrollPage = marketScrollPage(this);
    QWidget* content = scrollPage.scroll->widget();
    QVBoxLayout* column = scrollPage.column;
    // An empty slot above the models label. renderBrand() puts each new hero card here, so the
    // card keeps its position although it is created later than the widgets below it.
    m_heroHost = new QVBoxLayout;
    column->addLayout(m_heroHost);
    m_modelsLabel = new SectionLabel(QString(), content);
    m_modelsLabel->setObjectName(QStringLiteral("brandModelsLabel"));
    column->addWidget(m_modelsLabel);
    m_controls = new ModelControlsBar(container, content);
    column->addWidget(m_controls);

    m_model = new ModelRowsModel(
        [](const ModelValue& row) -> QString {
            return row.model() + QStringLiteral(", ") + marketMoney(row.medianPrice());
        },
        this);
    m_list = new MarketList(QStringLiteral("brandModelList"), QStringLiteral("Models"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ModelCardDelegate(m_list));
    // renderModels() makes the list as tall as its rows, so the surrounding page does the
    // scrolling and the list needs no bar of its own.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // These load states cover just the list, while m_body covers the whole scroll area. A failure
    // of the models therefore leaves the hero card readable.
    m_modelsBody = new MarketLoadStates(container, QStringLiteral("brandModels"), m_list, content);
    column->addWidget(m_modelsBody);
    column->addStretch(1);
    m_body = new MarketLoadStates(container, QStringLiteral("brandBody"), scrollPage.scroll, this);
    page->addWidget(m_body, 1);

    // The row counts through the filtered and sorted rows in m_model, not the provider's order, so
    // the name has to be looked up in that model.
    connect(m_list, &MarketList::rowActivated, this, [this](int row) {
        const QString model = m_model->row(row).model();
        marketSelectionClick(m_container);
        marketPush(m_container, m_navigation, modelLocation(m_brand, model),
                   QVariant::fromValue(ModelKey{m_brand, model}));
    });
    connect(m_controls, &ValueControlsBar::queryChanged, this, [this](const QString& text) {
        m_query = text;
        renderModels();
    });
    // The controls bar passes orders as plain integers. This cast is the reverse of the one in
    // renderModels(), so both sides must use ModelSort's numbering.
    connect(m_controls, &ValueControlsBar::sortChanged, this, [this](int sort) {
        m_sort = ModelSort(sort);
        renderModels();
    });
    connect(m_controls, &ValueControlsBar::ascendingChanged, this, [this](bool ascending) {
        m_ascending = ascending;
        renderModels();
    });
    container.listen(this, brandProvider(m_brand), [this](const auto&, const auto&) { renderBrand(); },
                     {.fireImmediately = true});
    container.listen(this, brandModelsProvider(m_brand), [this](const auto&, const auto&) { renderModels(); },
                     {.fireImmediately = true});
    renderBrand();
    renderModels();
}

void BrandDetailScreen::renderBrand() {
    // The result has two levels: the outer one is empty when there is no loaded value to draw, the
    // inner one when loading worked but no such brand exists. The second case gets its own message
    // below.
    const auto found = m_body->follow(brandProvider(m_brand), QStringLiteral("Couldn't load this brand."));
    if (!found)
        return;
    if (!*found) {
        m_body->showMessage(QStringLiteral("Brand not found."));
        return;
    }
    const BrandValue& row = **found;
    // The hero is rebuilt from scratch on each render. Deleting the old card also takes it out of
    // its layout; on the first run the pointer is null and delete does nothing. m_hero is set
    // again further down, before another render can delete it.
    delete m_hero;
    auto* hero = new HeroCard(theme::color(theme::Role::Accent), theme::spacing::xl, this);
    hero->setObjectName(QStringLiteral("brandHero"));
    auto* heroColumn = frameLayout<QVBoxLayout>(*hero);
    heroColumn->setContentsMargins(0, 0, 0, 0);
    heroColumn->setSpacing(theme::spacing::sm);
    auto* top = new QHBoxLayout;
    top->addWidget(new SectionLabel(QStringLiteral("Median Resale"), hero));
    top->addStretch(1);
    top->addWidget(new SteadinessBadge(row.steadiness(), hero));
    heroColumn->addLayout(top);
    heroColumn->addWidget(themedLabel(marketMoney(row.medianPrice()), theme::monoFont(40, QFont::Bold, true),
                                      theme::Role::Text, hero, QStringLiteral("brandHeroMedian")));
    auto* stats = new QHBoxLayout;
    stats->setSpacing(theme::spacing::xl);
    // A missing lowest or highest price counts as 0, so a brand with neither still gets a range,
    // from $0 to $0.
    stats->addWidget(heroStat(QStringLiteral("Range"),
                              u'$' + wholeDollars(row.minPrice().value_or(0)) + QStringLiteral("\u2013$") +
                                  wholeDollars(row.maxPrice().value_or(0)),
                              QStringLiteral("brandHeroRange"), hero));
    stats->addWidget(heroStat(QStringLiteral("Sales"), QString::number(row.saleCount()),
                              QStringLiteral("brandHeroSales"), hero));
    stats->addWidget(heroStat(QStringLiteral("Models"), QString::number(row.modelCount()),
                              QStringLiteral("brandHeroModels"), hero));
    stats->addStretch(1);
    heroColumn->addLayout(stats);
    m_hero = hero;
    m_heroHost->addWidget(hero);
    // The count comes from the brand record, not from the listed rows, so searching doesn't change
    // it. A count of 12 gives "MODELS · 12".
    m_modelsLabel->setText((QStringLiteral("Models \u00b7 ") + QString::number(row.modelCount())).toUpper());
    m_body->showContent();
}

void BrandDetailScreen::renderModels() {
    // The controls are updated before the rows are checked, so they show the chosen order even
    // while the models are loading or have failed.
    m_controls->show(int(m_sort), m_ascending);
    const auto rows = m_modelsBody->follow(brandModelsProvider(m_brand),
                                           QStringLiteral("Couldn't load this brand's models."));
    if (rows) {
        // The controls are applied to the provider's full rows each time, not to the rows already
        // shown, so clearing the search brings the others back.
        m_model->setRows(applyModelControls(*rows, m_ascending, m_query, m_sort));
        m_modelsBody->showContent();
    }
    // Runs with or without new rows. Three rows ask for three times the card height plus gap, the
    // same height that sizeHint() gives a row.
    m_modelsBody->fitHeight(m_model->rowCount() * (ModelCardDelegate::kHeight + theme::spacing::sm));
}

} // namespace dadav
