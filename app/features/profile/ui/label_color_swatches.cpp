// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/ui/label_color_swatches.h"

#include "data/knife_label.h"
#include "shared/flow_layout.h"
#include "shared/label_swatch.h"

#include <QAbstractButton>

namespace dadav {

// Builds one checkable button per palette colour and reports a click through onSelect with the
// colour's key. The owner decides the selection and hands it back through setSelected(), so a
// click by itself does not move the ring.
LabelColorSwatches::LabelColorSwatches(const QString& prefix, std::function<void(const QString&)> onSelect,
                                       QWidget* parent)
    : QWidget(parent) {
    auto* flow = new FlowLayout(this, 8, 8);
    for (const LabelColor& entry : labelPalette()) {
        const QString key = entry.key.toString();
        auto* swatch = new LabelSwatch(entry, prefix + QStringLiteral("_swatch:") + key, this);
        swatch->setChecked(key == m_selected);
        flow->addWidget(swatch);
        m_swatches.append(swatch);
        connect(swatch, &QAbstractButton::clicked, this, [this, key, onSelect] {
            // The click may have flipped the button's own check, so the old selection is put back
            // first.
            setSelected(m_selected);
            if (onSelect)
                onSelect(key);
        });
    }
}

void LabelColorSwatches::setSelected(const QString& key) {
    m_selected = key;
    // The colon makes the whole key match, not just its ending.
    for (QAbstractButton* swatch : m_swatches)
        swatch->setChecked(swatch->objectName().endsWith(QStringLiteral(":") + key));
}

} // namespace dadav
