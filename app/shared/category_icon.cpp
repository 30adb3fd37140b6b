// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/category_icon.h"

#include "core/theme/theme.h"
#include "data/edc_category.h"

#include <QPainter>

#include <array>

namespace dadav {

namespace {

// Maps a category key to the mark drawn for it, and paints that mark. The icon and the optional
// vector asset come from one table searched by exact key, while the emoji comes from the separate
// edcCategories() list. paintCategoryIcon() prefers the asset and falls back to the icon. The
// CategoryIcon widget keeps a key and an optional colour, and looks the mark up again at each
// paint, so its setters need only store the value and ask for a repaint.
struct CategoryMark {
    QStringView key;
    Icon icon;
    QStringView asset; // empty: drawn as the icon
};

// Rows with an asset carry an icon as well, because categoryIcon() returns it whether or not there
// is an asset: "knife" gives ContentCut there but is painted from its SVG. Keep the array size
// equal to the number of rows; a spare row would have an empty key and match an empty category.
constexpr std::array<CategoryMark, 16> kCategoryMarks{{
    {u"knife", Icon::ContentCut, u":/assets/cat_knife.svg"},
    {u"pen", Icon::EditOutlined, {}},
    {u"zippo", Icon::LocalFireDepartmentOutlined, {}},
    {u"flashlight", Icon::FlashlightOnOutlined, {}},
    {u"coin", Icon::MonetizationOnOutlined, {}},
    {u"watch", Icon::WatchOutlined, {}},
    {u"multitool", Icon::HandymanOutlined, {}},
    {u"wallet", Icon::AccountBalanceWalletOutlined, {}},
    {u"keychain", Icon::KeyOutlined, {}},
    {u"fidget", Icon::ToysOutlined, u":/assets/cat_fidget.svg"},
    {u"prybar", Icon::ConstructionOutlined, u":/assets/cat_prybar.svg"},
    {u"compass", Icon::ExploreOutlined, {}},
    {u"notebook", Icon::MenuBookOutlined, {}},
    {u"bead", Icon::CircleOutlined, u":/assets/cat_bead.svg"},
    {u"bag", Icon::BackpackOutlined, {}},
    {u"other", Icon::CategoryOutlined, {}},
}};

// The comparison is case-sensitive, so "Knife" is not found. The pointer refers to the static
// table and stays valid.
const CategoryMark* findMark(const QString& category) {
    for (const CategoryMark& mark : kCategoryMarks)
        if (mark.key == category)
            return &mark;
    return nullptr;
}

} // namespace

Icon categoryIcon(const QString& category) {
    const CategoryMark* mark = findMark(category);
    return mark ? mark->icon : Icon::CategoryOutlined;
}

// Searches edcCategories(), not the table above, so a new category needs a row in both. The
// fallback takes the first entry and relies on the list not being empty.
QString categoryGlyph(const QString& category) {
    for (const EdcCategory& c : edcCategories())
        if (c.key == category)
            return c.glyph.toString();
    return edcCategories().front().glyph.toString(); // the knife's
}

std::optional<QString> categoryAsset(const QString& category) {
    const CategoryMark* mark = findMark(category);
    // An unknown key and a known one without an asset give the same answer, and both send the
    // painter to the icon.
    if (!mark || mark->asset.isEmpty())
        return std::nullopt;
    return mark->asset.toString();
}

void paintCategoryIcon(QPainter& painter, const QString& category, const QRectF& box,
                       const std::optional<QColor>& colour) {
    if (const std::optional<QString> asset = categoryAsset(category)) {
        paintTintedSvg(painter, *asset, box, colour);
        return;
    }
    paintIcon(painter, categoryIcon(category), box, colour.value_or(theme::color(theme::Role::Text)));
}

CategoryIcon::CategoryIcon(QString category, int size, std::optional<QColor> colour, QWidget* parent)
    : QWidget(parent)
    , m_category(std::move(category))
    , m_size(size)
    , m_colour(colour) {
    setFixedSize(size, size);
    // Mouse events pass through to the widget beneath, so a mark placed on a clickable row does
    // not block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void CategoryIcon::setCategory(QString category) {
    m_category = std::move(category);
    update();
}

void CategoryIcon::setColour(std::optional<QColor> colour) {
    m_colour = colour;
    update();
}

QSize CategoryIcon::sizeHint() const {
    return {m_size, m_size};
}

void CategoryIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A colour is filled in here in any case, so the widget tints even "bead" or "fidget"; an
    // asset's own colours appear only when paintCategoryIcon() is called without one. The palette
    // is read at each paint, so a changed text colour is picked up.
    paintCategoryIcon(painter, m_category, rect(), m_colour.value_or(palette().color(foregroundRole())));
}

} // namespace dadav
