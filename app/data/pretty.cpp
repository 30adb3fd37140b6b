// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/pretty.h"

#include <QStringList>

namespace dadav {

QString pretty(const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return QStringLiteral("\u2014");
    static const QStringList acronyms = {QStringLiteral("otf"),  QStringLiteral("xr"),  QStringLiteral("ipd"),
                                         QStringLiteral("ptfe"), QStringLiteral("kvt"), QStringLiteral("dlc"),
                                         QStringLiteral("pvd")};
    // Empty pieces stay, so "a__b" keeps its two spaces.
    QStringList pieces = text->split(u'_');
    for (QString& piece : pieces) {
        if (piece.isEmpty())
            continue;
        if (acronyms.contains(piece.toLower()))
            piece = piece.toUpper();
        else
            piece[0] = piece[0].toUpper();
    }
    return pieces.join(u' ');
}

} // namespace dadav
