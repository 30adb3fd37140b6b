// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The common frame of the printed documents (theme, tones, text styles, building blocks) and the
// bill of sale PDF.

#include "core/async/future.h"
#include "core/pdf/pdf_writer.h"
#include "features/reports/documents/document_layout.h"
#include "features/reports/documents/documents.h"

#include <QByteArray>
#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

struct DocumentTheme {
    std::shared_ptr<const pdf::PdfFonts> fonts;
};

// The theme with the two Roboto faces of the app's assets, loaded once per process on a worker:
// the first request starts the load; every later one shares it, failed or not.
[[nodiscard]] SharedFuture<DocumentTheme> documentTheme();
// A theme from the given faces (file or resource paths), loaded on a worker.
[[nodiscard]] QCoro::Task<DocumentTheme> loadDocumentTheme(QString regular, QString bold);

namespace document_tone {
inline constexpr pdf::Rgb kBlack{0x00, 0x00, 0x00};
inline constexpr pdf::Rgb kDarkGrey{0x42, 0x42, 0x42};
inline constexpr pdf::Rgb kMidGrey{0x75, 0x75, 0x75};
inline constexpr pdf::Rgb kRuleGrey{0xBD, 0xBD, 0xBD};
inline constexpr pdf::Rgb kFaintRule{0xE0, 0xE0, 0xE0};
inline constexpr pdf::Rgb kHeaderBand{0xEE, 0xEE, 0xEE};
inline constexpr pdf::Rgb kNoticeFill{0xF5, 0xF5, 0xF5};
} // namespace document_tone

// A text style of the documents.
[[nodiscard]] pdf::TextStyle documentText(double size, pdf::Rgb tone = document_tone::kBlack,
                                          bool bold = false, double letterSpacing = 0);

namespace documents {
[[nodiscard]] Block documentHeader(const QString& title, const QString& subtitle);
[[nodiscard]] Block sectionHeading(const QString& text, const pdf::TextStyle& style);
[[nodiscard]] std::vector<Block> detailRow(const QString& label, const QString& value, bool strong = false);
[[nodiscard]] Block fieldLine(const QString& label, const QString& value);
[[nodiscard]] Block partyBlock(const QString& heading, const QString& name,
                               const pdf::TextStyle& headingStyle);
[[nodiscard]] Block signature(const QString& caption);
[[nodiscard]] Block writeInLine();
[[nodiscard]] Block documentDisclaimer(const QString& text);
// The footer of every page.
[[nodiscard]] Footer pageFooter();
// Runs `work` on a worker and hands back its result, or rethrows its own failure here (QtConcurrent
// would wrap it in an exception of its own).
template <typename Work>
[[nodiscard]] auto onWorker(Work work) -> QCoro::Task<decltype(work())> {
    using T = decltype(work());
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto guarded = [work = std::move(work)]() mutable {
        Outcome out;
        try {
            out.value.emplace(work());
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    };
    QFuture<Outcome> running = QtConcurrent::run(std::move(guarded));
    Outcome out = co_await running;
    if (out.error)
        std::rethrow_exception(out.error);
    co_return std::move(*out.value);
}
// Lays the blocks out and serialises them on a worker.
[[nodiscard]] QCoro::Task<QByteArray> renderOnWorker(DocumentTheme theme, pdf::DocumentInfo info,
                                                     PageFormat page, std::vector<Block> blocks);
// The same in two steps, for a document whose JPEG slots fill while it is laid out: the layout,
// then the painting once the slots are full.
[[nodiscard]] QCoro::Task<std::shared_ptr<LaidOutDocument>>
layOutOnWorker(DocumentTheme theme, pdf::DocumentInfo info, PageFormat page, std::vector<Block> blocks);
[[nodiscard]] QCoro::Task<QByteArray> paintOnWorker(std::shared_ptr<LaidOutDocument> document);
} // namespace documents

// The bill of sale: Letter portrait. Fails when the theme failed or a block does not fit a page.
[[nodiscard]] QCoro::Task<QByteArray> buildBillOfSalePdf(BillOfSaleData data, QString issuedDate,
                                                         QString sellerName);
[[nodiscard]] QCoro::Task<QByteArray> buildBillOfSalePdf(BillOfSaleData data, QString issuedDate,
                                                         QString sellerName,
                                                         SharedFuture<DocumentTheme> theme);

} // namespace dadav
