// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/documents/document_layout.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace dadav::documents {

// Turns a list of blocks into PDF pages in two passes. The builder functions make plain Block
// values; LaidOutDocument stores them, and its Layout measures and places them in order, recording
// for each page a list of closures with their positions fixed. Drawing waits for paintPages, which
// runs a page's closures and adds the footer, whose page total is known only once everything is
// placed. The closures refer to the stored blocks and to the Layout, so both must stay unchanged
// in place until painting ends. Photos in shared slots are read while painting and may be filled
// in after the layout.
Block textBlock(QString text, TextStyle style) {
    Block b;
    b.kind = Block::Kind::Text;
    b.text = std::move(text);
    b.style = style;
    return b;
}

Block space(double height) {
    Block b;
    b.kind = Block::Kind::Space;
    b.height = height;
    return b;
}

Block box(std::vector<Block> children, Edges padding) {
    Block b;
    b.kind = Block::Kind::Box;
    b.children = std::move(children);
    b.padding = padding;
    return b;
}

// The children get equal widths whatever they hold; centred applies to their vertical position
// only.
Block row(std::vector<Block> children, double gap, bool centred) {
    Block b;
    b.kind = Block::Kind::Row;
    b.children = std::move(children);
    b.gap = gap;
    b.centred = centred;
    return b;
}

// The spec sits behind a shared pointer to const, so copies of the block share one table, and the
// paints can refer to its rows.
Block tableBlock(TableSpec spec) {
    Block b;
    b.kind = Block::Kind::Table;
    b.table = std::make_shared<const TableSpec>(std::move(spec));
    return b;
}

// The text and style fields hold the dash shown when there is no picture. The size is given, not
// taken from the picture, so a missing photo does not change the layout.
Block jpegCell(std::optional<QByteArray> jpeg, double width, double height, QString dash,
               TextStyle dashStyle) {
    Block b;
    b.kind = Block::Kind::Jpeg;
    b.jpeg = std::move(jpeg);
    b.width = width;
    b.height = height;
    b.text = std::move(dash);
    b.style = dashStyle;
    b.style.align = Align::Center;
    return b;
}

// Starts as a cell without a picture; the slot is looked up at painting time, so it may still be
// empty while the pages are laid out.
Block jpegSlotCell(std::shared_ptr<const JpegSlots> slots, size_t slot, double width, double height,
                   QString dash, TextStyle dashStyle) {
    Block b = jpegCell(std::nullopt, width, height, std::move(dash), dashStyle);
    b.jpegSlots = std::move(slots);
    b.jpegSlot = slot;
    return b;
}

namespace {

using Paint = std::function<void(pdf::PdfDocument&)>;

// Works as a cursor: m_y moves down from m_top to m_bottom, and a new page sets it back. The
// recorded paints capture this, so a Layout must not be copied or moved once something is placed.
class Layout {
public:
    // For a page 612 high with a margin of 36 and a footer reserve of 20, content ends at 612 - 36
    // - 20 = 556. The first page is opened here, so back() on the page lists is valid from the
    // start.
    Layout(pdf::PdfDocument& doc, PageFormat page, double footerReserve)
        : m_doc(doc)
        , m_page(page)
        , m_top(page.margin)
        , m_bottom(page.height - page.margin - footerReserve)
        , m_width(page.width - 2 * page.margin)
        , m_y(m_top) {
        newPage();
    }

    [[nodiscard]] std::vector<std::vector<Paint>>& pages() { return m_pages; }
    // For each page, one past the highest JPEG slot it reads (0: none).
    [[nodiscard]] const std::vector<size_t>& slotsRead() const { return m_slotsRead; }

