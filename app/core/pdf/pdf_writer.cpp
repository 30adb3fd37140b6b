// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/pdf/pdf_writer.h"

#include "core/pdf/pdf_backend.h"
#include "core/platform/deferred_module.h"

#include <atomic>
#include <string>
#include <utility>

namespace dadav::pdf {

namespace {

std::atomic<int> g_loadsStarted{0};

// Throws the failure of a call of the backend as the writer's own error.
void check(const PdfFailure& failure) {
    if (!failure.empty())
        throw PdfError(failure);
}

// The cairo module's backend, loaded with the first fonts.
PdfBackend& backend() {
    static PdfBackend* const loaded = [] {
        try {
            return deferredModuleFunction<PdfBackend*()>(kPdfBackendModule, kPdfBackendEntry)();
        } catch (const DeferredModuleError& error) {
            throw PdfError(std::string("The PDF writer is not available: ") + error.what());
        }
    }();
    return *loaded;
}

} // namespace

struct PdfFonts::Private {
    std::shared_ptr<const PdfBackendFonts> fonts;
};

PdfFonts::PdfFonts(std::unique_ptr<Private> d)
    : m_d(std::move(d)) {}
PdfFonts::~PdfFonts() = default;

int PdfFonts::loadsStarted() {
    return g_loadsStarted.load();
}

std::shared_ptr<const PdfFonts> PdfFonts::load(const QString& regular, const QString& bold,
                                               const QString& family) {
    ++g_loadsStarted;
    auto d = std::make_unique<Private>();
    check(backend().loadFonts(regular, bold, family, d->fonts));
    return std::shared_ptr<const PdfFonts>(new PdfFonts(std::move(d)));
}

std::optional<QSize> jpegPixelSize(const QByteArray& jpeg) {
    if (const std::optional<JpegFrame> frame = jpegFrame(jpeg))
        return frame->size;
    return std::nullopt;
}

std::optional<JpegFrame> jpegFrame(const QByteArray& jpeg) {
    const auto* b = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const qsizetype n = jpeg.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return std::nullopt;
    qsizetype i = 2;
    while (i + 4 <= n) {
        if (b[i] != 0xFF)
            return std::nullopt;
        const unsigned char marker = b[i + 1];
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        const int length = (b[i + 2] << 8) | b[i + 3];
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 9 > n)
                return std::nullopt;
            const int height = (b[i + 5] << 8) | b[i + 6];
            const int width = (b[i + 7] << 8) | b[i + 8];
            if (width <= 0 || height <= 0)
                return std::nullopt;
            return JpegFrame{QSize(width, height), i + 9 < n ? b[i + 9] : 0, marker <= 0xC2};
        }
        if (length < 2)
            return std::nullopt;
        i += 2 + length;
    }
    return std::nullopt;
}

struct PdfDocument::State {
    std::shared_ptr<const PdfFonts> fonts;
    std::unique_ptr<PdfBackendDocument> document;
};

PdfDocument::PdfDocument(std::shared_ptr<const PdfFonts> fonts, DocumentInfo info)
    : m_s(std::make_unique<State>()) {
    if (!fonts)
        throw PdfError("No document fonts");
    check(backend().createDocument(fonts->d().fonts, info, m_s->document));
    m_s->fonts = std::move(fonts);
}

PdfDocument::~PdfDocument() = default;

QSizeF PdfDocument::measureText(const QString& text, const TextStyle& style, double width) const {
    QSizeF size;
    check(m_s->document->measureText(text, style, width, size));
    return size;
}

void PdfDocument::beginPage(double width, double height) {
    check(m_s->document->beginPage(width, height));
}

void PdfDocument::drawText(const QString& text, const TextStyle& style, const QRectF& box) {
    check(m_s->document->drawText(text, style, box));
}

void PdfDocument::fillRect(const QRectF& rect, Rgb colour) {
    check(m_s->document->fillRect(rect, colour));
}

void PdfDocument::drawLines(const std::vector<QLineF>& lines, double width, Rgb colour) {
    check(m_s->document->drawLines(lines, width, colour));
}

void PdfDocument::beginGroup(QPointF origin, double clockwiseRadians, const QRectF& clip) {
    check(m_s->document->beginGroup(origin, clockwiseRadians, clip));
}

void PdfDocument::endGroup() {
    check(m_s->document->endGroup());
}

void PdfDocument::drawLine(QPointF from, QPointF to, double width, Rgb colour) {
    check(m_s->document->drawLine(from, to, width, colour));
}

void PdfDocument::drawJpegCover(const QByteArray& jpeg, const QRectF& target) {
    check(m_s->document->drawJpegCover(jpeg, jpegPixelSize(jpeg).value_or(QSize()), target));
}

QByteArray PdfDocument::finish() {
    QByteArray file;
    check(m_s->document->finish(file));
    return file;
}

} // namespace dadav::pdf
