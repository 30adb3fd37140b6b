// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/ui/item_ratings_card.h"

#include "core/theme/theme.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>
#include <utility>

namespace dadav {

namespace {

// Draws star ratings and reports taps on them without storing a changed value. ItemRatingsCard
// stacks three StarRatingRow widgets, and each row builds five RatingStar buttons from the rating
// it is given. A tap goes through ratingAfterTap and out through the caller's action; the stars on
// screen stay as they were until the owner builds the widgets again with the new rating. Whether
// an action was supplied decides whether a row can be edited.
const QColor kStarLit(0xFF, 0xAB, 0x00);
const QColor kStarDim(0x8A, 0x90, 0x9C);
constexpr int kReadOnlyStar = 22;
constexpr int kEditStarBox = 34;
constexpr int kEditStar = 24;

// Ten corners alternate between an outer and an inner radius, 36 degrees apart. For a 24-pixel box
// the outer radius is 24 * 0.46 = 11.04 and the inner one 11.04 * 0.45 = 4.97.
QPainterPath starPath(const QRectF& box) {
    QPainterPath path;
    const QPointF centre = box.center();
    const qreal outer = box.width() * 0.46;
    const qreal inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 == 0 ? outer : inner;
        // Starting at minus 90 degrees puts the first tip at the top, as y grows downwards. The
        // star reaches a full radius above its centre but only about 0.81 of it below, so the
        // extra 1 on y brings it nearer the middle of the box.
        const qreal angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle) + 1);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

} // namespace

// With 4 shown, a tap on 4 clears the rating and a tap on 2 gives 2, although star 2 is lit as
// well. With nothing shown, a tap on n gives n.
std::optional<std::int64_t> ratingAfterTap(std::optional<std::int64_t> shown, int n) {
    if (shown && *shown == n)
        return std::nullopt;
    return n;
}

QString starTooltip(const QString& label, int n) {
    return label + QStringLiteral(": ") + QString::number(n) +
           (n == 1 ? QStringLiteral(" star") : QStringLiteral(" stars"));
}

RatingStar::RatingStar(bool lit, int box, int iconSize, QWidget* parent)
    : QAbstractButton(parent)
    , m_lit(lit)
    , m_box(box)
    , m_iconSize(iconSize) {
    // The size is fixed, so hovering or lighting a star cannot shift the row.
    setFixedSize(box, box);
}