    // Keeps a reference to the block, not a copy, so the block must outlive the painting.
    void place(const Block& block) {
        if (block.kind == Block::Kind::Space) {
            // A gap that does not fit becomes the page break and is then dropped, so the next page
            // starts at its top edge without an empty strip.
            if (m_y + block.height > m_bottom)
                newPage();
            else
                m_y += block.height;
            return;
        }
        if (block.kind == Block::Kind::Table) {
            placeTable(*block.table);
            return;
        }
        const double h = height(block, m_width);
        // Checked before the break below, since a new page would not help a block taller than the
        // whole content area.
        if (h > m_bottom - m_top)
            throw pdf::PdfError("A block is taller than a page and cannot be placed");
        if (m_y + h > m_bottom)
            newPage();
        const double x = m_page.margin, y = m_y, w = m_width;
        // The position is captured by value because m_y has moved on by the time this runs.
        m_pages.back().push_back([this, &block, x, y, w, h](pdf::PdfDocument&) { paint(block, x, y, w, h); });
        reads(block);
        m_y += h;
    }

private:
    void newPage() {
        // Both lists grow together, so their last entries describe the same page.
        m_pages.emplace_back();
        m_slotsRead.push_back(0);
        m_y = m_top;
    }

    // Notes the JPEG slots that `b` reads on the current page.
    void reads(const Block& b) {
        // Stores a count, not an index: a page whose highest slot is 4 needs the first 5 slots
        // filled.
        if (b.kind == Block::Kind::Jpeg && b.jpegSlots)
            m_slotsRead.back() = std::max(m_slotsRead.back(), b.jpegSlot + 1);
        for (const Block& child : b.children)
            reads(child);
    }

    // Must follow the same rules as paint(), which relies on these heights to stack children; a
    // change to one needs the same change in the other.
    [[nodiscard]] double height(const Block& b, double width) const {
        switch (b.kind) {
        case Block::Kind::Space:
            return b.height;
        case Block::Kind::Text:
            return m_doc.measureText(b.text, b.style, width).height();
        case Block::Kind::Jpeg:
            return b.height;
        case Block::Kind::Box: {
            double inner = b.padding.top + b.padding.bottom;
            for (const Block& child : b.children)
                inner += height(child, width - b.padding.left - b.padding.right);
            // A box's own height is a minimum: taller content stretches the box.
            return std::max(inner, b.height);
        }
        case Block::Kind::Row: {
            double tallest = 0;
            const double w = childWidth(b, width);
            for (const Block& child : b.children)
                tallest = std::max(tallest, height(child, w));
            return tallest;
        }
        case Block::Kind::Table:
            break;
        }
        throw pdf::PdfError("A table cannot sit inside another block");
    }

    // Three children in 300 points with a gap of 12 get (300 - 24) / 3 = 92 each. Counting at
    // least one child avoids a division by zero for an empty row.
    [[nodiscard]] static double childWidth(const Block& rowBlock, double width) {
        const auto n = static_cast<double>(std::max<size_t>(rowBlock.children.size(), 1));
        return (width - rowBlock.gap * (n - 1)) / n;
    }

