// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/ui/label_color_swatches.h"

#include "data/knife_label.h"
#include "shared/flow_layout.h"

#include <QAbstractButton>
#include <QPainter>

namespace dadav {

namespace {

constexpr int kSwatchSize = 22;

class Swatch final : public QAbstractButton {
public:
    Swatch(const QString& key, QColor colour, QWidget* parent)
        : QAbstractButton(parent)
        , m_colour(colour) {
        setAccessibleName(key);
        setCheckable(true);
        setFixedSize(kSwatchSize, kSwatchSize);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? m_colour : m_colour.darker(160));
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.drawEllipse(box);
        if (isChecked() || hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(QColor(0xF2, 0xF4, 0xF8), 2));
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

private:
    QColor m_colour;
};

} // namespace

LabelColorSwatches::LabelColorSwatches(const QString& prefix, std::function<void(const QString&)> onSelect,
                                       QWidget* parent)
    : QWidget(parent) {
    auto* flow = new FlowLayout(this, 8, 8);
    for (const LabelColor& entry : labelPalette()) {
        const QString key = entry.key.toString();
        auto* swatch = new Swatch(key, QColor::fromRgba(entry.argb), this);
        swatch->setObjectName(prefix + QStringLiteral("_swatch:") + key);
        swatch->setChecked(key == m_selected);
        flow->addWidget(swatch);
        m_swatches.append(swatch);
        connect(swatch, &QAbstractButton::clicked, this, [this, key, onSelect] {
            setSelected(m_selected);
            if (onSelect)
                onSelect(key);
        });
    }
}

void LabelColorSwatches::setSelected(const QString& key) {
    m_selected = key;
    for (QAbstractButton* swatch : m_swatches)
        swatch->setChecked(swatch->accessibleName() == key);
}

} // namespace dadav
