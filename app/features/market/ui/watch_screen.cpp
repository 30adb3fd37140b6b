// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/ui/watch_screen.h"

#include "core/async/detached.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/market/market_controllers.h"
#include "features/market/market_providers.h"
#include "features/market/market_rules.h"
#include "shared/ambient_glow.h"
#include "shared/flow_layout.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Lets the user add a product watch, stop active ones and unfollow brands, all on one scrolling
// page. The form holds no state of its own: its controls write to `WatchAddController`, whose
// `changed` signal brings `renderForm` to copy the state back. The two lists follow their
// providers, each through its own `MarketLoadStates`, and are sized to their full content so that
// only the page scrolls. Adding, stopping and unfollowing run as detached tasks.
const QString kWatchIt = QStringLiteral("Watch it");

} // namespace

// A null or empty label falls back to the host, and unknown availability or news choice counts as
// no. A watch not yet checked thus reads "WATCHING", not "IN STOCK".
WatchCard watchCard(const ProductFollow& watch) {
    const auto label = watch.label();
    return {label && !label->isEmpty() ? *label : watch.host(), watch.lastAvailable().value_or(false),
            watch.newsOptin().value_or(false)};
}

// Shared by the painting and the click test, so the place of the button is defined once. In a row
// 400 wide it starts at x 316 and is 68 wide, leaving 16 pixels at the right.
QRect WatchCardDelegate::stopButton(QSize size) {
    return {size.width() - 84, (size.height() - theme::spacing::sm) / 2 - 16, 68, 32};
}

// The extra `sm` is the gap below each card, which `paint` leaves unpainted; `renderWatches`
// counts on the same sum for the list's height.
QSize WatchCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kHeight + theme::spacing::sm};
}

void WatchCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The cast is unchecked: the view's model must be a `WatchRowsModel` itself, so a proxy model
    // in between would break it.
    const auto* model = static_cast<const WatchRowsModel*>(index.model());
    const WatchCard c = watchCard(model->row(index.row()));
    const QRect card = option.rect.adjusted(0, 0, 0, -theme::spacing::sm);
    paintGlassCard(*painter, card);
    // The view uses one painter for all its rows, so the shift and the pens set here must be
    // undone at the end.
    painter->save();
    painter->translate(card.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect stop = stopButton(card.size());
    // The title's width stops short of the button, with one `lg` margin on either side, so a long
    // title is cut with an ellipsis before it reaches "Stop".
    const int width = stop.left() - 2 * theme::spacing::lg;
    const QFont titleFont = theme::uiFont(15, QFont::DemiBold);
    painter->setFont(titleFont);
    painter->setPen(theme::color(theme::Role::Text));
    painter->drawText(QRect(theme::spacing::lg, 12, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
                      elided(c.title, titleFont, width));
    const QColor status = marketColour(c.inStock ? market_colour::kGreen : market_colour::kGrey);
    const QPointF dot(theme::spacing::lg + 3.5, 46);
    if (c.inStock) {
        // Three translucent discs of radius 9.5, 7.5 and 5.5 form the halo; they overlap, so it
        // grows denser towards the solid dot of 3.5.
        for (int i = 3; i >= 1; --i) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(theme::withAlpha(status, 0.12));
            painter->drawEllipse(dot, 3.5 + i * 2, 3.5 + i * 2);
        }
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(status);
    painter->drawEllipse(dot, 3.5, 3.5);
    const QFont statusFont = theme::spaced(theme::monoFont(11, QFont::Bold), 1.0);
    painter->setFont(statusFont);
    painter->setPen(status);
    const QString text = c.inStock ? QStringLiteral("IN STOCK") : QStringLiteral("WATCHING");
    const int textX = theme::spacing::lg + 14;
    painter->drawText(QRect(textX, 38, width, 16), Qt::AlignLeft | Qt::AlignVCenter, text);
    if (c.news) {
        painter->setPen(marketColour(market_colour::kAmber));
        // Measured with the font the status was drawn in, so "+NEWS" follows directly after either
        // status text, whatever its length.
        painter->drawText(QRect(textX + QFontMetrics(statusFont).horizontalAdvance(text) + theme::spacing::sm,
                                38, width, 16),
                          Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("+NEWS"));
    }
    painter->setFont(theme::uiFont(14, QFont::DemiBold));
    painter->setPen(theme::color(theme::Role::Accent));
    // Only painted text, not a widget; the `rowActivated` handler in `WatchScreen` decides whether
    // a click hit it.
    painter->drawText(stop, Qt::AlignCenter, QStringLiteral("Stop"));
    painter->restore();
}

WatchScreen::WatchScreen(ProviderContainer& container, MarketNavigation navigation, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_navigation(std::move(navigation)) {
    setObjectName(QStringLiteral("watchScreen"));
    auto* bar = new FrostedAppBar(QStringLiteral("My Watch"), {.automaticallyImplyLeading = false}, this);
    QVBoxLayout* page =
        marketPage(*this, bar, marketColour(market_colour::kViolet), marketColour(market_colour::kCyan));
    const MarketScrollPage scrollPage = marketScrollPage(this);
    QWidget* content = scrollPage.scroll->widget();
    QVBoxLayout* column = scrollPage.column;
    page->addWidget(scrollPage.scroll, 1);

    // Created before the form, because the signal connections and the list of frequencies need it.
    m_adder = new WatchAddController(container, this);
    column->addWidget(new SectionLabel(QStringLiteral("Track a product"), content));
    auto* form = new GlassPanel(content);
    auto* formColumn = frameLayout<QVBoxLayout>(*form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(theme::spacing::sm);
    formColumn->addWidget(mutedNote(QStringLiteral("Product URL"), form));
    m_url = new QLineEdit(form);
    m_url->setObjectName(QStringLiteral("watchUrl"));
    m_url->setAccessibleName(QStringLiteral("Product URL"));
    m_url->setPlaceholderText(QStringLiteral("https://\u2026"));
    m_url->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    formColumn->addWidget(m_url);
    auto* newsRow = new QHBoxLayout;
    m_news = new ToggleSwitch(QStringLiteral("Also sweep the web for news (+4 cr)"), form);
    m_news->setObjectName(QStringLiteral("watchNews"));
    newsRow->addWidget(m_news);
    newsRow->addWidget(themedLabel(QStringLiteral("Also sweep the web for news (+4 cr)"), theme::uiFont(14),
                                   theme::Role::Text, form),
                       1);
    formColumn->addLayout(newsRow);
    auto* frequencyRow = new QHBoxLayout;
    frequencyRow->addWidget(
        themedLabel(QStringLiteral("Check frequency"), theme::uiFont(14), theme::Role::Text, form));
    m_frequency = new QComboBox(form);
    m_frequency->setObjectName(QStringLiteral("watchFrequency"));
    m_frequency->setAccessibleName(QStringLiteral("Check frequency"));
    for (int checks : WatchAddController::kChecksPerDayChoices)
        m_frequency->addItem(QString::number(checks) + QStringLiteral("\u00d7/day"), checks);
    // Each entry carries its plain number as item data; the handler and `renderForm` go by that
    // and never parse the "×/day" text.
    frequencyRow->addWidget(m_frequency);
    frequencyRow->addStretch(1);
    m_add = new QPushButton(kWatchIt, form);
    m_add->setObjectName(QStringLiteral("watchAdd"));
    // Set apart from the text, which `renderForm` blanks while adding, so the button keeps a name
    // for screen readers.
    m_add->setAccessibleName(kWatchIt);
    // Keeps the button from shrinking when its text gives way to the busy bar.
    m_add->setMinimumWidth(120);
    m_addBusy = busyBar(m_add, QStringLiteral("watchAddBusy"), QStringLiteral("Adding"));
    m_addBusy->setFixedSize(18, 4);
    frequencyRow->addWidget(m_add);
    formColumn->addLayout(frequencyRow);
    column->addWidget(form);

    connect(m_news, &QAbstractButton::toggled, m_adder, &WatchAddController::setNews);
    // `activated` fires only for the user's choice, so `setCurrentIndex` in `renderForm` doesn't
    // loop back into the controller.
    connect(m_frequency, &QComboBox::activated, this,
            [this](int at) { m_adder->setChecksPerDay(m_frequency->itemData(at).toInt()); });
    connect(m_add, &QPushButton::clicked, this, [this] {
        marketSelectionClick(m_container);
        runDetached(m_adder->add(m_url->text()), QStringLiteral("Add watch"));
    });
    connect(m_adder, &WatchAddController::changed, this, &WatchScreen::renderForm);
    // The field is emptied only when the controller asks for it, not on the click, so until then
    // the typed address stays.
    connect(m_adder, &WatchAddController::clearUrl, m_url, &QLineEdit::clear);
    connect(m_adder, &WatchAddController::snackBar, this,
            [this](const QString& text, bool error) { showSnackBar(this, {.text = text, .error = error}); });

    column->addWidget(
        new SectionLabel(QStringLiteral("Active Watches"), theme::color(theme::Role::Accent), content));
    // The title doubles as the row's display and accessible text, since the card itself is only
    // painted.
    m_model = new WatchRowsModel([](const ProductFollow& w) { return watchCard(w).title; }, this);
    m_list = new MarketList(QStringLiteral("watchRows"), QStringLiteral("Active Watches"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new WatchCardDelegate(m_list));
    // `renderWatches` makes the list as tall as all its rows, so a scroll bar of its own would
    // have nothing to do.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_watches = new MarketLoadStates(container, QStringLiteral("watchList"), m_list, content);
    column->addWidget(m_watches);
    // A row is activated by click or by key. With the pointer over the list, the last click must
    // lie in the button's rectangle; otherwise the row is stopped directly. Both the click and the
    // rectangle are in the row's own coordinates, so only the size of `visualRect` is used.
    connect(m_list, &MarketList::rowActivated, this, [this](int row) {
        const QRect stop = WatchCardDelegate::stopButton(m_list->visualRect(m_model->index(row)).size());
        if (m_list->underMouse() && !stop.contains(m_list->lastClick()))
            return;
        // `this->` is required, as the local rectangle `stop` hides the method.
        this->stop(row);
    });

    column->addWidget(
        new SectionLabel(QStringLiteral("Followed Brands"), theme::color(theme::Role::Accent), content));
    m_brandChips = new QWidget;
    theme::setSeeThrough(*m_brandChips);
    m_brandFlow = new FlowLayout(m_brandChips);
    m_brands = new MarketLoadStates(container, QStringLiteral("watchBrands"), m_brandChips, content);
    column->addWidget(m_brands);
    auto* browse = new QPushButton(QStringLiteral("Browse brands to follow \u2192"), content);
    browse->setObjectName(QStringLiteral("watchBrowseBrands"));
    browse->setAccessibleName(QStringLiteral("Browse brands to follow"));
    theme::setVariant(*browse, QStringLiteral("text"));
    connect(browse, &QPushButton::clicked, this, [this] {
        marketSelectionClick(m_container);
        marketReplace(m_container, m_navigation, QStringLiteral("/market/brands"));
    });
    column->addWidget(browse, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Either listener may run its render method during the call, so the model, lists and chip
    // layout are all built above.
    container.listen(this, watchesProvider, [this](const auto&, const auto&) { renderWatches(); },
                     {.fireImmediately = true});
    container.listen(this, followedBrandsProvider, [this](const auto&, const auto&) { renderBrands(); },
                     {.fireImmediately = true});
    // Nothing has signalled `changed` yet, so this first call is what brings the controller's
    // defaults into the form and hides the busy bar.
    renderForm();
    renderWatches();
    renderBrands();
}

void WatchScreen::renderForm() {
    const bool busy = m_adder->busy();
    m_add->setEnabled(!busy);
    m_add->setText(busy ? QString() : kWatchIt);
    m_addBusy->setVisible(busy);
    // The bar is in no layout and must be centred by hand: in a button 120 wide, its 18 pixels
    // start at x 51.
    m_addBusy->move((m_add->width() - m_addBusy->width()) / 2, (m_add->height() - m_addBusy->height()) / 2);
    {
        // `toggled` also fires for changes made by code; unblocked, it would call `setNews` with
        // the value just read from the controller.
        const QSignalBlocker quiet(m_news);
        m_news->setChecked(m_adder->news());
    }
    // `findData` gives -1 for a number not on offer, which becomes index 0, the first choice.
    m_frequency->setCurrentIndex(std::max(0, m_frequency->findData(m_adder->checksPerDay())));
}

// The row number comes from the view, so it is checked against the model's present rows before the
// watch's id is read.
void WatchScreen::stop(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    runDetached(stopWatch(m_container, m_model->row(row).id(), this), QStringLiteral("Stop watch"));
}

// Without a value, `follow` has already shown the spinner or the error and the model keeps its
// rows. The height is set last because it depends on which state is showing; for the content,
// three watches need three times card plus gap.
void WatchScreen::renderWatches() {
    const auto rows = m_watches->follow(watchesProvider, QStringLiteral("Couldn't load your watches."));
    if (rows && rows->empty()) {
        m_watches->showMessage(QStringLiteral("No active watches."));
    } else if (rows) {
        m_model->setRows(*rows);
        m_watches->showContent();
    }
    m_watches->fitHeight(m_model->rowCount() * (WatchCardDelegate::kHeight + theme::spacing::sm));
}

void WatchScreen::renderBrands() {
    const auto brands =
        m_brands->follow(followedBrandsProvider, QStringLiteral("Couldn't load followed brands."));
    if (brands && brands->isEmpty())
        m_brands->showMessage(QStringLiteral("Not following any brands yet."));
    // Spinner, error and message all end here; the content height of 0 doesn't matter while the
    // chips aren't showing.
    if (!brands || brands->isEmpty()) {
        m_brands->fitHeight(0);
        return;
    }
    // `takeAt` hands over the layout item but leaves its widget alive, so both are deleted;
    // otherwise the old chips would stay on screen beneath the new ones.
    while (QLayoutItem* item = m_brandFlow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < brands->size(); ++i) {
        const QString brand = brands->at(i);
        auto* chip = new QPushButton(brand + QStringLiteral("  \u2715"), m_brandChips);
        chip->setObjectName(QStringLiteral("followedBrand") + QString::number(i));
        chip->setAccessibleName(QStringLiteral("Unfollow ") + brand);
        theme::setVariant(*chip, QStringLiteral("chip"));
        // The brand is captured by value, so the chip unfollows the name it was built with even if
        // the list has since changed order.
        connect(chip, &QPushButton::clicked, this, [this, brand] {
            runDetached(unfollowBrand(m_container, brand, this), QStringLiteral("Unfollow brand"));
        });
        m_brandFlow->addWidget(chip);
    }
    m_brands->showContent();
    // The chips wrap, so their height depends on the width. The floor of 200 covers a width still
    // too small to be useful, such as before the first layout, and 44 is the least height given.
    m_brands->fitHeight(std::max(44, m_brandFlow->heightForWidth(std::max(200, m_brands->width()))));
}

} // namespace dadav
