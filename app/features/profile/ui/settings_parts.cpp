// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/ui/settings_parts.h"

#include "core/theme/theme.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/toggle_switch.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

// Supplies the building blocks that the settings screens share: a panel, a clickable row, a row
// with a switch, and a divider. The widgets are made under the caller's parent, and the structs
// hand back plain pointers to the parts a caller goes on to fill or connect. A panel's content
// goes into the returned column, which sits on an inner widget because the panel takes its content
// as one child.
SettingsPanel settingsPanel(const QString& key, QWidget* parent, bool danger) {
    SettingsPanel out;
    GlassPanel::Options options;
    options.margin = theme::spacing::lg;
    if (danger)
        options.border = theme::color(theme::Role::Error);
    out.panel = new GlassPanel(options, parent);
    out.panel->setObjectName(key);
    auto* body = new QWidget(out.panel);
    out.column = new QVBoxLayout(body);
    out.column->setContentsMargins(0, 0, 0, 0);
    out.column->setSpacing(theme::spacing::md);
    out.panel->setChild(body);
    return out;
}

// Makes one big button out of a title, an optional subtitle and an end mark. The button has no
// text of its own, so the title is also set as its accessible name.
QPushButton* settingsRow(const QString& title, const QString& subtitle, const QString& key, bool external,
                         QWidget* parent) {
    auto* row = new QPushButton(parent);
    row->setObjectName(key);
    row->setAccessibleName(title);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    theme::setVariant(*row, QStringLiteral("text"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(theme::spacing::sm, theme::spacing::sm, theme::spacing::sm,
                               theme::spacing::sm);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(theme::spacing::xxs);
    auto* heading = new QLabel(title, row);
    heading->setFont(theme::uiFont(15, QFont::DemiBold));
    // Lets the mouse through to the button below, so that the whole row reacts as one; the
    // subtitle and the mark need the same.
    heading->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(heading);
    if (!subtitle.isEmpty()) {
        QLabel* note = mutedNote(subtitle, row);
        note->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(note);
    }
    layout->addLayout(texts, 1);
    // A slanted arrow marks an external row, a plain chevron one that stays inside the app.
    auto* mark = new QLabel(external ? QStringLiteral("\u2197") : QStringLiteral("\u203A"), row);
    mark->setFont(theme::uiFont(18));
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(mark, 0, Qt::AlignVCenter);
    // QPushButton takes its size hint from its own text and icon and not from a layout set on it,
    // so the height is taken from the layout, after all the labels are in.
    row->setMinimumHeight(layout->sizeHint().height() + theme::spacing::xs);
    return row;
}

// Unlike settingsRow(), the row itself is a plain widget and the switch is the part to click. The
// key names the switch, not the row.
SettingsSwitchRow settingsSwitchRow(const QString& title, const QString& subtitle, const QString& key,
                                    QWidget* parent) {
    SettingsSwitchRow out;
    out.row = new QWidget(parent);
    auto* layout = new QHBoxLayout(out.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::spacing::lg);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(theme::spacing::xs);
    auto* heading = new QLabel(title, out.row);
    heading->setFont(theme::uiFont(15, QFont::DemiBold));
    heading->setWordWrap(true);
    texts->addWidget(heading);
    out.subtitle = mutedNote(subtitle, out.row);
    texts->addWidget(out.subtitle);
    layout->addLayout(texts, 1);
    out.toggle = new ToggleSwitch(title, out.row);
    out.toggle->setObjectName(key);
    layout->addWidget(out.toggle, 0, Qt::AlignVCenter);
    return out;
}

QWidget* settingsDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // Fixes the line at one pixel, whatever height the frame style would ask for.
    line->setFixedHeight(1);
    theme::setVariant(*line, QStringLiteral("divider"));
    return line;
}

} // namespace dadav
