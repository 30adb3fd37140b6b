// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/documents/document_pdf.h"

#include "data/pretty.h"

namespace dadav {

using namespace documents;
namespace tone = document_tone;

namespace {

// Builds the bill of sale as a PDF and supplies the blocks, text styles and worker calls that the
// printed documents share. Small functions return Block values that nest into bigger ones, and
// buildBillOfSalePdf strings them into one list from the top of the page down. Nothing is measured
// or drawn while the list is built; the finished list is moved to a worker thread, which lays it
// out and returns the bytes. The fonts come from a theme held once for the process, and a failure
// in loading or layout surfaces as an exception at the co_await.
const QString kRobotoRegular = QStringLiteral(":/dadav/pdf-fonts/Roboto-Regular.ttf");
const QString kRobotoBold = QStringLiteral(":/dadav/pdf-fonts/Roboto-Bold.ttf");

// An optional that holds an empty string counts as absent, so a blank field gives no table row and
// no subtitle part.
bool present(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

Rule rule(double width, pdf::Rgb colour) {
    return {width, colour};
}

// Despite the name, `height` is a box's least height, so content that needs more makes it grow.
// With no children it is blank space with a rule along its bottom edge, which is how the lines to
// write on are made.
Block fixedBox(double height, Rule bottom, std::vector<Block> children = {}, Edges padding = {}) {
    Block b = box(std::move(children), padding);
    b.height = height;
    b.bottom = bottom;
    return b;
}

} // namespace

// The paths are taken by value and copied into the closure, because the load runs on another
// thread after the caller may have moved on.
QCoro::Task<DocumentTheme> loadDocumentTheme(QString regular, QString bold) {
    auto work = [regular, bold] { return pdf::PdfFonts::load(regular, bold, QStringLiteral("Roboto")); };
    // Awaited on a line of its own: GCC 12 miscompiles a co_await inside a braced initialiser.
    std::shared_ptr<const pdf::PdfFonts> fonts = co_await documents::onWorker(std::move(work));
    co_return DocumentTheme{std::move(fonts)};
}

SharedFuture<DocumentTheme> documentTheme() {
    // A function-local static is initialised once even when threads race to the first call. A
    // failed load is kept too, so there is no retry until the process restarts; the overload that
    // takes a theme future bypasses this one.
    static const SharedFuture<DocumentTheme> theme = share(loadDocumentTheme(kRobotoRegular, kRobotoBold));
    return theme;
}

// Style fields not set here keep TextStyle's defaults; a caller needing another one sets it on the
// returned copy, as the terms paragraph does with lineSpacing.
pdf::TextStyle documentText(double size, pdf::Rgb colour, bool bold, double letterSpacing) {
    pdf::TextStyle style;
    style.size = size;
    style.tone = colour;
    style.bold = bold;
    style.letterSpacing = letterSpacing;
    return style;
}

namespace documents {

Block documentHeader(const QString& title, const QString& subtitle) {
    // The band is 16 high and holds one 8-high box with a rule at its bottom edge, so the black
    // line falls halfway down with 8 points of space beneath it.
    Block band = box({}, {});
    band.height = 16;
    Block rule8 = fixedBox(8, rule(1, tone::kBlack));
    band.children = {rule8};
    return box({textBlock(title, documentText(21, tone::kBlack, true)), space(4),
                textBlock(subtitle, documentText(9, tone::kDarkGrey)), space(10), band, space(18)});
}

Block sectionHeading(const QString& text, const pdf::TextStyle& style) {
    // Edges run top, right, bottom, left, so this is 4 points of padding between the text and the
    // rule below it.
    Block heading = box({textBlock(text, style)}, {0, 0, 4, 0});
    heading.bottom = rule(1, tone::kRuleGrey);
    return box({heading, space(7)});
}

// Returns the two cells of one table row, label then value, so the table using it needs exactly
// two columns in that order.
std::vector<Block> detailRow(const QString& label, const QString& value, bool strong) {
    return {textBlock(label.toUpper(), documentText(7.5, tone::kMidGrey)),
            textBlock(value, documentText(9.5, tone::kBlack, strong))};
}

// An empty label drops the caption but keeps the line, giving a continuation line such as the
// second one under Address. An empty value still leaves a ruled line, since the box is at least 16
// high.
Block fieldLine(const QString& label, const QString& value) {
    std::vector<Block> parts;
    if (!label.isEmpty())
        parts.push_back(textBlock(label.toUpper(), documentText(7, tone::kMidGrey)));
    parts.push_back(
        fixedBox(16, rule(1, tone::kRuleGrey), {textBlock(value, documentText(9.5))}, {2, 0, 0, 0}));
    parts.push_back(space(8));
    return box(std::move(parts));
}

// Only the name is filled in; address and contact are left as blank lines to complete by hand.
Block partyBlock(const QString& heading, const QString& name, const pdf::TextStyle& headingStyle) {
    return box({sectionHeading(heading, headingStyle), fieldLine(QStringLiteral("Name"), name),
                fieldLine(QStringLiteral("Address"), {}), fieldLine({}, {}),
                fieldLine(QStringLiteral("Contact"), {})});
}

Block signature(const QString& caption) {
    return box({fixedBox(24, rule(1, tone::kBlack)), space(3),
                textBlock(caption, documentText(7, tone::kDarkGrey)), fixedBox(28, rule(1, tone::kBlack)),
                space(3),
                textBlock(QStringLiteral("PRINTED NAME & DATE"), documentText(7, tone::kDarkGrey))});
}

Block writeInLine() {
    return fixedBox(22, rule(1, tone::kRuleGrey));
}

Block documentDisclaimer(const QString& text) {
    Block b = box({textBlock(text, documentText(7.5, tone::kDarkGrey))}, {8, 0, 0, 0});
    b.top = rule(1, tone::kRuleGrey);
    return b;
}

Footer pageFooter() {
    return {documentText(7, tone::kMidGrey), 8};
}

QCoro::Task<QByteArray> renderOnWorker(DocumentTheme theme, pdf::DocumentInfo info, PageFormat page,
                                       std::vector<Block> blocks) {
    // The closure owns the blocks and a share of the fonts, so both outlive the caller while the
    // worker runs. It is not mutable, so `info` is copied into the call and the blocks are passed
    // by reference.
    auto work = [fonts = theme.fonts, info = std::move(info), page, blocks = std::move(blocks)] {
        return layOutDocument(fonts, info, page, blocks, pageFooter());
    };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<std::shared_ptr<LaidOutDocument>> layOutOnWorker(DocumentTheme theme, pdf::DocumentInfo info,
                                                             PageFormat page, std::vector<Block> blocks) {
    // Mutable so that the captured info and blocks can be moved into the document, which leaves
    // the closure empty: it can run only once, as onWorker does.
    auto work = [fonts = theme.fonts, info = std::move(info), page, blocks = std::move(blocks)]() mutable {
        return std::make_shared<LaidOutDocument>(fonts, std::move(info), page, std::move(blocks),
                                                 pageFooter());
    };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<QByteArray> paintOnWorker(std::shared_ptr<LaidOutDocument> document) {
    // The closure's shared pointer keeps the document alive until painting ends. Since paint()
    // works once per document, call this once for each.
    auto work = [document = std::move(document)] { return document->paint(); };
    co_return co_await onWorker(std::move(work));
}

} // namespace documents

QCoro::Task<QByteArray> buildBillOfSalePdf(BillOfSaleData data, QString issuedDate, QString sellerName) {
    co_return co_await buildBillOfSalePdf(std::move(data), std::move(issuedDate), std::move(sellerName),
                                          documentTheme());
}

QCoro::Task<QByteArray> buildBillOfSalePdf(BillOfSaleData data, QString issuedDate, QString sellerName,
                                           SharedFuture<DocumentTheme> themeLoad) {
    // Awaited before anything is built, so a failed theme load ends the build here.
    const DocumentTheme theme = co_await themeLoad;
    pdf::DocumentInfo info;
    info.title = QStringLiteral("Bill of Sale");
    info.author = sellerName.isEmpty() ? QStringLiteral("DADAV") : sellerName;
    info.subject = data.description;
    const pdf::TextStyle section = documentText(9, tone::kDarkGrey, true, 1.2);

    QString subtitle = QStringLiteral("Issued ") + issuedDate;
    if (present(data.soldAt))
        subtitle += QStringLiteral(" \u00B7 Sale dated ") + *data.soldAt;
    subtitle += QStringLiteral(" \u00B7 All figures in ") + data.currency;

    TableSpec details;
    // The label column is fixed at 110 points and the value column takes the rest. On a 612-point
    // page with 42-point margins, 528 are usable, which leaves 418 for the values.
    details.columns = {{110.0, 1, std::nullopt}, {std::nullopt, 1, std::nullopt}};
    details.cellPadding = {5, 0, 5, 0};
    details.between = rule(1, tone::kFaintRule);
    details.underLast = rule(1, tone::kFaintRule);
    details.rows.push_back(detailRow(QStringLiteral("Description"), data.description));
    details.rows.push_back(detailRow(QStringLiteral("Category"), pretty(data.category)));
    if (present(data.serialNumber))
        details.rows.push_back(detailRow(QStringLiteral("Serial number"), *data.serialNumber));
    if (present(data.condition))
        details.rows.push_back(detailRow(QStringLiteral("Condition"), pretty(data.condition)));
    if (present(data.soldVia))
        details.rows.push_back(detailRow(QStringLiteral("Sold via"), *data.soldVia));
    // Without a price the cell prints a run of underscores to write the amount on.
    details.rows.push_back(detailRow(QStringLiteral("Sale price"),
                                     data.price ? documentMoney(data.currency, *data.price)
                                                : QStringLiteral("____________________"),
                                     true));

    std::vector<Block> blocks;
    blocks.push_back(documentHeader(QStringLiteral("BILL OF SALE"), subtitle));
    // The two parties get equal widths: 528 less the gap of 28, halved, is 250 points each. They
    // are aligned at the top so their headings stay level if one name wraps.
    blocks.push_back(row({partyBlock(QStringLiteral("SELLER"), sellerName, section),
                          partyBlock(QStringLiteral("BUYER"), data.buyerName.value_or(QString()), section)},
                         28, false));
    blocks.push_back(space(26));
    blocks.push_back(sectionHeading(QStringLiteral("ITEM SOLD"), section));
    blocks.push_back(tableBlock(std::move(details)));
    // The notice speaks of "the figure above", so it also needs a price; an estimate without one
    // shows the blank line instead.
    if (data.isEstimate && data.price) {
        blocks.push_back(space(8));
        blocks.push_back(
            textBlock(QStringLiteral("No sale has been recorded for this piece, so the figure above is "
                                     "its current estimated value. Amend it to the agreed price before "
                                     "signing."),
                      documentText(8.5, tone::kDarkGrey)));
    }
    blocks.push_back(space(26));
    blocks.push_back(sectionHeading(QStringLiteral("TERMS"), section));
    pdf::TextStyle terms = documentText(9.5);
    terms.lineSpacing = 2;
    blocks.push_back(textBlock(
        QStringLiteral(
            "The Seller confirms they are the lawful owner of the item described above and that it is free "
            "of any lien or encumbrance. The item is sold as-is, with no warranty express or implied except "
            "as written here. Ownership passes to the Buyer on receipt of payment in full. Both parties "
            "confirm the sale is lawful where it takes place and that the Buyer is permitted to own the item "
            "in their jurisdiction."),
        terms));
    blocks.push_back(space(12));
    blocks.push_back(textBlock(QStringLiteral("ADDITIONAL TERMS"), section));
    blocks.push_back(writeInLine());
    blocks.push_back(writeInLine());
    blocks.push_back(space(30));
    blocks.push_back(
        row({signature(QStringLiteral("SELLER SIGNATURE")), signature(QStringLiteral("BUYER SIGNATURE"))}, 28,
            true));
    blocks.push_back(space(28));
    blocks.push_back(documentDisclaimer(QStringLiteral(
        "This template is provided for record-keeping convenience and is not legal advice. Parties are "
        "responsible for complying with all applicable laws and confirming that the transfer is "
        "lawful.")));
    co_return co_await renderOnWorker(theme, std::move(info), PageFormat{612, 792, 42}, std::move(blocks));
}

} // namespace dadav
