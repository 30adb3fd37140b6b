// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The app's one PDF writer: cairo's PDF surface with Pango text in a private font configuration
// that holds only the two document faces, so a document never picks up a system font. Pages take
// any size in points, the Info dictionary gets title, author and subject, and JPEG bytes are
// embedded as they are. Cairo and Pango live in the module data/dadav_pdf.so (pdf_backend.h),
// loaded with the first fonts; a module that is missing or does not load is a PdfError. Not
// thread-safe per document; every document serialises its text work on its font set's lock, so
// several documents may be built on workers at once.

#include "core/pdf/pdf_types.h"

#include <QByteArray>
#include <QLineF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace dadav::pdf {

// A document could not be written: a font that does not load, a block that does not fit, a JPEG
// that is not one, or a failure of the surface.
class PdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The regular and bold faces, loaded into a private font configuration. Loading reads both files;
// a missing or unreadable file throws PdfError.
class PdfFonts {
public:
    ~PdfFonts();
    PdfFonts(const PdfFonts&) = delete;
    PdfFonts& operator=(const PdfFonts&) = delete;

    // `regular` and `bold` are file paths or Qt resource paths (":/..."); `family` is the name the
    // faces declare.
    [[nodiscard]] static std::shared_ptr<const PdfFonts> load(const QString& regular, const QString& bold,
                                                              const QString& family);
    // How many times `load` has started in this process (the documents load once).
    [[nodiscard]] static int loadsStarted();

    struct Private;
    [[nodiscard]] Private& d() const { return *m_d; }

private:
    explicit PdfFonts(std::unique_ptr<Private> d);
    std::unique_ptr<Private> m_d;
};

// A JPEG's frame header: its pixel size, its colour components and whether every PDF reader
// decodes it (Huffman-coded, baseline, extended or progressive).
struct JpegFrame {
    QSize size;
    int components = 0;
    bool common = false;
};
// The frame header of a JPEG; none when the bytes are not a JPEG.
[[nodiscard]] std::optional<JpegFrame> jpegFrame(const QByteArray& jpeg);
// The pixel size of a baseline or progressive JPEG, from its frame header; none when the bytes
// are not a JPEG.
[[nodiscard]] std::optional<QSize> jpegPixelSize(const QByteArray& jpeg);

class PdfDocument {
public:
    PdfDocument(std::shared_ptr<const PdfFonts> fonts, DocumentInfo info);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // The size the text takes at `width` (wrapped when the style wraps; a width of 0 or less: one
    // line of its natural width).
    [[nodiscard]] QSizeF measureText(const QString& text, const TextStyle& style, double width) const;

    void beginPage(double width, double height);
    // The text laid out at `width` from the top-left corner of `box`, clipped to `box`.
    void drawText(const QString& text, const TextStyle& style, const QRectF& box);
    void fillRect(const QRectF& rect, Rgb colour);
    // Many straight strokes of one width with square-cut ends, as one path: a QR symbol's runs of
    // modules stay one small drawing operation.
    void drawLines(const std::vector<QLineF>& lines, double width, Rgb colour);
    void drawLine(QPointF from, QPointF to, double width, Rgb colour);
    // The JPEG scaled to fill `target` completely, centred and cropped to it.
    void drawJpegCover(const QByteArray& jpeg, const QRectF& target);

    // What is drawn up to the matching endGroup is moved to `origin`, turned `clockwiseRadians`
    // about it and clipped to `clip` (in the group's own coordinates). Groups nest.
    void beginGroup(QPointF origin, double clockwiseRadians, const QRectF& clip);
    void endGroup();

    // Ends the last page and returns the file. Throws PdfError when the surface failed.
    [[nodiscard]] QByteArray finish();

private:
    struct State;
    std::unique_ptr<State> m_s;
};

} // namespace dadav::pdf
