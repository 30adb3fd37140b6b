// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_reports_screen.h"

#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_providers.h"
#include "features/admin/admin_repository.h"
#include "features/admin/admin_row_actions.h"
#include "features/admin/ui/admin_card_list.h"
#include "features/admin/ui/admin_dialog.h"
#include "features/admin/ui/admin_frame.h"
#include "features/moderation/moderation_repository.h"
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

QLabel* tag(const QString& text, QColor colour, const QString& key, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::monoFont(11, QFont::DemiBold));
    label->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
                       "padding: 2px 8px;")
            .arg(colour.name(), theme::withAlpha(colour, 0.12).name(QColor::HexArgb),
                 theme::withAlpha(colour, 0.35).name(QColor::HexArgb)));
    return label;
}

QPushButton* button(const QString& text, const QString& key, const QString& variant, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setAccessibleName(text);
    theme::setVariant(*b, variant);
    return b;
}

AdminFormBuilder banForm(const std::optional<QString>& handle) {
    return adminDialogForm(
        {.title = QStringLiteral("Ban ") +
                  (handle ? QStringLiteral("@") + *handle : QStringLiteral("this member")) + u'?',
         .message = QStringLiteral("They'll be signed out and blocked from the app. This closes the report."),
         .buttons = {{QStringLiteral("Cancel"), QStringLiteral("adminBanCancel"), false},
                     {QStringLiteral("Ban"), QStringLiteral("adminBanConfirm"), true,
                      DialogButton::Kind::Destructive}}});
}

QCoro::Task<void> resolveWith(std::shared_ptr<AdminRepository> repository, QString id, QString action) {
    co_await repository->resolveReport(std::move(id), std::move(action));
}

QCoro::Task<void> confirmBan(QPointer<AdminReportsScreen> screen, ProviderContainer* container,
                             AdminReport report, QPointer<AdminRowActions> actions) {
    const ModalResult answer =
        co_await showNativeAdminDialog(banForm(report.reportedHandle()), screen, *container);
    if (!screen || !actions || !answer || answer->typeId() != QMetaType::Bool || !answer->toBool())
        co_return;
    const auto repository = container->read(adminRepositoryProvider);
    actions->run(report.id(), [repository, id = report.id()] {
        return resolveWith(repository, id, QStringLiteral("action_ban"));
    });
}

} // namespace

QString adminReportReasonLabel(const QString& reason) {
    for (const ReportOption& option : defaultReportOptions())
        if (option.reason == reason)
            return option.label;
    return reason;
}

AdminReportsScreen::AdminReportsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("AdminReportsScreen"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AdminPage(
        container, QStringLiteral("Reports"), [this](QWidget* p) { return buildContent(p); }, this));
}

QWidget* AdminReportsScreen::buildContent(QWidget* parent) {
    ProviderContainer* const c = &m_container;
    const auto reload = [c] { c->invalidate(adminReportsProvider); };
    m_actions = adminRowActions(m_container, reload, this, parent);
    const AdminCardList list = adminCardList(QStringLiteral("adminReportsScroll"), reload, parent);
    m_host = list.host;
    m_list = list.column;
    QScrollArea* scroll = list.scroll;
    connect(m_actions, &AdminRowActions::changed, this, &AdminReportsScreen::render);
    m_container.listen(m_host, adminReportsProvider, [this](const auto&, const auto&) { render(); },
                       {.fireImmediately = true});
    render();
    return scroll;
}

void AdminReportsScreen::render() {
    fillAdminCards(*m_list, m_host, m_container.read(adminReportsProvider), QStringLiteral("No open reports"),
                   QStringLiteral("adminReportsEmpty"),
                   [this](const AdminReport& report) { return card(report, m_host); });
}

QWidget* AdminReportsScreen::card(const AdminReport& report, QWidget* parent) {
    auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::lg}, parent);
    panel->setObjectName(QStringLiteral("adminReport:") + report.id());
    auto* body = new QWidget(panel);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    auto* top = new QHBoxLayout;
    top->addWidget(tag(adminReportTargetLabel(report.targetType()), theme::color(theme::Role::Accent),
                       QStringLiteral("adminReportTarget"), body));
    top->addWidget(tag(adminReportReasonLabel(report.reason()), QColor(kAdminAlertRed),
                       QStringLiteral("adminReportReason"), body));
    top->addStretch(1);
    top->addWidget(mutedNote(adminDay(report.createdAt()), body, QStringLiteral("adminReportDate")));
    column->addLayout(top);
    column->addWidget(plainLabel(adminReportLine(report.reporterHandle(), report.reportedHandle()), body,
                                 QStringLiteral("adminReportLine")));
    if (const std::optional<QString> preview = report.preview(); preview && !preview->isEmpty()) {
        auto* box = plainLabel(*preview, body, QStringLiteral("adminReportPreview"));
        box->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 8px; padding: 8px;")
                               .arg(theme::color(theme::Role::Line).name()));
        column->addWidget(box);
    }
    if (const std::optional<QString> details = report.details(); details && !details->isEmpty()) {
        auto* quote = mutedNote(u'\u201c' + *details + u'\u201d', body, QStringLiteral("adminReportDetails"));
        QFont italic = quote->font();
        italic.setItalic(true);
        quote->setFont(italic);
        column->addWidget(quote);
    }
    if (m_actions->isBusy(report.id())) {
        column->addWidget(adminLoadingSpinner(body));
    } else {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        const auto act = [this, report](const QString& action) {
            return [this, report, action] {
                m_container.read(hapticsProvider)->selectionClick();
                resolve(report, action);
            };
        };
        auto* dismiss = button(QStringLiteral("Dismiss"), QStringLiteral("adminReportDismiss"),
                               QStringLiteral("outlined"), body);
        connect(dismiss, &QPushButton::clicked, this, act(QStringLiteral("dismiss")));
        row->addWidget(dismiss);
        auto* reviewed = button(QStringLiteral("Reviewed"), QStringLiteral("adminReportReviewed"),
                                QStringLiteral("outlined"), body);
        connect(reviewed, &QPushButton::clicked, this, act(QStringLiteral("reviewed")));
        row->addWidget(reviewed);
        if (report.hasTargetUser()) {
            auto* ban = button(QStringLiteral("Ban member"), QStringLiteral("adminReportBan"),
                               QStringLiteral("destructive"), body);
            connect(ban, &QPushButton::clicked, this, act(QStringLiteral("action_ban")));
            row->addWidget(ban);
        }
        column->addLayout(row);
    }
    panel->setChild(body);
    return panel;
}

void AdminReportsScreen::resolve(const AdminReport& report, const QString& action) {
    if (m_actions->isBusy(report.id()))
        return;
    if (action == u"action_ban") {
        runDetached(confirmBan(this, &m_container, report, QPointer<AdminRowActions>(m_actions)),
                    QStringLiteral("admin reports"));
        return;
    }
    const auto repository = m_container.read(adminRepositoryProvider);
    m_actions->run(report.id(),
                   [repository, id = report.id(), action] { return resolveWith(repository, id, action); });
}

} // namespace dadav
