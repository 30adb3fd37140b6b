// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/documents/collection_report_pdf.h"

#include "core/errors/errors.h"
#include "data/pretty.h"

#include <QHash>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

using namespace documents;
namespace tone = document_tone;

namespace {

// Builds two PDF documents: a collection report with chosen columns and a property schedule with
// fixed columns and a total row. The report loads its photos while a worker lays out the pages;
// PhotoArrivals carries the photos between the two and tells the painter how many leading ones are
// final, so early pages are painted before the last photo is in. The schedule waits for its photos
// and theme first and then renders in one step. Both hand finished blocks to a worker, and the
// report awaits its photo load even when it fails.
const QString kDash = QStringLiteral("\u2014");

pdf::TextStyle cellText(double size, bool bold = false) {
    return documentText(size, tone::kBlack, bold);
}

// Takes the shared slots and an index instead of the image itself, so the cell can be laid out
// before its photo has arrived. The fixed 40 by 40 size keeps the layout independent of the photo.
Block photoCell(std::shared_ptr<const CoverSlots> slots, size_t slot) {
    return jpegSlotCell(std::move(slots), slot, 40, 40, kDash, cellText(7.5));
}

// An unknown key comes back as its own heading. This matters for the sort levels, which the report
// does not filter through inVocabulary as it does the columns.
QString reportHeading(const QString& key) {
    for (const CollectionReportColumn& column : collectionReportColumns()) {
        if (column.key == key)
            return column.heading;
    }
    return key;
}

// Searches the same list as reportHeading, so a column that passes here also has a heading.
bool inVocabulary(const QString& key) {
    const auto& columns = collectionReportColumns();
    return std::any_of(columns.begin(), columns.end(), [&](const auto& c) { return c.key == key; });
}

// The report's photos as they arrive: the slots the pages read, how many of the first are final,
// and a wake-up for the report waiting on the next one. Lives on the thread that builds the report.
struct PhotoArrivals {
    // One slot and one flag per report row, in row order. Even with a count of zero, `done` stays
    // false until finish is called.
    explicit PhotoArrivals(size_t count)
        : slots(std::make_shared<CoverSlots>(count))
        , settled(count, false) {}

    void settle(size_t line, const std::optional<QByteArray>& thumbnail) {
        (*slots)[line] = thumbnail;
        settled[line] = true;
        while (filled < settled.size() && settled[filled])
            ++filled;
        // Wakes the painter even if `filled` did not move; it checks again in its loop and waits
        // once more if no further page is ready.
        wake();
    }
    // The loader's answer: every slot it did not tell of (no client, no line) is final too.
    void finish(CoverSlots all) {
        // The shorter length bounds the loop, so the empty list passed for a report without photos
        // changes no slot.
        for (size_t line = 0; line < all.size() && line < settled.size(); ++line) {
            // A settled slot may already be in use by a page being painted on the worker, so it
            // must not be written again.
            if (!settled[line])
                (*slots)[line] = std::move(all[line]);
        }
        // Both fields are set before the wake-up, so the painter sees the final state when it
        // resumes.
        filled = settled.size();
        done = true;
        wake();
    }
    // Each call replaces the completer, so there can be one waiter at a time. An arrival before
    // this call is not remembered here; the caller has to check `filled` and `done` first.
    [[nodiscard]] SharedFuture<void> next() {
        waiting.emplace();
        return waiting->future();
    }
    void wake() {
        if (waiting) {
            // The completer is moved out and cleared before it completes. If completing resumes
            // the waiter at once, that waiter may call next and store a new completer, which a
            // later reset would destroy.
            Completer<void> now = std::move(*waiting);
            waiting.reset();
            now.complete();
        }
    }

