// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The flowing layout of the printed documents: a list of blocks poured over as many pages as it
// needs, tables continuing row by row with their header band repeated on each page, and a footer
// "DADAV · p / n" on every page (laid out in two passes, so n is known). A block or a table row
// taller than a page cannot be placed and fails the build.

#include "core/pdf/pdf_writer.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dadav::documents {

using pdf::Align;
using pdf::Rgb;
using pdf::TextStyle;

struct Edges {
    double top = 0, right = 0, bottom = 0, left = 0;
};

// A rule along one side of a box, or between table rows; a width of 0 draws nothing.
struct Rule {
    double width = 0;
    Rgb colour;
};

struct TableSpec;

// JPEG images that arrive while a document is laid out: a cell names its slot and reads it when painted.
using JpegSlots = std::vector<std::optional<QByteArray>>;

struct Block {
    enum class Kind { Text, Space, Box, Row, Table, Jpeg };
    Kind kind = Kind::Space;
    QString text;                   // Text
    TextStyle style;                // Text
    double height = 0;              // Space: its height; Box: its least height; Jpeg: the cell's height
    double width = 0;               // Jpeg: the cell's width (0: the full width)
    std::optional<QByteArray> jpeg; // Jpeg: none draws `text` centred instead
    std::shared_ptr<const JpegSlots> jpegSlots; // Jpeg: when set, slot `jpegSlot` stands for `jpeg`
    size_t jpegSlot = 0;
    Edges padding; // Box
    std::optional<Rgb> fill;
    Rule top, bottom, left, right; // Box borders, drawn inside its edges
    std::vector<Block> children;   // Box (stacked), Row (side by side, equal widths)
    double gap = 0;                // Row: space between the children
    bool centred = false;          // Row: children centred vertically (else top-aligned)
    std::shared_ptr<const TableSpec> table;
};

struct TableColumn {
    std::optional<double> fixed; // points; none: a share of what the fixed columns leave
    double share = 1;
    std::optional<Align> align; // applies to the header cell too
};

struct TableSpec {
    std::vector<TableColumn> columns;
    std::vector<Block> header; // empty: no header row
    std::vector<std::vector<Block>> rows;
    Edges cellPadding;
    std::optional<Rgb> headerFill;
    Rule top, bottom; // along the top and bottom of the table on each page
    Rule between;     // between rows
    Rule underLast;   // under the last row
};

[[nodiscard]] Block textBlock(QString text, TextStyle style);
[[nodiscard]] Block space(double height);
[[nodiscard]] Block box(std::vector<Block> children, Edges padding = {});
[[nodiscard]] Block row(std::vector<Block> children, double gap, bool centred);
[[nodiscard]] Block tableBlock(TableSpec spec);
// A photo cell: the JPEG filling `width` × `height`, centred and cropped, or `dash` centred.
[[nodiscard]] Block jpegCell(std::optional<QByteArray> jpeg, double width, double height, QString dash,
                             TextStyle dashStyle);
// The same with the JPEG read from `slot` of `slots` when the cell is painted.
[[nodiscard]] Block jpegSlotCell(std::shared_ptr<const JpegSlots> slots, size_t slot, double width,
                                 double height, QString dash, TextStyle dashStyle);

struct PageFormat {
    double width = 612;
    double height = 792;
    double margin = 42;
};

struct Footer {
    TextStyle style;
    double gap = 8; // between the content and the footer line
};

// A document laid out on its pages and not painted yet: what each page holds is settled here, so
// the slots of its JPEG cells may be filled until their page is painted. The layout and each
// painting may run on different threads, one after the other. They throw pdf::PdfError.
class LaidOutDocument {
public:
    LaidOutDocument(std::shared_ptr<const pdf::PdfFonts> fonts, pdf::DocumentInfo info, PageFormat page,
                    std::vector<Block> blocks, Footer footer);
    ~LaidOutDocument();
    LaidOutDocument(const LaidOutDocument&) = delete;
    LaidOutDocument& operator=(const LaidOutDocument&) = delete;

    [[nodiscard]] size_t pageCount() const;
    // How many of the first pages read no JPEG slot from `filled` on: those may be painted while
    // the later slots fill.
    [[nodiscard]] size_t pagesReadable(size_t filled) const;
    // Paints the pages before `end` that are not painted yet.
    void paintPages(size_t end);
    // Paints the remaining pages and returns the PDF's bytes; once.
    [[nodiscard]] QByteArray paint();

private:
    struct Parts;
    std::unique_ptr<Parts> m_p;
};

// Lays the blocks out and returns the PDF's bytes. Throws pdf::PdfError.
[[nodiscard]] QByteArray layOutDocument(std::shared_ptr<const pdf::PdfFonts> fonts, pdf::DocumentInfo info,
                                        PageFormat page, const std::vector<Block>& blocks, Footer footer);

} // namespace dadav::documents