    // `align`, when given, stands for the alignment of a text's or a photo cell's own style.
    void paint(const Block& b, double x, double y, double w, double h,
               std::optional<Align> align = std::nullopt) const {
        switch (b.kind) {
        case Block::Kind::Space:
        case Block::Kind::Table:
            return;
        case Block::Kind::Text:
            if (align && *align != b.style.align) {
                TextStyle style = b.style;
                style.align = *align;
                // The rectangle is one point taller than the measured text; that slack is not part
                // of the layout.
                m_doc.drawText(b.text, style, QRectF(x, y, w, h + 1));
            } else {
                m_doc.drawText(b.text, b.style, QRectF(x, y, w, h + 1));
            }
            return;
        case Block::Kind::Jpeg: {
            // A width of zero means the full width on offer, and a wider cell is cut down to it.
            const double cw = b.width > 0 ? std::min(b.width, w) : w;
            const Align at = align.value_or(b.style.align);
            const double left = at == Align::Left ? x : at == Align::Right ? x + w - cw : x + (w - cw) / 2;
            const QRectF cell(left, y, cw, b.height);
            // Read only now, so a page must not be painted before its slots have been settled; an
            // empty slot prints the dash.
            const std::optional<QByteArray>& jpeg = b.jpegSlots ? b.jpegSlots->at(b.jpegSlot) : b.jpeg;
            if (jpeg) {
                m_doc.drawJpegCover(*jpeg, cell);
            } else {
                // The dash sits in the middle of the cell's box, wherever the column puts the box.
                TextStyle dash = b.style;
                dash.align = Align::Center;
                const double th = m_doc.measureText(b.text, dash, cw).height();
                m_doc.drawText(b.text, dash, QRectF(left, y + (b.height - th) / 2, cw, th + 1));
            }
            return;
        }
        case Block::Kind::Box: {
            // Filled first, so that the children and the edges are drawn on top of it.
            if (b.fill)
                m_doc.fillRect(QRectF(x, y, w, h), *b.fill);
            double cy = y + b.padding.top;
            const double cw = w - b.padding.left - b.padding.right;
            for (const Block& child : b.children) {
                const double ch = height(child, cw);
                // The column's alignment is not handed down: inside a box or a row, each child
                // keeps the alignment of its own style.
                paint(child, x + b.padding.left, cy, cw, ch);
                cy += ch;
            }
            // A line is drawn around its centre, so each edge is moved in by half its width. A
            // 1-point top edge at y = 100 runs along 100.5 and covers 100 to 101, inside the box.
            edge(b.top, {x, y + b.top.width / 2}, {x + w, y + b.top.width / 2});
            edge(b.bottom, {x, y + h - b.bottom.width / 2}, {x + w, y + h - b.bottom.width / 2});
            edge(b.left, {x + b.left.width / 2, y}, {x + b.left.width / 2, y + h});
            edge(b.right, {x + w - b.right.width / 2, y}, {x + w - b.right.width / 2, y + h});
            return;
        }
        case Block::Kind::Row: {
            const double cw = childWidth(b, w);
            double cx = x;
            for (const Block& child : b.children) {
                const double ch = height(child, cw);
                // In a centred row 40 high, a child 12 high starts 14 points down.
                paint(child, cx, b.centred ? y + (h - ch) / 2 : y, cw, ch);
                cx += cw + b.gap;
            }
            return;
        }
        }
    }

    void edge(const Rule& rule, QPointF from, QPointF to) const {
        // A rule of zero width stands for no rule at all.
        if (rule.width > 0)
            m_doc.drawLine(from, to, rule.width, rule.colour);
    }

    // Fixed columns take their width first and the rest is split by share: of 720 points with 100
    // fixed, shares of 2 and 1 get about 413 and 207. If the fixed widths exceed the page, the
    // rest is held at zero and the sharing columns vanish, but the fixed ones are not narrowed.
    [[nodiscard]] std::vector<double> columnWidths(const TableSpec& t) const {
        double fixed = 0, shares = 0;
        for (const TableColumn& c : t.columns) {
            if (c.fixed)
                fixed += *c.fixed;
            else
                shares += c.share;
        }
        const double rest = std::max(0.0, m_width - fixed);
        std::vector<double> widths;
        for (const TableColumn& c : t.columns)
            widths.push_back(c.fixed ? *c.fixed : (shares > 0 ? rest * c.share / shares : 0));
        return widths;
    }

    // A cell's alignment comes from its column, else centred in the header and left below.
    [[nodiscard]] static Align cellAlign(const TableColumn& column, bool header) {
        return column.align.value_or(header ? Align::Center : Align::Left);
    }

    // The height of each cell's content and, last, the row's height with its padding: measured once
    // when the row is placed and used again when it is painted.
    [[nodiscard]] std::vector<double> rowHeights(const TableSpec& t, const std::vector<Block>& cells,
                                                 const std::vector<double>& widths) const {
        std::vector<double> heights;
        heights.reserve(cells.size() + 1);
        double tallest = 0;
        // Stops at the shorter of the two lists, so cells beyond the last column are neither
        // measured nor painted.
        for (size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
            const double inner = widths[i] - t.cellPadding.left - t.cellPadding.right;
            heights.push_back(height(cells[i], inner));
            tallest = std::max(tallest, heights.back());
        }
        heights.push_back(tallest + t.cellPadding.top + t.cellPadding.bottom);
        return heights;
    }

    void paintRow(const TableSpec& t, const std::vector<Block>& cells, const std::vector<double>& widths,
                  const std::vector<double>& heights, bool header, double y) const {
        double x = m_page.margin;
        if (header && t.headerFill)
            m_doc.fillRect(QRectF(x, y, m_width, heights.back()), *t.headerFill);
        // The last height is the whole row's, so the loop ends one short of it.
        for (size_t i = 0; i + 1 < heights.size(); ++i) {
            const double inner = widths[i] - t.cellPadding.left - t.cellPadding.right;
            paint(cells[i], x + t.cellPadding.left, y + t.cellPadding.top, inner, heights[i],
                  cellAlign(t.columns[i], header));
            x += widths[i];
        }
    }

