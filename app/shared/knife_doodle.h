// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QPainter;
class QSvgRenderer;

namespace dadav {

// A drawing of a folding knife for an item without a photo. Its colours and blade shape follow from
// the seed (the item's id), so an item always gets the same drawing.
[[nodiscard]] QString knifeDoodleSvg(const QString& seed);

// Draws the doodle scaled to cover `box`, cropping what overflows it.
void paintKnifeDoodle(QPainter& painter, const QString& seed, const QRectF& box);

class KnifeDoodle final : public QWidget {
    Q_OBJECT
public:
    explicit KnifeDoodle(QString seed, QWidget* parent = nullptr);
    ~KnifeDoodle() override;

    [[nodiscard]] const QString& seed() const { return m_seed; }
    void setSeed(QString seed);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_seed;
    // Parsed once per seed: a list of doodles repaints often.
    std::unique_ptr<QSvgRenderer> m_renderer;
};

} // namespace dadav
