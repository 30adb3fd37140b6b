// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace dadav {

// The star a rating row paints: filled amber when lit, a grey outline otherwise.
class RatingStar final : public QAbstractButton {
    Q_OBJECT
public:
    RatingStar(bool lit, int box, int iconSize, QWidget* parent = nullptr);
    [[nodiscard]] bool lit() const { return m_lit; }
    [[nodiscard]] QSize sizeHint() const override { return {m_box, m_box}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_lit = false;
    int m_box = 0;
    int m_iconSize = 0;
};

// One scale of one to five stars. Editable when `onChanged` is given: each star is a 34-by-34
// button (key "<label>-star-<n>"); a tap sets n, or clears the rating when n is the lit top star.
// The action plays the selection haptic: the row has no window services of its own.
class StarRatingRow final : public QWidget {
    Q_OBJECT
public:
    using RatingAction = std::function<void(std::optional<std::int64_t>)>;
    StarRatingRow(QString label, std::optional<std::int64_t> rating, RatingAction onChanged = {},
                  QWidget* parent = nullptr);
};

// The rating that a tap on star `n` asks for, given the rating shown.
[[nodiscard]] std::optional<std::int64_t> ratingAfterTap(std::optional<std::int64_t> shown, int n);
// "Price: 1 star", "Price: 4 stars".
[[nodiscard]] QString starTooltip(const QString& label, int n);

// The member's three star ratings of an item and whether they show on its shared page; a row is
// editable when its action is given, the privacy note and the sharing switch appear when the
// public action is. It keeps no state: it shows what it is given. Key: "itemRatingsCard".
class ItemRatingsCard final : public QWidget {
    Q_OBJECT
public:
    using RatingAction = StarRatingRow::RatingAction;
    ItemRatingsCard(std::optional<std::int64_t> price, std::optional<std::int64_t> value,
                    std::optional<std::int64_t> quality, bool isPublic, RatingAction onPrice,
                    RatingAction onValue, RatingAction onQuality, std::function<void(bool)> onPublic,
                    QString title, QWidget* parent = nullptr);
};

} // namespace dadav