    // Written here only at lines not yet settled, so a page being painted never sees a slot change.
    std::shared_ptr<CoverSlots> slots;
    std::vector<bool> settled;
    size_t filled = 0;
    // Set by finish alone. `filled` can reach the row count earlier through settle, so the two are
    // not interchangeable.
    bool done = false;
    std::optional<Completer<void>> waiting;
};

// The arguments are taken by value because the coroutine keeps them across its suspension, when
// references to the caller's variables might no longer be valid.
QCoro::Task<void> loadPhotos(std::shared_ptr<PhotoArrivals> arrivals, std::vector<ScheduleLine> lines,
                             CoverSource source) {
    // Holds its own share of the arrivals, so the callback stays usable for as long as the loader
    // keeps it.
    auto settled = [arrivals](size_t line, const std::optional<QByteArray>& thumbnail) {
        arrivals->settle(line, thumbnail);
    };
    CoverSlots all =
        co_await loadScheduleCoverImages(std::move(lines), std::move(source), std::move(settled));
    // The callback has already delivered the lines it was told of; the full result fills in the
    // others and ends the waiting.
    arrivals->finish(std::move(all));
}

// Paints each page as soon as the photos it prints are in, then the rest, and returns the file.
QCoro::Task<QByteArray> paintAsPhotosArrive(std::shared_ptr<LaidOutDocument> document,
                                            std::shared_ptr<PhotoArrivals> arrivals) {
    // Counts pages from the start of the document, not the pages of the last round.
    size_t painted = 0;
    while (!arrivals->done) {
        // `filled` is read anew in each round, so photos that arrived during a painting round are
        // noticed although no one was waiting for them.
        const size_t readable = document->pagesReadable(arrivals->filled);
        if (readable > painted) {
            // The worker gets its own share of the document and a fixed page count. It must not
            // read `filled`, which changes on the building thread meanwhile.
            auto work = [document, readable] {
                document->paintPages(readable);
                return readable;
            };
            // Awaiting here keeps the painting rounds one after another on the same document.
            painted = co_await onWorker(std::move(work));
        } else {
            // There is no suspension between reading `filled` and this call, and arrivals come on
            // the same thread, so no wake-up can slip in between and be lost.
            co_await arrivals->next();
        }
    }
    // Paints what is left. Without photos `done` is already true, so the loop is skipped and the
    // whole document is painted here.
    co_return co_await paintOnWorker(std::move(document));
}

} // namespace

// A key without an entry gives nullopt, and its table column then takes a share of the remaining
// width instead of a fixed one.
std::optional<double> collectionColumnWidth(const QString& key) {
    static const QHash<QString, double> widths{
        {QStringLiteral("quantity"), 28},
        {QStringLiteral("purchase_price"), 72},
        {QStringLiteral("current_value"), 72},
        {QStringLiteral("retail_price"), 72},
        {QStringLiteral("delta"), 72},
        {QStringLiteral("blade_steel"), 68},
        {QStringLiteral("acquired_date"), 66},
        {QStringLiteral("created_at"), 66},
        {QStringLiteral("updated_at"), 66},
        {QStringLiteral("blade_length_mm"), 55},
        {QStringLiteral("blade_thickness_mm"), 55},
        {QStringLiteral("weight_g"), 48},
        {QStringLiteral("inventory_no"), 48},
        {QStringLiteral("has_box"), 40},
    };
    if (const auto it = widths.constFind(key); it != widths.constEnd())
        return *it;
    return std::nullopt;
}

