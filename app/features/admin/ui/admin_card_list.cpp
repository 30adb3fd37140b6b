// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_card_list.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_row_actions.h"
#include "features/admin/ui/admin_frame.h"
#include "shared/ambient_glow.h"
#include "shared/hero_card.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"
#include "shared/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

// Builds the shared parts of the staff lists: the scrolling column, the row actions with their
// feedback, and the figures, badges and date lines that go on cards. adminCardList returns three
// pointers into one widget tree: the caller places scroll in its page, uses host as the parent of
// its cards, and lets fillAdminCards clear and refill column. The widgets are created with a
// parent, so Qt's ownership tree frees them. The layout from adminStatLine has no parent until
// another layout adopts it, as adminStatsCard does with the one its callback returns.
AdminCardList adminCardList(const QString& key, std::function<void()> reload, QWidget* parent) {
    AdminCardList list;
    list.scroll = new QScrollArea(parent);
    list.scroll->setObjectName(key);
    list.scroll->setFrameShape(QFrame::NoFrame);
    list.scroll->setWidgetResizable(true);
    auto* page = new QWidget(list.scroll);
    theme::setSeeThrough(*page);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl,
                               theme::spacing::xxl);
    list.host = new QWidget(page);
    // The cap leaves spare width in a wide window, which the layout splits between both sides; in
    // a narrow one the host takes all the width inside the margins.
    list.host->setMaximumWidth(kAdminListMaxWidth);
    centre->addWidget(list.host);
    list.column = new QVBoxLayout(list.host);
    list.column->setContentsMargins(0, 0, 0, 0);
    list.column->setSpacing(theme::spacing::md);
    list.scroll->setWidget(page);
    // A viewport fills its own background by default, which would cover whatever is painted behind
    // the list.
    list.scroll->viewport()->setAutoFillBackground(false);
    // Without a reload no pull gesture is attached, since calling an empty std::function throws.
    if (reload)
        new PullToRefresh(*list.scroll, [reload]() -> QCoro::Task<void> {
            // This is a plain call, so the task ends as soon as it returns and does not wait for
            // work that reload may have started.
            reload();
            co_return;
        });
    return list;
}

AdminRowActions* adminRowActions(ProviderContainer& container, std::function<void()> reload, QWidget* screen,
                                 QObject* parent) {
    // Both callbacks outlive this call and keep this pointer, so the container must outlive the
    // returned object.
    ProviderContainer* const c = &container;
    // The pointer turns null when the screen is destroyed, so a failure that arrives afterwards
    // has no dead widget to draw on.
    const QPointer<QWidget> shown(screen);
    return new AdminRowActions({[c, reload] {
                                    c->read(hapticsProvider)->mediumImpact();
                                    if (reload)
                                        reload();
                                },
                                [c, shown](const QString& failure) {
                                    // The callback is no coroutine and cannot await the haptic, so
                                    // it runs detached; it is played even when the screen has
                                    // gone.
                                    runDetached(c->read(hapticsProvider)->error(),
                                                QStringLiteral("admin row action"));
                                    if (shown)
                                        showSnackBar(shown, {.text = failure, .error = true});
                                }},
                               parent);
}

QWidget* adminStat(const QString& label, std::int64_t value, const QString& key, std::optional<QColor> colour,
                   QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xxs);
    auto* number = new QLabel(QString::number(value), box);
    number->setObjectName(key);
    number->setAccessibleName(label);
    number->setFont(theme::uiFont(26, QFont::Bold));
    number->setAlignment(Qt::AlignCenter);
    if (colour)
        number->setStyleSheet(QStringLiteral("color: %1;").arg(colour->name()));
    auto* caption = new QLabel(label, box);
    theme::setVariant(*caption, QStringLiteral("muted"));
    caption->setFont(theme::uiFont(12));
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(number);
    column->addWidget(caption);
    return box;
}

QHBoxLayout* adminStatLine(std::initializer_list<QWidget*> stats) {
    auto* line = new QHBoxLayout;
    line->setSpacing(theme::spacing::lg);
    // The same stretch for each figure shares the width by weight and not by digits, so three
    // figures get about a third each.
    for (QWidget* s : stats)
        line->addWidget(s, 1);
    return line;
}

QWidget* adminStatsCard(const QString& key, const std::function<QHBoxLayout*(QWidget* card)>& line,
                        QWidget* parent) {
    auto* hero = new HeroCard(AmbientGlow::defaultFirst(), theme::spacing::xl, parent);
    hero->setObjectName(key);
    auto* figures = new QWidget(hero);
    auto* column = new QVBoxLayout(figures);
    column->setContentsMargins(0, 0, 0, 0);
    // The callback is given the inner widget as parent, not the hero card, and must return a
    // layout without a parent, because addLayout takes it over.
    column->addLayout(line(figures));
    hero->setChild(figures);
    return hero;
}

QLabel* adminBadge(const QString& text, const QColor& colour, const QString& key, QWidget* parent) {
    auto* badge = new QLabel(text.toUpper(), parent);
    badge->setObjectName(key);
    badge->setFont(theme::monoFont(11, QFont::DemiBold));
    // The text colour is written as #rrggbb, while the fill and the border need the #aarrggbb form
    // to carry their alpha.
    badge->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
                       "padding: 2px 8px;")
            .arg(colour.name(), theme::withAlpha(colour, 0.12).name(QColor::HexArgb),
                 theme::withAlpha(colour, 0.35).name(QColor::HexArgb)));
    return badge;
}

QLabel* adminDateLine(const QString& text, QWidget* parent, const QString& key) {
    QLabel* line = plainLabel(text, parent, key, QStringLiteral("muted"));
    line->setFont(theme::monoFont(11));
    return line;
}

} // namespace dadav
