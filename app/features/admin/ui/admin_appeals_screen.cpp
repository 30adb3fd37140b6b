// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_appeals_screen.h"

#include "core/errors/failure_text.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_providers.h"
#include "features/admin/admin_repository.h"
#include "features/admin/admin_row_actions.h"
#include "features/admin/ui/admin_card_list.h"
#include "features/admin/ui/admin_frame.h"
#include "shared/ambient_glow.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

constexpr QRgb kUpholdGreen = 0x4CD97B;

QCoro::Task<void> decideWith(std::shared_ptr<AdminRepository> repository, QString id, bool uphold) {
    co_await repository->resolveAppeal(std::move(id), uphold);
}

} // namespace

AdminAppealsScreen::AdminAppealsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("AdminAppealsScreen"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AdminPage(
        container, QStringLiteral("Appeals"), [this](QWidget* p) { return buildContent(p); }, this));
}

QWidget* AdminAppealsScreen::buildContent(QWidget* parent) {
    ProviderContainer* const c = &m_container;
    const auto reload = [c] { c->invalidate(adminAppealsProvider); };
    m_actions = adminRowActions(m_container, reload, this, parent);
    const AdminCardList list = adminCardList(QStringLiteral("adminAppealsScroll"), reload, parent);
    m_host = list.host;
    m_list = list.column;
    QScrollArea* scroll = list.scroll;
    connect(m_actions, &AdminRowActions::changed, this, &AdminAppealsScreen::render);
    m_container.listen(m_host, adminAppealsProvider, [this](const auto&, const auto&) { render(); },
                       {.fireImmediately = true});
    render();
    return scroll;
}

void AdminAppealsScreen::render() {
    fillAdminCards(*m_list, m_host, m_container.read(adminAppealsProvider),
                   QStringLiteral("No pending appeals"), QStringLiteral("adminAppealsEmpty"),
                   [this](const AdminAppeal& appeal) { return card(appeal, m_host); });
}

QWidget* AdminAppealsScreen::card(const AdminAppeal& appeal, QWidget* parent) {
    auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::lg}, parent);
    panel->setObjectName(QStringLiteral("adminAppeal:") + appeal.id());
    auto* body = new QWidget(panel);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    auto* top = new QHBoxLayout;
    auto* who = new QVBoxLayout;
    const std::optional<QString> handle = appeal.handle();
    auto* name = plainLabel(appeal.displayName().value_or(handle.value_or(appeal.userId())), body,
                            QStringLiteral("adminAppealName"));
    name->setFont(theme::uiFont(15, QFont::Bold));
    who->addWidget(name);
    if (handle)
        who->addWidget(mutedNote(QStringLiteral("@") + *handle, body, QStringLiteral("adminAppealHandle")));
    top->addLayout(who, 1);
    top->addWidget(mutedNote(adminDay(appeal.createdAt()), body, QStringLiteral("adminAppealDate")), 0,
                   Qt::AlignTop);
    column->addLayout(top);
    if (const std::optional<QString> message = appeal.message(); message && !message->isEmpty())
        column->addWidget(plainLabel(*message, body, QStringLiteral("adminAppealMessage")));
    if (m_actions->isBusy(appeal.id())) {
        column->addWidget(adminLoadingSpinner(body));
    } else {
        auto* row = new QHBoxLayout;
        auto* overturn = new QPushButton(QStringLiteral("Overturn"), body);
        overturn->setObjectName(QStringLiteral("adminAppealOverturn"));
        overturn->setAccessibleName(overturn->text());
        theme::setVariant(*overturn, QStringLiteral("outlined"));
        overturn->setStyleSheet(
            QStringLiteral("color: %1; border-color: %1;").arg(QColor(kAdminAlertRed).name()));
        auto* uphold = new QPushButton(QStringLiteral("Uphold"), body);
        uphold->setObjectName(QStringLiteral("adminAppealUphold"));
        uphold->setAccessibleName(uphold->text());
        uphold->setStyleSheet(
            QStringLiteral("background: %1; color: %2;")
                .arg(QColor(kUpholdGreen).name(), theme::color(theme::Role::Background).name()));
        const QString id = appeal.id();
        connect(overturn, &QPushButton::clicked, this, [this, id] { decide(id, false); });
        connect(uphold, &QPushButton::clicked, this, [this, id] { decide(id, true); });
        row->addWidget(overturn, 1);
        row->addWidget(uphold, 1);
        column->addLayout(row);
    }
    panel->setChild(body);
    return panel;
}

void AdminAppealsScreen::decide(const QString& id, bool uphold) {
    m_container.read(hapticsProvider)->selectionClick();
    const auto repository = m_container.read(adminRepositoryProvider);
    m_actions->run(id, [repository, id, uphold] { return decideWith(repository, id, uphold); });
}

} // namespace dadav
