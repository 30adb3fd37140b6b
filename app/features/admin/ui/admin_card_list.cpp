// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_card_list.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_row_actions.h"
#include "features/admin/ui/admin_frame.h"
#include "shared/pull_to_refresh.h"
#include "shared/snack_bar.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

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
    list.host->setMaximumWidth(kAdminListMaxWidth);
    centre->addWidget(list.host);
    list.column = new QVBoxLayout(list.host);
    list.column->setContentsMargins(0, 0, 0, 0);
    list.column->setSpacing(theme::spacing::md);
    list.scroll->setWidget(page);
    list.scroll->viewport()->setAutoFillBackground(false);
    if (reload)
        new PullToRefresh(*list.scroll, [reload]() -> QCoro::Task<void> {
            reload();
            co_return;
        });
    return list;
}

AdminRowActions* adminRowActions(ProviderContainer& container, std::function<void()> reload, QWidget* screen,
                                 QObject* parent) {
    ProviderContainer* const c = &container;
    const QPointer<QWidget> shown(screen);
    return new AdminRowActions({[c, reload] {
                                    c->read(hapticsProvider)->mediumImpact();
                                    if (reload)
                                        reload();
                                },
                                [c, shown](const QString& failure) {
                                    runDetached(c->read(hapticsProvider)->error(),
                                                QStringLiteral("admin row action"));
                                    if (shown)
                                        showSnackBar(shown, {.text = failure, .error = true});
                                }},
                               parent);
}

} // namespace dadav
