// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/background/ui/desktop_updates_tile.h"

#include "core/async/detached.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/background/desktop_background_providers.h"
#include "desktop/background/desktop_tile_controllers.h"
#include "desktop/background/ui/desktop_tile_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace dadav {

// Builds the settings row and keeps it in step with two sources: the installation's update
// information from the provider container and the progress of a check held by the controller. A
// click starts the check without waiting for it, and the row learns the outcome only when the
// controller signals a change. Both sources lead to the same render, which reads everything
// afresh, so no display state is kept here. The label and button must exist before the first
// render, because it uses both.
DesktopUpdatesTile::DesktopUpdatesTile(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_controller(new DesktopUpdatesTileController(container, this))
    , m_siteHost(updatesSiteHost()) {
    setObjectName(QStringLiteral("desktop_updates_tile"));
    auto row = desktop_tiles::makeRow(Icon::SystemUpdate, QStringLiteral("App updates"), 12, this);
    setLayout(row.layout);
    m_subtitle = row.subtitle;
    m_subtitle->setObjectName(QStringLiteral("desktop_updates_subtitle"));
    m_check = new QPushButton(this);
    m_check->setObjectName(QStringLiteral("desktop_updates_check"));
    m_check->setAccessibleName(QStringLiteral("Check for updates"));
    theme::setVariant(*m_check, QStringLiteral("text"));
    // As wide as its longer text, so the row does not shift while a check runs.
    m_check->ensurePolished();
    // Measured after the variant is set and the style applied, so the size hint includes their
    // font and padding. render() then replaces this text, but the minimum width stays.
    m_check->setText(QStringLiteral("Checking\u2026"));
    m_check->setMinimumWidth(m_check->sizeHint().width());
    row.layout->addWidget(m_check, 0, Qt::AlignVCenter);
    setAccessibleName(row.title->text());

    connect(m_check, &QPushButton::clicked, this,
            [this] { runDetached(m_controller->check(), QStringLiteral("update check")); });
    connect(m_controller, &DesktopUpdatesTileController::stateChanged, this, &DesktopUpdatesTile::render);
    m_container.listen(this, desktopWindowsUpdateProvider, [this](const auto&, const auto&) { render(); });
    render();
}

// Safe to repeat at any time: text, visibility and enabled state are all set on every call, so
// nothing from an earlier state lingers.
void DesktopUpdatesTile::render() {
    const UpdatesTileView view =
        updatesTileView(m_container.read(desktopWindowsUpdateProvider), m_controller->state(), m_siteHost);
    m_subtitle->setText(view.subtitle);
    setAccessibleDescription(view.subtitle);
    m_check->setVisible(view.showCheck);
    m_check->setText(view.checkText);
    m_check->setEnabled(view.checkEnabled);
}

} // namespace dadav