void RatingStar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The halo needs room around the star. Read-only stars have box and icon both 22 and are
    // disabled, so they get none.
    if (isEnabled() && (underMouse() || hasFocus()) && m_box > m_iconSize) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::color(theme::Role::Accent, 0.12));
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }
    // An edit star has (34 - 24) / 2 = 5 pixels on each side; dividing by 2.0 keeps the half pixel
    // when the difference is odd.
    const qreal offset = (m_box - m_iconSize) / 2.0;
    const QPainterPath path = starPath(QRectF(offset, offset, m_iconSize, m_iconSize));
    if (m_lit) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kStarLit);
    } else {
        painter.setPen(QPen(kStarDim, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(path);
}

StarRatingRow::StarRatingRow(QString label, std::optional<std::int64_t> rating, RatingAction onChanged,
                             QWidget* parent)
    : QWidget(parent) {
    // Object names are built from the label, so two rows under one parent need different labels to
    // be told apart.
    setObjectName(label + QStringLiteral("-stars"));
    // No rating is displayed as 0 of 5, but the tap handler below still receives the original
    // empty optional.
    const std::int64_t shown = rating.value_or(0);
    setAccessibleName(label + QStringLiteral(": ") + QString::number(shown) + QStringLiteral(" of 5"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(onChanged ? 0 : theme::spacing::xxs);
    auto* name = new QLabel(label, this);
    name->setFont(theme::uiFont(14, QFont::DemiBold));
    row->addWidget(name, 1);
    for (int n = 1; n <= 5; ++n) {
        // A rating of 3 lights stars 1 to 3; one above 5 lights all five.
        const bool lit = shown >= n;
        // Without an action the stars are disabled and out of the tab order, yet keep an
        // accessible name.
        if (!onChanged) {
            auto* star = new RatingStar(lit, kReadOnlyStar, kReadOnlyStar, this);
            star->setEnabled(false);
            star->setFocusPolicy(Qt::NoFocus);
            star->setAccessibleName(starTooltip(label, n));
            row->addWidget(star);
            continue;
        }
        auto* star = new RatingStar(lit, kEditStarBox, kEditStar, this);
        star->setObjectName(label + QStringLiteral("-star-") + QString::number(n));
        star->setToolTip(starTooltip(label, n));
        star->setAccessibleName(starTooltip(label, n));
        star->setCursor(Qt::PointingHandCursor);
        star->setFocusPolicy(Qt::StrongFocus);
        // `rating` is captured by value, so a tap is judged against the rating this row was built
        // with. A new rating needs a new row.
        connect(star, &QAbstractButton::clicked, this,
                [onChanged, rating, n] { onChanged(ratingAfterTap(rating, n)); });
        row->addWidget(star);
    }
}

ItemRatingsCard::ItemRatingsCard(std::optional<std::int64_t> price, std::optional<std::int64_t> value,
                                 std::optional<std::int64_t> quality, bool isPublic, RatingAction onPrice,
                                 RatingAction onValue, RatingAction onQuality,
                                 std::function<void(bool)> onPublic, QString title, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("itemRatingsCard"));
    setAccessibleName(title);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new GlassPanel(this);
    outer->addWidget(panel);
    auto* body = new QWidget(panel);
    panel->setChild(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    column->addWidget(new SectionLabel(title, theme::color(theme::Role::Accent), body));
    // The presence of `onPublic` governs both this note and the switch at the end; `isPublic` is
    // not looked at without it.
    if (onPublic) {
        auto* note =
            mutedNote(QStringLiteral("Your ratings stay private unless you choose to share them."), body);
        note->setObjectName(QStringLiteral("ratingsPrivacyNote"));
        column->addWidget(note);
    }
    // Captures by reference, which is sound because it is called only within this constructor. An
    // empty action passes straight through and makes that row read-only.
    const auto addScale = [&](const QString& label, std::optional<std::int64_t> rating, RatingAction action,
                              const QString& text) {
        column->addSpacing(theme::spacing::xs);
        column->addWidget(new StarRatingRow(label, rating, std::move(action), body));
        column->addWidget(mutedNote(text, body));
    };
    addScale(QStringLiteral("Price"), price, std::move(onPrice),
             QStringLiteral("How the price felt \u2014 1 overpriced, 5 a steal."));
    addScale(QStringLiteral("Value"), value, std::move(onValue),
             QStringLiteral("What it gives you for the money \u2014 1 poor, 5 outstanding."));
    addScale(QStringLiteral("Quality"), quality, std::move(onQuality),
             QStringLiteral("Fit, finish, and materials \u2014 1 poor, 5 flawless."));
    if (onPublic) {
        auto* divider = new QFrame(body);
        theme::setVariant(*divider, QStringLiteral("divider"));
        column->addSpacing(theme::spacing::sm);
        column->addWidget(divider);
        auto* row = new QHBoxLayout;
        const QString text = QStringLiteral("Show my ratings when I share this piece");
        auto* label = new QLabel(text, body);
        label->setWordWrap(true);
        row->addWidget(label, 1);
        auto* toggle = new ToggleSwitch(text, body);
        toggle->setObjectName(QStringLiteral("ratingsPublic"));
        toggle->setCheckable(true);
        toggle->setChecked(isPublic);
        row->addWidget(toggle);
        column->addLayout(row);
        // Listening to clicked rather than toggled means that setChecked, as used above for the
        // initial state, does not report a change.
        connect(toggle, &QAbstractButton::clicked, this, [onPublic](bool checked) { onPublic(checked); });
    }
}

} // namespace dadav