    // A table is split into one part per page. Each part repeats the header and has its own top
    // and bottom rule.
    void placeTable(const TableSpec& t) {
        // Shared, because the paints on several pages use these after this call has returned.
        const auto widths = std::make_shared<const std::vector<double>>(columnWidths(t));
        const auto headerHeights =
            std::make_shared<const std::vector<double>>(rowHeights(t, t.header, *widths));
        // Without a header, rowHeights still returns the cell padding, which must not take up
        // room.
        const double headerHeight = t.header.empty() ? 0 : headerHeights->back();
        const double pageRoom = m_bottom - m_top;
        double partTop = 0;
        bool partOpen = false;
        // Adds its rules to the current last page, so it has to run before newPage. Coming after
        // the part's rows, the rules are drawn over them.
        const auto closePart = [&](double bottomY) {
            const double x0 = m_page.margin, x1 = m_page.margin + m_width;
            const Rule top = t.top, bottom = t.bottom;
            const double y0 = partTop;
            m_pages.back().push_back([this, top, bottom, x0, x1, y0, bottomY](pdf::PdfDocument&) {
                edge(top, {x0, y0 + top.width / 2}, {x1, y0 + top.width / 2});
                edge(bottom, {x0, bottomY - bottom.width / 2}, {x1, bottomY - bottom.width / 2});
            });
        };
        const auto openPart = [&] {
            partTop = m_y;
            partOpen = true;
            if (!t.header.empty()) {
                const double y = m_y;
                m_pages.back().push_back([this, &t, widths, headerHeights, y](pdf::PdfDocument&) {
                    paintRow(t, t.header, *widths, *headerHeights, true, y);
                });
                m_y += headerHeight;
            }
        };
        for (size_t r = 0; r < t.rows.size(); ++r) {
            std::vector<double> heights = rowHeights(t, t.rows[r], *widths);
            const double h = heights.back();
            if (headerHeight + h > pageRoom)
                throw pdf::PdfError("A table row is taller than a page and cannot be placed");
            // A part not yet open needs room for its header as well, so a header is never left
            // alone above a page break. With the bottom at 556, a cursor at 520, a header of 20
            // and a row of 24, 564 is too far and both move on.
            const bool fits = m_y + (partOpen ? 0 : headerHeight) + h <= m_bottom;
            if (!fits) {
                if (partOpen)
                    closePart(m_y);
                newPage();
                partOpen = false;
            }
            // Has to be taken before openPart sets the flag.
            const bool firstOfPart = !partOpen;
            if (!partOpen)
                openPart();
            const double y = m_y;
            const bool last = r + 1 == t.rows.size();
            // The heights are moved into the paint; h was copied out of them earlier and stays
            // usable below.
            m_pages.back().push_back([this, &t, r, widths, heights = std::move(heights), y, h, firstOfPart,
                                      last](pdf::PdfDocument&) {
                paintRow(t, t.rows[r], *widths, heights, false, y);
                const double x0 = m_page.margin, x1 = m_page.margin + m_width;
                // Only between two rows of the same part; above a part's first row stand the
                // header and the top rule.
                if (!firstOfPart)
                    edge(t.between, {x0, y}, {x1, y});
                if (last)
                    edge(t.underLast, {x0, y + h - t.underLast.width / 2},
                         {x1, y + h - t.underLast.width / 2});
            });
            // Done after any page break, so that the slots are counted for the page the row is
            // really on.
            for (const Block& cell : t.rows[r])
                reads(cell);
            m_y += h;
        }
        // A table with a header and no rows still prints its header, between its top and bottom
        // rules.
        if (!partOpen && t.rows.empty() && !t.header.empty()) {
            if (m_y + headerHeight > m_bottom)
                newPage();
            openPart();
        }
        if (partOpen || !t.header.empty())
            closePart(m_y);
    }

