// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/collection_clipboard.h"

#include "core/errors/errors.h"

namespace dadav {

namespace {

// Converts blocks of cells to tab-separated text and back. Encoding quotes a cell only where its
// content would otherwise be read as structure; decoding walks the text once, collecting
// characters into a cell, cells into a line and lines into the result. What the encoder writes for
// lines of equal length, up to the size limit, the decoder reads back unchanged.
QString encodeCell(const QString& cell) {
    const bool quote =
        cell.contains(u'\t') || cell.contains(u'\r') || cell.contains(u'\n') || cell.contains(u'"');
    if (!quote)
        return cell;
    QString doubled = cell;
    doubled.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

} // namespace

QString collectionTsvEncode(const CollectionTsvLines& lines) {
    QStringList out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QStringList& line = lines[i];
        // A single empty line on its own needs no quotes, because empty text already decodes to
        // one empty cell; hence the i > 0.
        const bool lastAndBlank =
            i + 1 == lines.size() && i > 0 && line.size() == 1 && line.front().isEmpty();
        if (lastAndBlank) {
            out << QStringLiteral("\"\"");
            continue;
        }
        QStringList cells;
        for (const QString& cell : line)
            cells << encodeCell(cell);
        out << cells.join(u'\t');
    }
    return out.join(u'\n');
}

CollectionTsvLines collectionTsvDecode(const QString& text) {
    if (text.size() > kCollectionPasteLimit)
        throw FormatError(QStringLiteral("Paste is too large."));
    CollectionTsvLines lines;
    QStringList line;
    QString cell;
    bool inQuotes = false;
    bool justClosed = false;
    bool lastQuoted = false; // the cell in the buffer (or the last one ended) was quoted
    const auto endCell = [&] {
        line << cell;
        cell.clear();
        justClosed = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == u'"') {
                // Inside quotes a doubled quote stands for one and the second is skipped; a single
                // quote ends the quoted part.
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    inQuotes = false;
                    justClosed = true;
                }
            } else {
                cell += c;
            }
            continue;
        }
        // A quote opens a quoted cell only as its first character, so 5 "in" long is kept
        // literally.
        if (c == u'"' && cell.isEmpty() && !justClosed) {
            inQuotes = true;
            lastQuoted = true;
        } else if (c == u'\t') {
            endCell();
            lastQuoted = false;
        } else if (c == u'\n' || c == u'\r') {
            endCell();
            lines.push_back(std::exchange(line, {}));
            lastQuoted = false;
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else if (justClosed) {
            throw FormatError(QStringLiteral("Invalid quoted clipboard cell."));
        } else {
            cell += c;
        }
    }
    if (inQuotes)
        throw FormatError(QStringLiteral("Unclosed quoted clipboard cell."));
    // A final line end starts no further line, so "a\n" is one line. A last cell written as ""
    // leaves the buffer empty too, and only lastQuoted tells the two apart.
    if (!line.isEmpty() || !cell.isEmpty() || lastQuoted || lines.empty()) {
        endCell();
        lines.push_back(std::move(line));
    }
    for (const QStringList& l : lines)
        if (l.size() != lines.front().size())
            throw FormatError(QStringLiteral("Clipboard rows must have the same number of columns."));
    return lines;
}

} // namespace dadav
