// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/ui/market_ui.h"

#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/market/market_rules.h"
#include "shared/ambient_glow.h"
#include "shared/frosted_app_bar.h"
#include "shared/page_parts.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace dadav {

// Gives the market screens their common parts: pills and badges, a list of painted rows, a stack
// of load states, page scaffolding and navigation. Text is measured and painted by matching
// functions, so a size and its drawing must change together. Pushes go through a screen's own
// callbacks first and the router second, with paths whose names are percent-encoded. The colour
// conversion here keeps the alpha byte.
QColor marketColour(std::uint32_t argb) {
    return QColor::fromRgba(argb);
}

QFont marketPillFont() {
    return theme::spaced(theme::monoFont(10, QFont::Bold), 0.6);
}

// Measures the upper-case text, since that is what gets painted, and adds 8 pixels on the left and
// right and 3 above and below.
QSize marketPillSize(const QString& text, const QFont& font) {
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(text.toUpper()) + 16, metrics.height() + 6};
}

void paintMarketPill(QPainter& painter, const QRectF& box, const QString& text, const QColor& colour,
                     const QFont& font) {
    // Pen, font and render hint are changed below; saving them keeps the caller's later drawing
    // unaffected.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel in on each side, so the 1-pixel outline stays inside the box. A box 20 high
    // gives an inner height of 19 and a radius of 9.5, which makes the ends half circles.
    const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
    shape.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    painter.fillPath(shape, theme::withAlpha(colour, 0.12));
    painter.setPen(QPen(theme::withAlpha(colour, 0.4), 1));
    painter.drawPath(shape);
    painter.setPen(colour);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, text.toUpper());
    painter.restore();
}

// A width computed as what is left of a row can fall below zero, and is then taken as 0.
QString elided(const QString& text, const QFont& font, int width) {
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, width));
}

