// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/live/ui/presentation_placeholder.h"

#include "core/theme/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dadav {

// Lays out two centred labels in the given widget, a large bold kind above a smaller muted token.
// The layout and labels take the widget as parent, so Qt deletes them with it.
void fillPresentationPlaceholder(QWidget& view, const QString& kind, const QString& token) {
    // Constructing the layout on the view installs it, so the view must not have a layout yet.
    auto* layout = new QVBoxLayout(&view);
    layout->setContentsMargins(theme::spacing::xxxl, theme::spacing::xxxl, theme::spacing::xxxl,
                               theme::spacing::xxxl);
    layout->setSpacing(theme::spacing::md);
    // Paired with the stretch at the end, this splits the spare height evenly and centres the
    // labels vertically.
    layout->addStretch();

    auto* kindLabel = new QLabel(kind, &view);
    kindLabel->setObjectName(QStringLiteral("presentationKind"));
    kindLabel->setAlignment(Qt::AlignCenter);
    kindLabel->setFont(theme::uiFont(48, QFont::Bold));
    layout->addWidget(kindLabel);

    auto* tokenLabel = new QLabel(token, &view);
    tokenLabel->setObjectName(QStringLiteral("presentationToken"));
    tokenLabel->setAlignment(Qt::AlignCenter);
    tokenLabel->setWordWrap(true);
    tokenLabel->setFont(theme::monoFont(20));
    // Edits a copy of the label's own palette, so its other colours stay as they were.
    QPalette muted = tokenLabel->palette();
    muted.setColor(QPalette::WindowText, theme::color(theme::Role::MutedText));
    tokenLabel->setPalette(muted);
    layout->addWidget(tokenLabel);

    layout->addStretch();
}

} // namespace dadav
