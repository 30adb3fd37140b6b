// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/icons.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace dadav {

// The icon of a category key: "other" and keys outside the category table give CategoryOutlined.
// The key is used as given (not normalised).
[[nodiscard]] Icon categoryIcon(const QString& category);
// The category's emoji, for text and placeholders; keys outside the table give the knife's.
[[nodiscard]] QString categoryGlyph(const QString& category);
// The resource of the categories drawn from our own vector assets (knife, fidget, prybar, bead);
// none for the others.
[[nodiscard]] std::optional<QString> categoryAsset(const QString& category);

// Draws the category's mark into `box`: its vector asset recoloured with `colour` (in its own colours
// without one), or else its icon in `colour` (the theme's text colour without one).
void paintCategoryIcon(QPainter& painter, const QString& category, const QRectF& box,
                       const std::optional<QColor>& colour);

// A category's monochrome mark, `size` logical pixels square. Without a colour of its own it takes
// the surrounding text colour (its palette's window text, inherited from the parent).
class CategoryIcon final : public QWidget {
    Q_OBJECT
public:
    CategoryIcon(QString category, int size, std::optional<QColor> colour = std::nullopt,
                 QWidget* parent = nullptr);

    [[nodiscard]] const QString& category() const { return m_category; }
    void setCategory(QString category);
    void setColour(std::optional<QColor> colour);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_category;
    int m_size = 0;
    std::optional<QColor> m_colour;
};

} // namespace dadav
