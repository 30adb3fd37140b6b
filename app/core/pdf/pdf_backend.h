// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The cairo and Pango side of the writer (pdf_writer.h): the module data/dadav_pdf.so implements
// these classes and exports one entry that gives the backend. No exception crosses the module's
// edge, since a type compiled into both libraries with hidden visibility would not be caught as
// itself on the other side: every call returns why it failed, empty when it did not, and the writer
// throws that text as a PdfError. Nothing here is dynamic_cast across the edge either.

#include "core/pdf/pdf_types.h"

#include <QByteArray>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace dadav::pdf {

// Why a call failed; empty when it succeeded.
using PdfFailure = std::string;

// The two faces in their private font configuration.
class PdfBackendFonts {
public:
    virtual ~PdfBackendFonts() = default;
};

class PdfBackendDocument {
public:
    virtual ~PdfBackendDocument() = default;
    [[nodiscard]] virtual PdfFailure measureText(const QString& text, const TextStyle& style, double width,
                                                 QSizeF& size) const noexcept = 0;
    [[nodiscard]] virtual PdfFailure beginPage(double width, double height) noexcept = 0;
    [[nodiscard]] virtual PdfFailure drawText(const QString& text, const TextStyle& style,
                                              const QRectF& box) noexcept = 0;
    [[nodiscard]] virtual PdfFailure fillRect(const QRectF& rect, Rgb colour) noexcept = 0;
    [[nodiscard]] virtual PdfFailure drawLines(const std::vector<QLineF>& lines, double width,
                                               Rgb colour) noexcept = 0;
    [[nodiscard]] virtual PdfFailure drawLine(QPointF from, QPointF to, double width,
                                              Rgb colour) noexcept = 0;
    // `pixels`: the JPEG's size from its frame header, read by the writer; invalid when the bytes are
    // not a JPEG.
    [[nodiscard]] virtual PdfFailure drawJpegCover(const QByteArray& jpeg, QSize pixels,
                                                   const QRectF& target) noexcept = 0;
    [[nodiscard]] virtual PdfFailure beginGroup(QPointF origin, double clockwiseRadians,
                                                const QRectF& clip) noexcept = 0;
    [[nodiscard]] virtual PdfFailure endGroup() noexcept = 0;
    [[nodiscard]] virtual PdfFailure finish(QByteArray& file) noexcept = 0;
};

class PdfBackend {
public:
    virtual ~PdfBackend() = default;
    [[nodiscard]] virtual PdfFailure loadFonts(const QString& regular, const QString& bold,
                                               const QString& family,
                                               std::shared_ptr<const PdfBackendFonts>& fonts) noexcept = 0;
    // `fonts` comes from loadFonts of this backend.
    [[nodiscard]] virtual PdfFailure
    createDocument(std::shared_ptr<const PdfBackendFonts> fonts, const DocumentInfo& info,
                   std::unique_ptr<PdfBackendDocument>& document) noexcept = 0;
};

// The module and its entry, a `PdfBackend*()` that gives the one backend of the process.
inline constexpr const char* kPdfBackendModule = "dadav_pdf";
inline constexpr const char* kPdfBackendEntry = "dadavCairoPdfBackend";

} // namespace dadav::pdf
