// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/widgets/ui/vault_page_parts.h"

#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "shared/accessible_buttons.h"
#include "shared/snack_bar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

QLabel* vaultPageText(const QString& key, const QString& text, const QFont& font, const QColor& colour,
                      QWidget* parent) {
    auto* label = new QLabel(text, parent);
    if (!key.isEmpty())
        label->setObjectName(key);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QPushButton* vaultPageButton(const QString& key, const QString& text, const QString& variant,
                             QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setAccessibleName(accessibleWords(text));
    button->setCursor(Qt::PointingHandCursor);
    if (!variant.isEmpty())
        theme::setVariant(*button, variant);
    return button;
}

VaultPageColumn vaultPageColumn(const QString& key, int maxWidth, const QMargins& margins) {
    VaultPageColumn parts;
    parts.page = new QWidget;
    parts.page->setObjectName(key);
    auto* centre = new QHBoxLayout(parts.page);
    centre->setContentsMargins(margins);
    parts.body = new QWidget(parts.page);
    parts.body->setMaximumWidth(maxWidth);
    centre->addStretch(1);
    centre->addWidget(parts.body, 100);
    centre->addStretch(1);
    parts.column = new QVBoxLayout(parts.body);
    parts.column->setContentsMargins(0, 0, 0, 0);
    parts.column->setSpacing(theme::spacing::md);
    return parts;
}

namespace {

// The window's router, or none when a test's `hook` stands in for it (the hook is then given
// `location`).
std::shared_ptr<Router> routerUnlessHooked(ProviderContainer& container,
                                           const std::function<void(const QString&)>& hook,
                                           const QString& location) {
    if (hook) {
        hook(location);
        return nullptr;
    }
    return readOr(container, routerProvider, std::shared_ptr<Router>());
}

} // namespace

void pageGo(ProviderContainer& container, const std::function<void(const QString&)>& hook,
            const QString& location) {
    if (const auto router = routerUnlessHooked(container, hook, location))
        router->go(location);
}

void pagePush(ProviderContainer& container, const std::function<void(const QString&)>& hook,
              const QString& location) {
    if (const auto router = routerUnlessHooked(container, hook, location))
        (void)router->push(location);
}

void pageBack(ProviderContainer& container, const std::function<void()>& hook, const QString& fallback) {
    if (hook) {
        hook();
        return;
    }
    if (const auto router = readOr(container, routerProvider, std::shared_ptr<Router>()))
        router->popOrGo(fallback);
}

QCoro::Task<void> buzzAndShow(QWidget* page, std::shared_ptr<Haptics> haptics, QString text) {
    QPointer<QWidget> alive(page);
    if (haptics)
        co_await haptics->error();
    if (alive)
        showSnackBar(alive, SnackBarRequest{.text = std::move(text)});
}

QIcon vaultSearchIcon() {
    QPixmap pixmap(QSize(40, 40));
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x8A, 0x90, 0x9C), 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QRectF(3.5, 3.5, 9.5, 9.5));
    painter.drawLine(QPointF(11.8, 11.8), QPointF(16.5, 16.5));
    return QIcon(pixmap);
}

} // namespace dadav