// The parameters are taken by value since the coroutine uses them after it suspends. A refused
// currency or column list reaches the caller as an exception when the task is awaited.
QCoro::Task<QByteArray> buildCollectionReportPdf(CollectionReportCurrency currency, QStringList columns,
                                                 CoverSource photos, bool includePhotos, QString dateText,
                                                 std::vector<Knife> items,
                                                 std::vector<CollectionReportSort> sort) {
    currency.validate();
    // Unknown keys are dropped before the count is checked: twelve keys with three unknown leave
    // nine and pass, while a list of unknown keys ends up empty and is refused. Repeated keys stay
    // and count each time.
    QStringList kept;
    for (const QString& key : columns) {
        if (inVocabulary(key))
            kept << key;
    }
    if (kept.isEmpty() || kept.size() > 10)
        throw ArgumentError(kReportColumnsRefused);
    // This order is final: the row index also names the photo slot and the schedule line, so
    // sorting or filtering after this point would pair photos with the wrong pieces.
    const std::vector<Knife> rows = sortedCollectionReport(items, sort, currency);

    // The photos load while the pages are laid out (a photo cell's size is fixed), and each page is
    // painted once the photos it prints are in.
    const auto arrivals = std::make_shared<PhotoArrivals>(rows.size());
    // Empty when no photos are wanted. Once set, the task is awaited on the failure path and on
    // the normal one below.
    std::optional<QCoro::Task<void>> loading;
    if (includePhotos) {
        std::vector<ScheduleLine> lines;
        lines.reserve(rows.size());
        for (const Knife& item : rows)
            lines.push_back(scheduleLineOf(item));
        // A QCoro task starts running when it is created, so the loading begins here and not at
        // the later co_await.
        loading.emplace(loadPhotos(arrivals, std::move(lines), photos));
    } else {
        // Marks the arrivals as done, otherwise the painter would wait for photos that are not
        // coming.
        arrivals->finish({});
    }
    DocumentTheme theme;
    // C++ does not allow co_await inside a catch handler, so the exception is kept and handled
    // after the block.
    std::exception_ptr themeFailed;
    try {
        theme = co_await documentTheme();
    } catch (...) {
        themeFailed = std::current_exception();
    }
    if (themeFailed) {
        // Lets the photo load end first, so it does not run on after the report has failed.
        if (loading)
            co_await std::move(*loading);
        std::rethrow_exception(themeFailed);
    }

    // A quantity of zero or less counts as one unit: quantities 3, 0 and 1 give 5 units.
    std::int64_t units = 0;
    for (const Knife& item : rows)
        units += std::max<std::int64_t>(item.quantity, 1);
    QStringList levels;
    for (const CollectionReportSort& level : sort)
        levels << reportHeading(level.key) +
                      (level.descending ? QStringLiteral(" descending") : QStringLiteral(" ascending"));

    TableSpec table;
    table.cellPadding = {5, 5, 5, 5};
    table.headerFill = tone::kHeaderBand;
    table.between = {1, tone::kFaintRule};
    // Each heading stands where its values do: over the centred photos, at the left of the texts.
    if (includePhotos) {
        // The photo column comes first in the columns, the header and the cells; the three have to
        // keep the same order and number.
        table.columns.push_back({45.0, 1, Align::Center});
        table.header.push_back(textBlock(QStringLiteral("PHOTO"), cellText(8, true)));
    }
    for (const QString& key : kept) {
        table.columns.push_back({collectionColumnWidth(key), 1, Align::Left});
        table.header.push_back(textBlock(reportHeading(key), cellText(8, true)));
    }
    table.rows.reserve(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<Block> cells;
        // The cell shares the slots with the loader, so a photo that arrives after this point can
        // still be printed.
        if (includePhotos)
            cells.push_back(photoCell(arrivals->slots, r));
        for (const QString& key : kept)
            cells.push_back(textBlock(collectionReportText(rows[r], key, currency), cellText(8)));
        table.rows.push_back(std::move(cells));
    }

    std::vector<Block> blocks;
    blocks.push_back(documentHeader(
        QStringLiteral("COLLECTION REPORT"),
        QStringLiteral("%1 \u00B7 %2 line items \u00B7 %3 units").arg(dateText).arg(rows.size()).arg(units)));
    blocks.push_back(
        textBlock(QStringLiteral("Sorted by ") + levels.join(QStringLiteral(", ")) +
                      QStringLiteral(". Amounts in ") + currency.code +
                      QStringLiteral(". Paid includes purchase price, shipping and tax. Missing source "
                                     "exchange rates and inaccessible photos appear as a dash."),
                  documentText(8)));
    blocks.push_back(space(12));
    blocks.push_back(tableBlock(std::move(table)));
    pdf::DocumentInfo info{QStringLiteral("DADAV collection report"), std::nullopt, std::nullopt};
    // The blocks and the table are handed over here; the result is awaited inside the try below so
    // that a layout failure is caught.
    auto laying =
        layOutOnWorker(theme, std::move(info),
                       PageFormat{kCollectionReportPageSize.width(), kCollectionReportPageSize.height(), 30},
                       std::move(blocks));
    // A failure of the layout or the painting waits for the photos, so nothing runs on after the
    // report has ended.
    QByteArray bytes;
    std::exception_ptr failed;
    try {
        std::shared_ptr<LaidOutDocument> laidOut = co_await std::move(laying);
        bytes = co_await paintAsPhotosArrive(std::move(laidOut), arrivals);
    } catch (...) {
        failed = std::current_exception();
    }
    // After a failure the load may still be running; after success this collects a task whose
    // photos are already in.
    if (loading)
        co_await std::move(*loading);
    if (failed)
        std::rethrow_exception(failed);
    co_return bytes;
}

// Starts from the shared documentTheme, while the overload below takes the theme load from its
// caller.
QCoro::Task<QByteArray> buildInsuranceSchedulePdf(InsuranceScheduleInput input, CoverSource photos) {
    co_return co_await buildInsuranceSchedulePdf(std::move(input), std::move(photos), documentTheme());
}

namespace {

// `strong` enlarges the value from 10 to 14 and makes it bold; the schedule uses it for the total
// value.
Block stat(const QString& label, const QString& value, bool strong = false) {
    return box({textBlock(label, documentText(7, tone::kDarkGrey)), space(2),
                textBlock(value, documentText(strong ? 14 : 10, tone::kBlack, strong))});
}

} // namespace

