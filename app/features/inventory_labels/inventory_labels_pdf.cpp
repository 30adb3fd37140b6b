// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inventory_labels/inventory_labels_pdf.h"

#include "core/errors/errors.h"
#include "core/platform/deferred_module.h"
#include "desktop/barcode/zxing_module.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <numbers>
#include <thread>

namespace dadav {

namespace {

// Lays out inventory labels as a PDF, either on 8.5 × 11 inch sheets or one to a page on a 50 × 30
// mm roll. The coroutines at the end wait for the document theme and hand the layout to a worker;
// the layout encodes the QR symbols up front, splits the labels into pages and draws each label in
// its own clipped group. Tables per stock hold the measures in inches, converted to points where
// they are used. A running index pairs symbols with labels, so pagination must keep the input
// order.
constexpr double kPointsPerInch = 72;
// ZXing's writer takes levels 0 to 8 and halves them: 3 and 4 both give M.
constexpr int kZxingLevelM = 4;
constexpr pdf::Rgb kLabelBlack{0x00, 0x00, 0x00};
constexpr pdf::Rgb kLabelGrey{0x42, 0x42, 0x42};
constexpr pdf::Rgb kLabelWhite{0xFF, 0xFF, 0xFF};

// The widths must add up to the page: 0.1875 + 3 × 2.625 + 2 × 0.125 + 0.1875 = 8.5 inches across,
// and 0.5 + 10 × 1 + 0.5 = 11 down. A change to one value shifts the columns or rows off the
// die-cut labels unless another makes up for it.
constexpr InventoryLabelGeometry kAvery5160{3, 10, 8.5, 11.0, 2.625, 1.0, 0.1875, 0.5, 0.125, 0};
constexpr InventoryLabelGeometry kAvery5163{2, 5, 8.5, 11.0, 4.0, 2.0, 0.15625, 0.5, 0.1875, 0};
// 50 mm and 30 mm divided by 25.4. The single label fills the page, so margins and gaps are zero
// and its position is the page's origin.
constexpr InventoryLabelGeometry kRoll50x30{
    1, 1, 1.968503937007874, 1.1811023622047245, 1.968503937007874, 1.1811023622047245, 0, 0, 0, 0};

// Sizes are in points but gaps in inches. The whole number is the brand's line limit: with 2, only
// the roll lets a brand wrap.
constexpr InventoryLabelTypeGeometry kType5160{20.0, 8.5, 0.05, 1, 7.5, 0.01, 6.5, 0.03};
constexpr InventoryLabelTypeGeometry kType5163{36.0, 13.0, 0.12, 1, 11.0, 0.03, 9.5, 0.05};
constexpr InventoryLabelTypeGeometry kTypeRoll{20.0, 9.0, 0.06, 2, 8.0, 0.02, 6.5, 0.03};

// The text column gets whatever width the QR side, its gap and both side paddings leave over, so
// enlarging the QR side narrows the text and can shrink the number.
constexpr InventoryLabelContentGeometry kContent5160{0.76, 0.09, 0.08, 0.07};
constexpr InventoryLabelContentGeometry kContent5163{1.55, 0.2, 0.18, 0.16};
constexpr InventoryLabelContentGeometry kContentRoll{0.95, 0.07, 0.06, 0.08};

pdf::TextStyle labelText(double size, pdf::Rgb tone, bool bold, bool wrap, int maxLines,
                         double letterSpacing = 0) {
    pdf::TextStyle style;
    style.size = size;
    style.tone = tone;
    style.bold = bold;
    style.wrap = wrap;
    style.maxLines = maxLines;
    style.letterSpacing = letterSpacing;
    return style;
}

// The dark modules as runs along the rows or along the columns, whichever gives fewer: each run is
// one stroke a module wide through the middle of its modules, two points instead of a box's four.
std::vector<QLineF> moduleRuns(const InventoryLabelQr& qr, QPointF origin, double module) {
    // Both directions are collected in full before the choice, because the counts are known only
    // at the end.
    std::vector<QLineF> rows;
    std::vector<QLineF> columns;
    for (int across = 0; across < 2; ++across) {
        std::vector<QLineF>& runs = across == 0 ? rows : columns;
        for (int line = 0; line < qr.modules; ++line) {
            int at = 0;
            const auto dark = [&](int i) { return across == 0 ? qr.at(i, line) : qr.at(line, i); };
            while (at < qr.modules) {
                if (!dark(at)) {
                    ++at;
                    continue;
                }
                const int start = at;
                // Runs on to the first light module or the symbol's edge, leaving `at` one past
                // the run. With modules 3 to 5 of row 2 dark and a module of 2 points, the stroke
                // goes from (6, 5) to (12, 5) relative to the origin.
                while (at < qr.modules && dark(at))
                    ++at;
                const double middle = (line + 0.5) * module;
                if (across == 0)
                    runs.emplace_back(origin + QPointF(start * module, middle),
                                      origin + QPointF(at * module, middle));
                else
                    runs.emplace_back(origin + QPointF(middle, start * module),
                                      origin + QPointF(middle, at * module));
            }
        }
    }
    // A tie goes to the rows. Either list covers the same dark modules, so the choice affects only
    // the size of the drawing.
    return rows.size() <= columns.size() ? rows : columns;
}

// A text line waiting to be placed: drawLabel first gathers the lines, then measures them, and can
// draw only once the total height is known.
struct Line {
    QString text;
    pdf::TextStyle style;
    double gapAbove = 0;
    double width = 0; // the box it is laid out in
    double height = 0;
};

// The height of a line that is never wrapped depends on its style only; measured once per style.
using OneLineHeights = std::map<std::pair<double, bool>, double>;

// The QR symbol of every label, encoded on a few threads at once: the encoder's mask search is the
// costliest step of a large sheet. Any failure fails the whole document.
std::vector<InventoryLabelQr> qrSymbols(const std::vector<InventoryLabelItem>& labels) {
    std::vector<InventoryLabelQr> symbols(labels.size());
    // A short list is not worth the threads.
    const std::size_t threads =
        labels.size() < 64 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<std::exception_ptr> failures(threads);
    // Each part takes every `parts`-th label: with 4 parts, part 1 encodes labels 1, 5, 9 and so
    // on. No two parts write the same element and `symbols` is never resized, so no lock is
    // needed.
    const auto encode = [&](std::size_t part, std::size_t parts) {
        try {
            for (std::size_t i = part; i < labels.size(); i += parts)
                symbols[i] = inventoryLabelQrSymbol(labels[i].qrUrl);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept here
            // and rethrown by the caller's thread. The part stops at its first failure while the
            // others run on.
            failures[part] = std::current_exception();
        }
    };
    if (threads <= 1) {
        encode(0, 1);
    } else {
        std::vector<std::thread> running;
        for (std::size_t part = 0; part < threads; ++part)
            running.emplace_back(encode, part, threads);
        // All threads must be joined before `failures` and `symbols` are read, and before the
        // locals they use by reference go out of scope.
        for (std::thread& t : running)
            t.join();
    }
    // If several parts failed, the lowest-numbered part's exception is the one reported, which
    // need not belong to the earliest label.
    for (const std::exception_ptr& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
    return symbols;
}

// One label in its own box at (0, 0): the text column left, the QR box right, both centred.
void drawLabel(pdf::PdfDocument& doc, const InventoryLabelItem& item, const InventoryLabelQr& qr,
               InventoryLabelFormat stock, const InventoryLabelGeometry& geometry,
               const std::vector<InventoryLabelDetailField>& fields, OneLineHeights& oneLineHeights) {
    const InventoryLabelTypeGeometry& type = inventoryLabelTypeGeometry(stock);
    const InventoryLabelContentGeometry& content = inventoryLabelContentGeometry(stock);
    const double width = geometry.labelWidthIn * kPointsPerInch;
    const double height = geometry.labelHeightIn * kPointsPerInch;
    const double padX = content.paddingXIn * kPointsPerInch;
    const double padY = content.paddingYIn * kPointsPerInch;
    const double qrSide = content.qrIn * kPointsPerInch;
    const double qrGap = content.qrGapIn * kPointsPerInch;
    const double innerHeight = height - 2 * padY;
    // Clamped at zero, so that paddings and QR box wider than the label cannot give the text a
    // negative width.
    const double columnWidth = std::max(0.0, width - 2 * padX - qrGap - qrSide);

    std::vector<Line> lines;
    // Fitted against the geometry passed in, so the narrower Phomemo label may get a smaller
    // number than the standard roll.
    const double numberPt = inventoryLabelNumberPt(geometry, content, type, item.inventoryNumber);
    // Never wrapped nor cut short: the number may run on to the label's edge, where the label clips.
    lines.push_back({u'#' + QString::number(item.inventoryNumber),
                     labelText(numberPt, kLabelBlack, true, false, 0, -0.04 * numberPt), 0, width - padX, 0});
    if (const QString brand = item.brand.trimmed(); !brand.isEmpty()) {
        const bool wraps = type.brandMaxLines > 1;
        lines.push_back({brand, labelText(type.brandPt, kLabelBlack, true, wraps, type.brandMaxLines),
                         type.brandGapIn * kPointsPerInch, columnWidth, 0});
    }
    if (const QString model = inventoryLabelModelLine(item); !model.isEmpty())
        lines.push_back({model, labelText(type.modelPt, kLabelGrey, false, false, 0),
                         type.modelGapIn * kPointsPerInch, columnWidth, 0});
    if (const QStringList segments = inventoryLabelDetailSegments(item, fields); !segments.isEmpty()) {
        const int maxLines = stock == InventoryLabelFormat::avery5163 ? 4 : 2;
        lines.push_back({segments.join(kInventoryLabelSegmentSeparator),
                         labelText(type.detailPt, kLabelGrey, false, true, maxLines),
                         type.detailGapIn * kPointsPerInch, columnWidth, 0});
    }
    double total = 0;
    for (Line& line : lines) {
        // The number is measured at its natural width: it is never wrapped.
        const double measureWidth = &line == &lines.front() ? 0 : line.width;
        if (line.style.wrap) {
            line.height = doc.measureText(line.text, line.style, measureWidth).height();
        } else {
            // The text is not part of the key: the first text measured in a style sets the height
            // for later ones. Any further style property that changes the height of an unwrapped
            // line would have to join the key.
            const auto key = std::make_pair(line.style.size, line.style.bold);
            auto known = oneLineHeights.find(key);
            if (known == oneLineHeights.end())
                known =
                    oneLineHeights.emplace(key, doc.measureText(line.text, line.style, measureWidth).height())
                        .first;
            line.height = known->second;
        }
        total += line.gapAbove + line.height;
    }
    // Centres the block between the vertical paddings. With 60 points of room and 40 of text it
    // starts 10 below the padding; with 70 of text it starts 5 above, spilling equally at both
    // ends until the label's clip cuts it.
    double y = padY + (innerHeight - total) / 2;
    for (const Line& line : lines) {
        y += line.gapAbove;
        doc.drawText(line.text, line.style, QRectF(padX, y, line.width, line.height));
        y += line.height;
    }

    const QRectF box(width - padX - qrSide, padY + (innerHeight - qrSide) / 2, qrSide, qrSide);
    // Four light modules on each side make up the quiet zone, hence the 8: a 25-module symbol in a
    // 66-point box gets modules of 2 points and a margin of 8.
    const double module = qrSide / (qr.modules + 8);
    // Painted after the text and before the modules, so a number that runs on into the QR box is
    // covered instead of disturbing the symbol or its quiet zone.
    doc.fillRect(box, kLabelWhite);
    doc.drawLines(moduleRuns(qr, box.topLeft() + QPointF(4 * module, 4 * module), module), module,
                  kLabelBlack);
}

} // namespace

InventoryLabelFormatDetails inventoryLabelFormatDetails(InventoryLabelFormat stock) {
    switch (stock) {
    case InventoryLabelFormat::avery5160:
        return {QStringLiteral("Avery 5160"), QStringLiteral("5160")};
    case InventoryLabelFormat::avery5163:
        return {QStringLiteral("Avery 5163"), QStringLiteral("5163")};
    case InventoryLabelFormat::roll50x30:
        break;
    }
    // The roll leaves the switch by `break` rather than through a `default`, so compilers can
    // still warn about a new stock that has no case.
    return {QStringLiteral("Thermal roll"), QStringLiteral("roll50x30")};
}

// These texts are also what inventoryRollPrinterFromStorage compares against; after a change to
// one, a value stored under the old spelling is no longer recognised.
QString inventoryRollPrinterName(InventoryRollPrinter printer) {
    switch (printer) {
    case InventoryRollPrinter::standard:
        return QStringLiteral("standard");
    case InventoryRollPrinter::phomemo:
        return QStringLiteral("phomemo");
    case InventoryRollPrinter::portrait:
        break;
    }
    return QStringLiteral("portrait");
}

// Searches the stocks for an exact, case-sensitive match on the stored value, so "5160" is found
// but "Avery 5160" is not. A stock must be listed in kInventoryLabelFormats to be read back.
std::optional<InventoryLabelFormat> inventoryLabelFormatFromStorage(const QString& text) {
    for (InventoryLabelFormat stock : kInventoryLabelFormats) {
        if (inventoryLabelFormatDetails(stock).storedValue == text)
            return stock;
    }
    return std::nullopt;
}

std::optional<InventoryRollPrinter> inventoryRollPrinterFromStorage(const QString& text) {
    for (InventoryRollPrinter printer : kInventoryRollPrinters) {
        if (inventoryRollPrinterName(printer) == text)
            return printer;
    }
    return std::nullopt;
}

const InventoryLabelGeometry& inventoryLabelGeometry(InventoryLabelFormat stock) {
    switch (stock) {
    case InventoryLabelFormat::avery5160:
        return kAvery5160;
    case InventoryLabelFormat::avery5163:
        return kAvery5163;
    case InventoryLabelFormat::roll50x30:
        break;
    }
    return kRoll50x30;
}

const InventoryLabelTypeGeometry& inventoryLabelTypeGeometry(InventoryLabelFormat stock) {
    switch (stock) {
    case InventoryLabelFormat::avery5160:
        return kType5160;
    case InventoryLabelFormat::avery5163:
        return kType5163;
    case InventoryLabelFormat::roll50x30:
        break;
    }
    return kTypeRoll;
}

const InventoryLabelContentGeometry& inventoryLabelContentGeometry(InventoryLabelFormat stock) {
    switch (stock) {
    case InventoryLabelFormat::avery5160:
        return kContent5160;
    case InventoryLabelFormat::avery5163:
        return kContent5163;
    case InventoryLabelFormat::roll50x30:
        break;
    }
    return kContentRoll;
}

// Only the width changes; the height stays the roll's. Portrait keeps the unturned geometry
// because the layout rotates the finished label instead.
InventoryLabelGeometry inventoryRollPrinterGeometry(const InventoryLabelGeometry& roll,
                                                    InventoryRollPrinter printer) {
    if (printer != InventoryRollPrinter::phomemo)
        return roll;
    InventoryLabelGeometry narrow = roll;
    narrow.pageWidthIn = kPhomemoWidthIn;
    narrow.labelWidthIn = kPhomemoWidthIn;
    return narrow;
}

InventoryLabelGeometry inventoryLabelPageGeometry(InventoryLabelFormat stock, InventoryRollPrinter printer) {
    if (stock == InventoryLabelFormat::roll50x30)
        return inventoryRollPrinterGeometry(kRoll50x30, printer);
    return inventoryLabelGeometry(stock);
}

// The page size in points, which for portrait differs from the label's own box: width and height
// are swapped, giving about 85.04 × 141.73. Sheets ignore the printer.
QSizeF inventoryLabelPdfPageFormat(InventoryLabelFormat stock, InventoryRollPrinter printer) {
    const InventoryLabelGeometry& g = inventoryLabelGeometry(stock);
    if (stock != InventoryLabelFormat::roll50x30)
        return {g.pageWidthIn * kPointsPerInch, g.pageHeightIn * kPointsPerInch};
    switch (printer) {
    case InventoryRollPrinter::phomemo:
        // The driver's own media size, exactly; 48 × 30 mm would be 136.06 × 85.04.
        return {136, 85};
    case InventoryRollPrinter::portrait:
        return {g.pageHeightIn * kPointsPerInch, g.pageWidthIn * kPointsPerInch};
    case InventoryRollPrinter::standard:
        break;
    }
    return {g.pageWidthIn * kPointsPerInch, g.pageHeightIn * kPointsPerInch};
}

// Copies the labels page by page in their given order; the last page may be short. On Avery 5160,
// 65 labels give pages of 30, 30 and 5. No items give no pages.
std::vector<std::vector<InventoryLabelItem>>
paginateInventoryLabels(const std::vector<InventoryLabelItem>& items, InventoryLabelFormat stock) {
    const auto perPage = static_cast<std::size_t>(inventoryLabelGeometry(stock).perPage());
    std::vector<std::vector<InventoryLabelItem>> pages;
    for (std::size_t start = 0; start < items.size(); start += perPage) {
        const std::size_t end = std::min(items.size(), start + perPage);
        pages.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(start),
                           items.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return pages;
}

double inventoryLabelNumberPt(const InventoryLabelGeometry& geometry,
                              const InventoryLabelContentGeometry& content,
                              const InventoryLabelTypeGeometry& type, std::int64_t inventoryNumber) {
    constexpr double kCharacterWidth = 0.516; // of the size, for Roboto Bold's digits
    const double characters = 1 + QString::number(inventoryNumber).size();
    const double estimate = type.numberPt / kPointsPerInch * characters * kCharacterWidth;
    const double room = geometry.labelWidthIn - 2 * content.paddingXIn - content.qrIn - content.qrGapIn;
    if (estimate <= room)
        return type.numberPt;
    // The small allowance keeps a size that is a whole tenth in decimal from rounding down below it.
    const double fitted = std::floor(room / (characters * kCharacterWidth) * kPointsPerInch * 10 + 1e-9) / 10;
    // 11 points is the floor even when the number then overruns the column; drawLabel gives it a
    // box reaching the label's edge for that case.
    return std::max(11.0, fitted);
}

InventoryLabelQr inventoryLabelQrSymbol(const QString& text) {
    // Looked up on first use and kept. Initialisation of a local static is thread-safe, which
    // matters because qrSymbols may call this from several threads at once.
    static zxing::Qr* const encode = deferredModuleFunction<zxing::Qr>(zxing::kModule, zxing::kQrEntry);
    zxing::QrSymbol symbol;
    // The result is checked before the symbol is used, and a failure surfaces as an exception,
    // which qrSymbols carries across its threads.
    throwModuleFailure(encode(text.toStdWString(), kZxingLevelM, symbol));
    return InventoryLabelQr{symbol.modules, std::move(symbol.dark)};
}

int inventoryLabelQrSymbolModules(const QString& text) {
    return inventoryLabelQrSymbol(text).modules;
}

// Uses the same four-module margin as drawLabel, so the two must change together. Each call
// encodes the text anew just to learn its module count.
double inventoryLabelQrQuietZonePoints(const QString& text, double boxPoints) {
    return boxPoints * 4 / (inventoryLabelQrSymbolModules(text) + 8);
}

// The label's top-left corner in points, filling rows from left to right. Index 4 on Avery 5160 is
// column 1, row 1: (0.1875 + 2.75) × 72 = 211.5 across and 1.5 × 72 = 108 down. The index counts
// within one page.
QPointF inventoryLabelPosition(const InventoryLabelGeometry& g, int index) {
    const int column = index % g.columns;
    const int row = index / g.columns;
    return {(g.leftIn + column * (g.columnGapIn + g.labelWidthIn)) * kPointsPerInch,
            (g.topIn + row * (g.labelHeightIn + g.rowGapIn)) * kPointsPerInch};
}

// An empty result makes drawLabel leave the line out, as the brand stands alone. The placeholder
// appears only when brand and model are both blank.
QString inventoryLabelModelLine(const InventoryLabelItem& item) {
    if (const QString model = item.model.trimmed(); !model.isEmpty())
        return model;
    if (!item.brand.trimmed().isEmpty())
        return {};
    return QStringLiteral("Untitled item");
}

QByteArray layOutInventoryLabelsPdf(const std::shared_ptr<const pdf::PdfFonts>& fonts,
                                    const std::vector<InventoryLabelDetailField>& fields,
                                    InventoryLabelFormat stock, const std::vector<InventoryLabelItem>& labels,
                                    InventoryRollPrinter printer) {
    if (labels.empty())
        throw ArgumentError("Invalid argument (labels): At least one label is required");
    const InventoryLabelFormatDetails details = inventoryLabelFormatDetails(stock);
    pdf::PdfDocument doc(fonts, {details.productName + QStringLiteral(" inventory labels"),
                                 QStringLiteral("DADAV"), QStringLiteral("Vault inventory box labels")});
    const InventoryLabelGeometry geometry = inventoryLabelPageGeometry(stock, printer);
    const bool turned = stock == InventoryLabelFormat::roll50x30 && printer == InventoryRollPrinter::portrait;
    const QSizeF page = inventoryLabelPdfPageFormat(stock, printer);
    const QRectF labelBox(0, 0, geometry.labelWidthIn * kPointsPerInch,
                          geometry.labelHeightIn * kPointsPerInch);
    // Encoded before the first page begins, so a text that cannot be encoded throws before any
    // drawing is done.
    const std::vector<InventoryLabelQr> symbols = qrSymbols(labels);
    OneLineHeights oneLineHeights;
    std::size_t next = 0; // the label's index in `labels`, for its symbol
    for (const std::vector<InventoryLabelItem>& onPage : paginateInventoryLabels(labels, stock)) {
        doc.beginPage(page.width(), page.height());
        doc.beginGroup({0, 0}, 0, QRectF(QPointF(0, 0), page));
        if (turned) {
            // A quarter turn clockwise about the page's top-right corner: the label's left edge runs
            // along the page's top, its bottom edge along the page's left, its text reads downwards.
            doc.beginGroup({labelBox.height(), 0}, std::numbers::pi / 2, labelBox);
            // The roll holds one label per page, so the front one is the whole page.
            drawLabel(doc, onPage.front(), symbols[next++], stock, geometry, fields, oneLineHeights);
            doc.endGroup();
        } else {
            for (std::size_t i = 0; i < onPage.size(); ++i) {
                // The index restarts on each page while `next` runs on through the whole list. The
                // label's box is the clip, so overlong text cannot reach a neighbouring label.
                doc.beginGroup(inventoryLabelPosition(geometry, static_cast<int>(i)), 0, labelBox);
                drawLabel(doc, onPage[i], symbols[next++], stock, geometry, fields, oneLineHeights);
                doc.endGroup();
            }
        }
        doc.endGroup();
    }
    return doc.finish();
}

QCoro::Task<QByteArray> buildInventoryLabelsPdf(std::vector<InventoryLabelDetailField> fields,
                                                InventoryLabelFormat stock,
                                                std::vector<InventoryLabelItem> labels,
                                                InventoryRollPrinter printer) {
    co_return co_await buildInventoryLabelsPdf(std::move(fields), stock, std::move(labels), printer,
                                               documentTheme());
}

QCoro::Task<QByteArray> buildInventoryLabelsPdf(std::vector<InventoryLabelDetailField> fields,
                                                InventoryLabelFormat stock,
                                                std::vector<InventoryLabelItem> labels,
                                                InventoryRollPrinter printer,
                                                SharedFuture<DocumentTheme> themeLoad) {
    // Checked before waiting, so an empty request fails without the theme; the layout repeats the
    // check for direct callers.
    if (labels.empty())
        throw ArgumentError("Invalid argument (labels): At least one label is required");
    const DocumentTheme theme = co_await themeLoad;
    // The closure owns all it needs: fields and labels are moved in, and the shared pointer keeps
    // the fonts alive while the worker runs.
    auto work = [fonts = theme.fonts, fields = std::move(fields), stock, labels = std::move(labels),
                 printer] { return layOutInventoryLabelsPdf(fonts, fields, stock, labels, printer); };
    co_return co_await documents::onWorker(std::move(work));
}

} // namespace dadav
