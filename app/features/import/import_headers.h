// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace dadav {

// Unicode white space and the byte-order mark U+FEFF removed from both ends: every blank test of the
// import readers uses it, so that a file starting with a byte-order mark gives a clean first name.
[[nodiscard]] QString trimImportText(const QString& text);
[[nodiscard]] bool isBlankImportText(QStringView text);

// Whether row 1 names the columns, judged by the known header words and by numbers under row 1.
[[nodiscard]] bool looksLikeImportHeader(const QStringList& row1, const QStringList& row2);

struct ImportHeaders {
    QStringList names;
    bool changed = false;
};
// One distinct, non-blank name per column ("Column 3", "Brand (2)"); `changed` only under a header.
[[nodiscard]] ImportHeaders uniqueImportHeaders(const QStringList& cells, qsizetype count, bool header);

} // namespace dadav