// Unlike the report, this loads the photos completely before building any block, so the cells can
// hold the images directly and no arrival tracking is needed.
QCoro::Task<QByteArray> buildInsuranceSchedulePdf(InsuranceScheduleInput input, CoverSource photos,
                                                  SharedFuture<DocumentTheme> themeLoad) {
    // Sized to the lines, then replaced by the loader's result when photos are wanted. Without
    // photos the slots are not read.
    CoverSlots slots(input.lines.size());
    if (input.includePhotos)
        slots = co_await loadScheduleCoverImages(input.lines, photos);
    const DocumentTheme theme = co_await themeLoad;
    // These refer into `input`, which lives in the coroutine's frame, so it must not be moved from
    // before the blocks are built.
    const QString& code = input.currency;
    const ScheduleTotals& totals = input.totals;
    pdf::DocumentInfo info{QStringLiteral("Schedule of Personal Property"),
                           input.ownerName.isEmpty() ? QStringLiteral("DADAV") : input.ownerName,
                           std::nullopt};
    // An empty owner name drops the separator as well, while the document info above falls back to
    // DADAV.
    QString subtitle;
    if (!input.ownerName.isEmpty())
        subtitle = input.ownerName + QStringLiteral(" \u00B7 ");
    subtitle +=
        QStringLiteral("Valued ") + input.valuationDate + QStringLiteral(" \u00B7 All figures in ") + code;

    std::vector<Block> blocks;
    blocks.push_back(documentHeader(QStringLiteral("SCHEDULE OF PERSONAL PROPERTY"), subtitle));
    blocks.push_back(row({stat(QStringLiteral("LINE ITEMS"), QString::number(totals.lineCount)),
                          stat(QStringLiteral("UNITS"), QString::number(totals.units)),
                          stat(QStringLiteral("TOTAL COST"), documentMoney(code, totals.totalCost)),
                          stat(QStringLiteral("TOTAL VALUE"), documentMoney(code, totals.totalValue), true)},
                         0, true));
    // The notice appears just when something lacks a value, for example "2 of 5 units", and tells
    // the reader why the total is lower.
    if (totals.unvaluedUnits > 0) {
        blocks.push_back(space(14));
        Block notice =
            box({textBlock(QStringLiteral("%1 of %2 units carry no valuation and contribute nothing to the "
                                          "total value above. They are listed below with a dash so the "
                                          "schedule stays complete.")
                               .arg(totals.unvaluedUnits)
                               .arg(totals.units),
                           documentText(8.5))},
                {9, 9, 9, 9});
        notice.fill = tone::kNoticeFill;
        notice.top = notice.bottom = notice.left = notice.right = {1, tone::kRuleGrey};
        blocks.push_back(notice);
    }
    blocks.push_back(space(16));
    // An empty schedule prints a sentence in place of the table; the heading, the figures and the
    // closing texts still appear.
    if (input.lines.empty()) {
        blocks.push_back(textBlock(
            QStringLiteral("No items to schedule. Add pieces to your vault and they will appear here."),
            documentText(10, tone::kDarkGrey)));
    } else {
        TableSpec table;
        table.cellPadding = {5, 5, 5, 5};
        table.headerFill = tone::kHeaderBand;
        table.top = {1, tone::kBlack};
        table.bottom = {1, tone::kBlack};
        table.between = {1, tone::kFaintRule};
        // Adds the column and its heading together so the two lists cannot drift apart. Columns
        // without a fixed width split the rest by share: the description gets 2.5 of 4.5 parts,
        // about 56 percent.
        const auto column = [&](const QString& heading, std::optional<double> fixed, double share,
                                std::optional<Align> align) {
            table.columns.push_back({fixed, share, align});
            table.header.push_back(textBlock(heading, documentText(7, tone::kBlack, true)));
        };
        if (input.includePhotos)
            column(QStringLiteral("PHOTO"), 50.0, 1, Align::Center);
        column(QStringLiteral("#"), 20.0, 1, Align::Left);
        column(QStringLiteral("DESCRIPTION"), std::nullopt, 2.5, std::nullopt);
        column(QStringLiteral("CATEGORY"), std::nullopt, 1, std::nullopt);
        column(QStringLiteral("SERIAL"), std::nullopt, 1, std::nullopt);
        column(QStringLiteral("ACQUIRED"), 58.0, 1, std::nullopt);
        column(QStringLiteral("QTY"), 28.0, 1, Align::Center);
        column(QStringLiteral("COST"), 68.0, 1, Align::Right);
        column(QStringLiteral("VALUE"), 68.0, 1, Align::Right);
        const pdf::TextStyle data = documentText(7.5);
        // An absent text and an empty one look the same in print.
        const auto orDash = [](const std::optional<QString>& text) {
            return text && !text->isEmpty() ? *text : QStringLiteral("\u2014");
        };
        // One more than the lines, for the total row.
        table.rows.reserve(input.lines.size() + 1);
        for (size_t i = 0; i < input.lines.size(); ++i) {
            const ScheduleLine& line = input.lines[i];
            std::vector<Block> cells;
            if (input.includePhotos)
                cells.push_back(jpegCell(slots[i], 40, 40, QStringLiteral("\u2014"), data));
            const QString category = pretty(line.category);
            cells.push_back(textBlock(QString::number(i + 1), data));
            cells.push_back(textBlock(line.description, data));
            cells.push_back(textBlock(category.isEmpty() ? QStringLiteral("\u2014") : category, data));
            cells.push_back(textBlock(orDash(line.serialNumber), data));
            cells.push_back(textBlock(orDash(line.acquiredDate), data));
            cells.push_back(textBlock(QString::number(line.quantity), data));
            // Tests whether a cost is present, not its amount, so a cost of zero is printed as
            // money and a missing one as a dash.
            cells.push_back(
                textBlock(line.cost ? documentMoney(code, *line.cost) : QStringLiteral("\u2014"), data));
            cells.push_back(
                textBlock(line.value ? documentMoney(code, *line.value) : QStringLiteral("\u2014"), data));
            table.rows.push_back(std::move(cells));
        }
        // Needs one cell per column in the same order: an optional photo, the number, the
        // description that carries the text, three blanks, then quantity, cost and value. A column
        // added above needs a cell here too.
        std::vector<Block> total;
        if (input.includePhotos)
            total.push_back(textBlock({}, data));
        total.push_back(textBlock({}, data));
        total.push_back(textBlock(
            QStringLiteral("TOTAL \u2014 %1 line items, %2 units").arg(totals.lineCount).arg(totals.units),
            data));
        total.push_back(textBlock({}, data));
        total.push_back(textBlock({}, data));
        total.push_back(textBlock({}, data));
        total.push_back(textBlock(QString::number(totals.units), data));
        // Taken from the same totals as the figures at the top and not summed from the rows, so
        // both places show the same amounts.
        total.push_back(textBlock(documentMoney(code, totals.totalCost), data));
        total.push_back(textBlock(documentMoney(code, totals.totalValue), data));
        table.rows.push_back(std::move(total));
        blocks.push_back(tableBlock(std::move(table)));
    }
    blocks.push_back(space(24));
    pdf::TextStyle basis = documentText(8);
    basis.lineSpacing = 1.5;
    Block basisBox = box(
        {textBlock(QStringLiteral("BASIS OF VALUATION"), documentText(8, tone::kDarkGrey, true, 1.0)),
         space(5),
         textBlock(
             QStringLiteral(
                 "Cost is the owner\u2019s recorded acquisition cost \u2014 purchase price plus any "
                 "shipping and tax entered at the time \u2014 converted to ") +
                 code +
                 QStringLiteral(" at current rates. Value is an estimate of current secondary-market price, "
                                "derived from completed public sales for the same make and model and "
                                "adjusted for recorded condition. Estimates reflect the market on the "
                                "valuation date above; they are not certified appraisals and no physical "
                                "inspection has taken place. Items with no available comparable sales are "
                                "shown with a dash rather than a guess."),
             basis)},
        {10, 0, 0, 0});
    // Only the top edge gets a rule, which separates the valuation text from the table without
    // framing it.
    basisBox.top = {1, tone::kRuleGrey};
    blocks.push_back(basisBox);
    blocks.push_back(space(18));
    blocks.push_back(documentDisclaimer(QStringLiteral(
        "This schedule is an owner-maintained record, not a certified appraisal or guarantee of "
        "coverage. Confirm acceptable evidence and valuation requirements directly with the insurer.")));
    // 792 by 612 points is US Letter in landscape. Layout and painting can run as one step because
    // the photos are already in the cells.
    co_return co_await renderOnWorker(theme, std::move(info), PageFormat{792, 612, 34}, std::move(blocks));
}

} // namespace dadav