    pdf::PdfDocument& m_doc;
    PageFormat m_page;
    double m_top, m_bottom, m_width, m_y;
    std::vector<std::vector<Paint>> m_pages;
    std::vector<size_t> m_slotsRead;
};

} // namespace

// Held on the heap behind one pointer, so the document and the blocks keep their addresses. The
// layout is declared after both and is therefore destroyed before them.
struct LaidOutDocument::Parts {
    Parts(std::shared_ptr<const pdf::PdfFonts> fonts, pdf::DocumentInfo info)
        : doc(std::move(fonts), std::move(info)) {}

    pdf::PdfDocument doc;
    PageFormat page;
    std::vector<Block> blocks; // what the pages' paints point into
    TextStyle footerStyle;
    double footerHeight = 0;
    std::unique_ptr<Layout> layout;
    size_t painted = 0; // pages painted so far
    bool finished = false;
};

LaidOutDocument::LaidOutDocument(std::shared_ptr<const pdf::PdfFonts> fonts, pdf::DocumentInfo info,
                                 PageFormat page, std::vector<Block> blocks, Footer footer)
    : m_p(std::make_unique<Parts>(std::move(fonts), std::move(info))) {
    Parts& p = *m_p;
    p.page = page;
    // Stored before anything is placed, since the layout refers to these very blocks; changing the
    // vector later would leave the paints dangling.
    p.blocks = std::move(blocks);
    p.footerStyle = footer.style;
    p.footerStyle.align = Align::Right;
    // Any short text would do here, as only the height of one line is wanted.
    p.footerHeight = p.doc.measureText(QStringLiteral("DADAV"), footer.style, 0).height();
    p.layout = std::make_unique<Layout>(p.doc, page, p.footerHeight + footer.gap);
    for (const Block& block : p.blocks)
        p.layout->place(block);
}

// Defined here because the unique_ptr can delete Parts only where that type is complete.
LaidOutDocument::~LaidOutDocument() = default;

size_t LaidOutDocument::pageCount() const {
    return m_p->layout->pages().size();
}

// Counts the pages before the first one that needs a slot not yet filled, taking slots as filled
// in order from 0. If the pages read up to 0, 6 and 12 slots and 8 are filled, the answer is 2.
size_t LaidOutDocument::pagesReadable(size_t filled) const {
    const std::vector<size_t>& reads = m_p->layout->slotsRead();
    const auto unread = std::find_if(reads.begin(), reads.end(), [&](size_t r) { return r > filled; });
    return static_cast<size_t>(unread - reads.begin());
}

// Paints up to, but not including, page index end, and carries on from where the last call
// stopped. An end already reached does nothing, and one past the last page is cut back to it.
void LaidOutDocument::paintPages(size_t end) {
    Parts& p = *m_p;
    if (p.finished)
        throw pdf::PdfError("The document is already painted");
    auto& pages = p.layout->pages();
    const PageFormat& page = p.page;
    const double width = page.width - 2 * page.margin;
    for (; p.painted < std::min(end, pages.size()); ++p.painted) {
        p.doc.beginPage(page.width, page.height);
        for (const Paint& paint : pages[p.painted])
            paint(p.doc);
        p.doc.drawText(
            QStringLiteral("DADAV \u00B7 %1 / %2").arg(p.painted + 1).arg(pages.size()), p.footerStyle,
            QRectF(page.margin, page.height - page.margin - p.footerHeight, width, p.footerHeight + 1));
    }
}

// Paints whatever pages are left, so it works after any number of paintPages calls. It can be used
// once: the flag is set before finish(), and a second call throws in paintPages.
QByteArray LaidOutDocument::paint() {
    paintPages(pageCount());
    m_p->finished = true;
    return m_p->doc.finish();
}

// The blocks are copied into the document, so the caller's list is left as it was. Nothing can
// fill a slot between layout and painting here, so slots must be settled beforehand.
QByteArray layOutDocument(std::shared_ptr<const pdf::PdfFonts> fonts, pdf::DocumentInfo info, PageFormat page,
                          const std::vector<Block>& blocks, Footer footer) {
    return LaidOutDocument(std::move(fonts), std::move(info), page, blocks, footer).paint();
}

} // namespace dadav::documents
