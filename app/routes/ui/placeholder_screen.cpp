// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/ui/placeholder_screen.h"

#include "core/theme/theme.h"
#include "shared/section_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dadav {

QString argumentText(const QVariant& value) {
    if (!value.isValid())
        return QStringLiteral("none");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QString:
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    case QMetaType::QStringList:
        return QLatin1Char('[') + value.toStringList().join(QStringLiteral(", ")) + QLatin1Char(']');
    case QMetaType::QByteArray:
        return QStringLiteral("%1 bytes").arg(value.toByteArray().size());
    case QMetaType::QVariantMap:
        return QStringLiteral("map of %1 fields").arg(value.toMap().size());
    default:
        return QString::fromLatin1(value.metaType().name());
    }
}

PlaceholderScreen::PlaceholderScreen(const PageDescription& page, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("placeholderScreen"));
    setAccessibleName(page.screen);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme::spacing::xxxl, theme::spacing::xxxl, theme::spacing::xxxl,
                               theme::spacing::xxxl);
    layout->setSpacing(theme::spacing::md);

    auto* caption = new SectionLabel(QStringLiteral("Not built yet"), this);
    layout->addWidget(caption);
    auto* title = new QLabel(page.screen, this);
    title->setObjectName(QStringLiteral("placeholderTitle"));
    title->setFont(theme::uiFont(28, QFont::Bold));
    layout->addWidget(title);

    QStringList lines;
    for (auto it = page.arguments.cbegin(); it != page.arguments.cend(); ++it)
        lines << it.key() + QStringLiteral(": ") + argumentText(it.value());
    auto* arguments =
        new QLabel(lines.isEmpty() ? QStringLiteral("No arguments") : lines.join(QLatin1Char('\n')), this);
    arguments->setObjectName(QStringLiteral("placeholderArguments"));
    arguments->setFont(theme::monoFont(14));
    arguments->setWordWrap(true);
    arguments->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(arguments);
    layout->addStretch(1);
}

RouteNotFoundScreen::RouteNotFoundScreen(const QString& text, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("routeNotFoundScreen"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("routeNotFound"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(theme::uiFont(16));
    layout->addWidget(label);
}

} // namespace dadav
