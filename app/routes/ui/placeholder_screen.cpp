// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/ui/placeholder_screen.h"

#include "core/theme/theme.h"
#include "shared/frosted_app_bar.h"
#include "shared/section_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dadav {

// Builds two plain pages: one that shows a route's screen name and arguments as text, and one that
// shows a message for an unmatched location. The first page's constructor gets its title by
// splitting the class name into words, then turns each argument into a line of text. Both helpers
// depend only on their input, and the widgets are filled once, at construction, so a change to the
// description afterwards does not reach the page.
QString screenTitle(const QString& screen) {
    QString name = screen;
    // The size check keeps a name that is just "Screen" whole, so chopping never leaves an empty
    // title.
    if (name.endsWith(QStringLiteral("Screen")) && name.size() > 6)
        name.chop(6);
    QString words;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // Each capital after the first starts a new word, so a run of capitals is split too:
        // "FAQScreen" becomes "F a q".
        if (i > 0 && c.isUpper()) {
            words += QLatin1Char(' ');
            words += c.toLower();
        } else {
            words += c;
        }
    }
    return words;
}

QString argumentText(const QVariant& value) {
    // An invalid variant must be caught here, or it would fall to the default case and read
    // "given".
    if (!value.isValid())
        return QStringLiteral("none");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QString:
        // The quotes keep an empty string visible and tell the text "none" from an absent
        // argument.
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    case QMetaType::QStringList:
        return QLatin1Char('[') + value.toStringList().join(QStringLiteral(", ")) + QLatin1Char(']');
    case QMetaType::QByteArray:
        return QStringLiteral("%1 bytes").arg(value.toByteArray().size());
    case QMetaType::QVariantMap:
        return QStringLiteral("map of %1 fields").arg(value.toMap().size());
    default:
        // A record handed over in memory: the page shows that it came, not what it is in C++.
        return QStringLiteral("given");
    }
}

PlaceholderScreen::PlaceholderScreen(const PageDescription& page, QWidget* parent)
    : QWidget(parent)
    , m_screen(page.screen) {
    setObjectName(QStringLiteral("placeholderScreen"));
    const QString title = screenTitle(page.screen);
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    // No margins here, so the bar spans the full width; the inner layout sets its own.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Every page has a way back, the full-window ones above the shell too.
    auto* bar = new FrostedAppBar(title, this);
    column->addWidget(bar);

    // Created without a parent: addLayout hands it to the column, which then owns it.
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(theme::spacing::xxxl, theme::spacing::xxl, theme::spacing::xxxl,
                               theme::spacing::xxxl);
    layout->setSpacing(theme::spacing::md);
    column->addLayout(layout, 1);

    auto* caption = new SectionLabel(QStringLiteral("Not built yet"), this);
    layout->addWidget(caption);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    heading->setFont(theme::uiFont(28, QFont::Bold));
    heading->setWordWrap(true);
    layout->addWidget(heading);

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
    // The trailing stretch takes the spare height and keeps the labels at the top.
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