SteadinessBadge::SteadinessBadge(const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_label(label) {
    setObjectName(QStringLiteral("steadinessBadge"));
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The size depends on the text, so the layout is told as well as the painter; with update() alone
// a longer label would be cut off.
void SteadinessBadge::setLabel(const QString& label) {
    m_label = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

QSize SteadinessBadge::size(const QString& label) {
    return marketPillSize(label, marketPillFont());
}

QSize SteadinessBadge::sizeHint() const {
    return size(m_label);
}

void SteadinessBadge::paint(QPainter& painter, const QRectF& box, const QString& label) {
    paintMarketPill(painter, box, label, marketColour(steadinessColour(label)), marketPillFont());
}

void SteadinessBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Draws at the label's own size from the top left, not stretched over the widget, so the badge
    // matches sizeHint().
    paint(painter, QRectF(QPointF(0, 0), QSizeF(size(m_label))), m_label);
}

MarketList::MarketList(const QString& key, const QString& accessibleName, QWidget* parent)
    : QListView(parent) {
    setObjectName(key);
    setAccessibleName(accessibleName);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without selection the view still keeps a current index, and the Return key below works from
    // that.
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    setUniformItemSizes(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    theme::setSeeThrough(*this);
    // Clicks and the Return key both end in rowActivated, so a listener needs only one connection.
    connect(this, &QListView::clicked, this,
            [this](const QModelIndex& index) { Q_EMIT rowActivated(index.row()); });
}

void MarketList::keyPressEvent(QKeyEvent* event) {
    // With no current row the key goes on to QListView, like every other key.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT rowActivated(currentIndex().row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void MarketList::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Stored before the base class handles the release, because that is where clicked, and so
    // rowActivated, is emitted; a listener can then tell which part of the row was hit. A release
    // at (40, 130) on a row starting at (0, 100) gives (40, 30). Off any row the rectangle is
    // empty and the point stays relative to the viewport.
    m_lastClick = at - visualRect(indexAt(at)).topLeft();
    QListView::mouseReleaseEvent(event);
}

void MarketList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // The delegates size their rows to the width.
    scheduleDelayedItemsLayout();
}

// The order of the addWidget calls fixes the indices used below: 0 loading, 1 error, 2 message, 3
// content. The stack becomes the parent of the content widget it is given.
MarketLoadStates::MarketLoadStates(ProviderContainer& container, const QString& key, QWidget* content,
                                   QWidget* parent)
    : QStackedWidget(parent)
    , m_container(container) {
    setObjectName(key);
    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    auto* spinner = busyBar(loading, key + QStringLiteral("Loading"), QStringLiteral("Loading"));
    spinner->setFixedWidth(160);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    addWidget(loading);
    m_errorBox = new QWidget;
    auto* errorColumn = new QVBoxLayout(m_errorBox);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    addWidget(m_errorBox);
    auto* messagePage = new QWidget;
    auto* messageColumn = new QVBoxLayout(messagePage);
    m_message = mutedNote({}, messagePage, key + QStringLiteral("Message"));
    m_message->setAlignment(Qt::AlignCenter);
    messageColumn->addWidget(m_message, 0, Qt::AlignCenter);
    addWidget(messagePage);
    addWidget(content);
}

void MarketLoadStates::showLoading() {
    setCurrentIndex(0);
}

void MarketLoadStates::showError(ErrorStateOptions options) {
    // The previous error stays in its box while other pages show, so it is removed here; otherwise
    // panels would pile up. On the first call there is none to delete.
    delete m_error;
    m_error = new ErrorState(m_container, std::move(options), m_errorBox);
    static_cast<QVBoxLayout*>(m_errorBox->layout())->addWidget(m_error);
    setCurrentIndex(1);
}

void MarketLoadStates::showMessage(const QString& text) {
    m_message->setText(text);
    setCurrentIndex(2);
}

void MarketLoadStates::showContent() {
    setCurrentIndex(3);
}

// A stack asks for the height of its tallest page, which would leave a gap under a short one. Call
// this after switching pages, as it reads the current index: content gets the height passed in,
// the error 240, loading and message 48.
void MarketLoadStates::fitHeight(int content) {
    constexpr int kLine = 48;
    constexpr int kPanel = 240;
    const int index = currentIndex();
    setFixedHeight(index == 3 ? content : index == 1 ? kPanel : kLine);
}

MarketScrollPage marketScrollPage(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    theme::setSeeThrough(*scroll);
    auto* content = new QWidget;
    theme::setSeeThrough(*content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, theme::spacing::xxl);
    column->setSpacing(theme::spacing::md);
    // Set only once the content has its layout, as QScrollArea requires. Callers add their widgets
    // to the returned column.
    scroll->setWidget(content);
    return {scroll, column};
}

void marketSelectionClick(ProviderContainer& container) {
    // The fallback is empty, so without haptics the click is silently skipped.
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        haptics->selectionClick();
}

void marketPush(ProviderContainer& container, const MarketNavigation& navigation, const QString& location,
                const QVariant& extra) {
    // A callback replaces the router completely: after it has run, nothing is pushed a second
    // time.
    if (navigation.push) {
        navigation.push(location, extra);
        return;
    }
    if (const auto router = readOr(container, routerProvider, {}))
        (void)router->push(location, extra);
}

void marketReplace(ProviderContainer& container, const MarketNavigation& navigation,
                   const QString& location) {
    // Tested apart from push, so a navigation with only push set still replaces through the
    // router.
    if (navigation.replace) {
        navigation.replace(location);
        return;
    }
    if (const auto router = readOr(container, routerProvider, {}))
        router->replace(location);
}

QVBoxLayout* marketPage(QWidget& screen, FrostedAppBar* bar, const QColor& first, const QColor& second) {
    new AmbientGlow(first, second, screen);
    auto* column = new QVBoxLayout(&screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(theme::spacing::lg, theme::spacing::sm, theme::spacing::lg, 0);
    body->setSpacing(theme::spacing::md);
    // The stretch gives the body all the height the bar leaves. The margins belong to the body
    // alone, so the bar spans the full width.
    column->addLayout(body, 1);
    return body;
}

QString brandLocation(const QString& brand) {
    // Encoding also covers a slash, so "A/B" becomes "A%2FB" and remains one path segment. The
    // result is plain ASCII, which makes the Latin-1 conversion lossless.
    return QStringLiteral("/market/brands/") + QString::fromLatin1(QUrl::toPercentEncoding(brand));
}

QString modelLocation(const QString& brand, const QString& model) {
    // "Spyderco" and "Para 3" give "/market/brands/Spyderco/Para%203"; only the separating slash
    // is left unencoded.
    return brandLocation(brand) + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(model));
}

} // namespace dadav
