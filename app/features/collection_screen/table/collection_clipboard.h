// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The collection table's clipboard: blocks of cells as tab-separated plain text, and the small
// port through which the table reads and writes the system clipboard.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dadav {

// The system clipboard's plain text. Either call may fail (throws); a read answers none when the
// clipboard holds no text.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    virtual QCoro::Task<std::optional<QString>> readText() = 0;
    virtual QCoro::Task<void> writeText(QString text) = 0;
};

using CollectionTsvLines = std::vector<QStringList>;

inline constexpr qsizetype kCollectionPasteLimit = 1'000'000;

// Cells joined by tabs, lines by line feeds, no final line end; a cell holding a tab, a line end or
// a double quote is quoted with its quotes doubled. A last line that is one empty cell is written
// as "" so that it survives the trip.
[[nodiscard]] QString collectionTsvEncode(const CollectionTsvLines& lines);
// Every line with as many cells as the first. Throws FormatError ("Paste is too large.", "Invalid
// quoted clipboard cell.", "Unclosed quoted clipboard cell.", "Clipboard rows must have the same
// number of columns.").
[[nodiscard]] CollectionTsvLines collectionTsvDecode(const QString& text);

} // namespace dadav
