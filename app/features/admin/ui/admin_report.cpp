// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_report.h"

#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_read_repository.h"
#include "features/admin/ui/admin_frame.h"
#include "shared/flow_layout.h"
#include "shared/glass_panel.h"

#include <nlohmann/json.hpp>

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace dadav {

namespace {

constexpr int kCellMaxWidth = 280;

} // namespace

AdminData::AdminData(ProviderContainer& container, QString path, QString label, Build build, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_path(std::move(path))
    , m_label(std::move(label))
    , m_build(std::move(build)) {
    setObjectName(QStringLiteral("adminData"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Held while this report shows; the read is dropped once it goes.
    container.listen(this, adminReadProvider(m_path), [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
    render();
}

void AdminData::render() {
    adminClearLayout(*layout());
    const AsyncValue<Json> state = m_container.read(adminReadProvider(m_path));
    // A refresh keeps the last outcome: the report while it had one, the panel after a failure.
    const bool failed = state.isError() || (state.isLoading() && !state.hasValue() && state.hasError());
    QWidget* shown = nullptr;
    if (!failed && state.hasValue()) {
        try {
            shown = m_build(*state.valueOrNull(), this);
        } catch (const std::exception&) {
            // A malformed section cannot be drawn; the report counts as unavailable.
            shown = nullptr;
        }
    } else if (!failed) {
        layout()->addWidget(adminLoadingSpinner(this));
        return;
    }
    if (!shown) {
        shown = new QWidget(this);
        shown->setObjectName(QStringLiteral("adminDataUnavailable"));
        auto* column = new QVBoxLayout(shown);
        auto* text = new QLabel(
            m_label +
                QStringLiteral(" is unavailable right now. No figures are shown until it can be loaded."),
            shown);
        text->setObjectName(QStringLiteral("adminDataUnavailableText"));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        auto* retry = new QPushButton(QStringLiteral("Retry"), shown);
        retry->setObjectName(QStringLiteral("adminDataRetry"));
        retry->setAccessibleName(QStringLiteral("Retry"));
        theme::setVariant(*retry, QStringLiteral("text"));
        connect(retry, &QPushButton::clicked, this,
                [this] { m_container.invalidate(adminReadProvider(m_path)); });
        column->addWidget(retry, 0, Qt::AlignCenter);
    }
    layout()->addWidget(shown);
}

QWidget* adminTable(const QStringList& headers, const std::vector<QStringList>& rows, QWidget* parent) {
    if (rows.empty()) {
        auto* none = new QLabel(QStringLiteral("No records in this view."), parent);
        none->setObjectName(QStringLiteral("adminTableEmpty"));
        theme::setVariant(*none, QStringLiteral("muted"));
        return none;
    }
    auto* table = new QTableWidget(static_cast<int>(rows.size()), static_cast<int>(headers.size()), parent);
    table->setObjectName(QStringLiteral("adminTable"));
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setWordWrap(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const QStringList& row = rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < headers.size(); ++c) {
            auto* item = new QTableWidgetItem(row.value(c));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            table->setItem(r, c, item);
        }
    }
    table->resizeColumnsToContents();
    for (int c = 0; c < headers.size(); ++c)
        table->setColumnWidth(c, std::min(table->columnWidth(c), kCellMaxWidth));
    table->resizeRowsToContents();
    // As tall as its rows: the page scrolls, not each table.
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int r = 0; r < table->rowCount(); ++r)
        height += table->rowHeight(r);
    // Room for the sideways scroll bar when the columns are wider than a staff list.
    if (table->horizontalHeader()->length() > kAdminListMaxWidth)
        height += table->horizontalScrollBar()->sizeHint().height();
    table->setFixedHeight(height);
    // Nothing is chosen until the member selects text to copy.
    table->setCurrentItem(nullptr);
    table->setFocusPolicy(Qt::ClickFocus);
    return table;
}

QWidget* adminFacts(const std::vector<std::pair<QString, QString>>& facts, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("adminFacts"));
    auto* flow = new FlowLayout(box, theme::spacing::md);
    int index = 0;
    for (const auto& [label, value] : facts) {
        auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::md}, box);
        panel->setObjectName(QStringLiteral("adminFact%1").arg(index++));
        auto* body = new QWidget(panel);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(theme::spacing::xxs);
        auto* caption = new QLabel(label, body);
        caption->setFont(theme::uiFont(12));
        theme::setVariant(*caption, QStringLiteral("muted"));
        auto* figure = new QLabel(value, body);
        figure->setObjectName(QStringLiteral("adminFactValue"));
        figure->setFont(theme::uiFont(22, QFont::Bold));
        column->addWidget(caption);
        column->addWidget(figure);
        panel->setChild(body);
        flow->addWidget(panel);
    }
    return box;
}

} // namespace dadav
