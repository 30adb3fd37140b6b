// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/intake/ui/intake_entry_view.h"

#include "core/theme/theme.h"
#include "shared/icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace dadav {

namespace {

// The theme has no green; a ready entry's check is the one place these screens need one.
const QColor kReadyGreen(0x4C, 0xD9, 0x7B);

} // namespace

// The draft's own words win over the capture: a draft with a brand alone gives just that brand,
// since empty parts are skipped before the join and leave no stray space.
QString intakeEntryTitle(const IntakeEntry& entry) {
    QStringList parts;
    for (const char* key : {"brand", "model"})
        if (const QString text = intakeDraftText(entry.draft, key); !text.isEmpty())
            parts << text;
    if (!parts.isEmpty())
        return parts.join(u' ');
    if (entry.source == IntakeSource::photo)
        return QStringLiteral("Photo \u2014 add details");
    // Photo entries have returned by now, so the code is read for the other sources. A missing
    // code counts as an empty one.
    QString code = entry.code.value_or(QString());
    // A code of 0123456789012 shows as 01234567…, while one of exactly eight characters is shown
    // whole.
    if (code.size() > 8)
        code = code.left(8) + u'\u2026';
    return QStringLiteral("Barcode ") + code + QStringLiteral(" \u2014 add details");
}

// The order of the checks is a precedence: the uncertain save comes first, so that neither an
// error nor a plain status can hide its warning. An error that is present but empty counts as none
// and falls through to the status.
QString intakeStatusText(const IntakeEntry& entry) {
    if (entry.legacySaveUncertain())
        return QStringLiteral(
            "An earlier app version could not confirm this save. Check your collection before "
            "creating another item. Identification will not be repeated.");
    if (entry.error && !entry.error->isEmpty())
        return *entry.error;
    // There is no default case, so a compiler can warn when a new status lacks its text; a value
    // outside the enum gets an empty line.
    switch (entry.status) {
    case IntakeStatus::looking:
        return QStringLiteral("Looking up in the background\u2026");
    case IntakeStatus::ready:
        return QStringLiteral("Ready to add");
    case IntakeStatus::needsDetails:
        return QStringLiteral("Needs details");
    case IntakeStatus::failed:
        return QStringLiteral("Lookup failed");
    case IntakeStatus::committed:
        return QStringLiteral("Added to the vault");
    }
    return {};
}

// The colour follows the status alone, not the text: an error message on an entry that is not
// failed keeps the colour of its status.
QColor intakeStatusTextColour(IntakeStatus status) {
    switch (status) {
    case IntakeStatus::failed:
        return theme::color(theme::Role::Error);
    case IntakeStatus::needsDetails:
        return theme::color(theme::Role::SecondAccent);
    default:
        return theme::color(theme::Role::MutedText);
    }
}

QString intakePriceText(std::optional<double> price) {
    if (!price)
        return {};
    // 120.0 gives "120" and 120.5 gives "120.50". The limit of 1e15 keeps the cast within qint64
    // and in the range where a double holds whole numbers exactly; the finite test keeps infinity
    // and NaN away from the cast.
    if (std::isfinite(*price) && *price == std::floor(*price) && std::abs(*price) < 1e15)
        return QString::number(static_cast<qint64>(*price));
    return QString::number(*price, 'f', 2);
}

std::optional<double> intakePriceFromText(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Draws in fractions of the box, so one routine serves the small mark in a row and larger images.
// Pen, brush, font and render hint all change on the way; the save and restore pair keeps that
// from the caller's painter.
void paintIntakeStatus(QPainter& painter, IntakeStatus status, const QRectF& box) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A tenth is left free on each side: a box of 20 gives a ring of 16. The committed icon uses
    // the full box instead.
    const QRectF ring =
        box.adjusted(box.width() * 0.1, box.height() * 0.1, -box.width() * 0.1, -box.height() * 0.1);
    // A box of 20 gives a stroke of about 2.2; below 13.5 the floor of 1.5 takes over, so that
    // small marks stay visible.
    const qreal stroke = std::max<qreal>(1.5, box.width() / 9);
    auto disc = [&](const QColor& colour) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(ring);
    };
    // Sets up the pen but draws nothing. Clearing the brush matters after disc(), whose colour
    // would otherwise fill the shape of the tick.
    auto line = [&](const QColor& colour) {
        QPen pen(colour, stroke);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
    };
    const QColor ground = theme::color(theme::Role::Background);
    const QPointF c = ring.center();
    const qreal r = ring.width() / 2;
    switch (status) {
    case IntakeStatus::looking: {
        line(theme::color(theme::Role::Accent));
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
        // starts at twelve and sweeps three quarters, leaving the upper right quarter open. The
        // inset of half a stroke keeps the line inside the ring.
        painter.drawArc(ring.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), 90 * 16, 270 * 16);
        break;
    }
    case IntakeStatus::ready: {
        disc(kReadyGreen);
        line(ground);
        QPainterPath tick;
        tick.moveTo(c.x() - r * 0.45, c.y() + r * 0.02);
        tick.lineTo(c.x() - r * 0.1, c.y() + r * 0.38);
        tick.lineTo(c.x() + r * 0.5, c.y() - r * 0.35);
        painter.drawPath(tick);
        break;
    }
    case IntakeStatus::needsDetails: {
        disc(theme::color(theme::Role::SecondAccent));
        painter.setPen(ground);
        QFont font = theme::uiFont(ring.height() * 0.72, QFont::Bold);
        painter.setFont(font);
        painter.drawText(ring, Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case IntakeStatus::failed: {
        disc(theme::color(theme::Role::Error));
        line(ground);
        const qreal d = r * 0.36;
        painter.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
        painter.drawLine(QPointF(c.x() + d, c.y() - d), QPointF(c.x() - d, c.y() + d));
        break;
    }
    case IntakeStatus::committed:
        paintIcon(painter, Icon::CategoryOutlined, box, theme::color(theme::Role::Accent));
        break;
    }
    painter.restore();
}

QImage intakeStatusImage(IntakeStatus status, int size, qreal pixelRatio) {
    // The buffer is in device pixels: size 20 at a ratio of 1.5 makes 30 by 30. With the ratio set
    // before the painter starts, drawing still works in 20 logical units.
    QImage image(QSize(size, size) * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    // A new QImage holds uninitialised pixels, so it must be cleared before a mark that does not
    // cover it all is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintIntakeStatus(painter, status, QRectF(0, 0, size, size));
    return image;
}

} // namespace dadav
