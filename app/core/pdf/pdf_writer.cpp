// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/pdf/pdf_writer.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace dadav::pdf {

namespace {

std::atomic<int> g_loadsStarted{0};

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

void setSource(cairo_t* cr, Rgb colour) {
    cairo_set_source_rgb(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0);
}

} // namespace

struct PdfFonts::Private {
    QTemporaryDir folder;
    FcConfig* config = nullptr;
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr; // for measuring, at 72 units per inch (points)
    QString family;
    std::mutex lock; // Pango's font map is shared by every document of the process

    ~Private() {
        if (context)
            g_object_unref(context);
        if (fontMap)
            g_object_unref(fontMap);
        if (config)
            FcConfigDestroy(config);
    }

    // Metrics unhinted and at 72 dpi, so that what is measured is what is drawn.
    void prepare(PangoContext* ctx) const {
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(ctx, options);
        cairo_font_options_destroy(options);
        pango_cairo_context_set_resolution(ctx, 72);
    }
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
    if (!d->folder.isValid())
        throw PdfError("Could not prepare the document fonts: no temporary folder");
    d->family = family;
    d->config = FcConfigCreate();
    if (!d->config)
        throw PdfError("Could not prepare the document fonts");
    int index = 0;
    for (const QString& source : {regular, bold}) {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            throw PdfError(utf8(QStringLiteral("Missing font asset: ") + source));
        const QByteArray bytes = file.readAll();
        // Fontconfig reads faces from files only: the asset is copied into a private folder first.
        const QString copy = d->folder.filePath(QStringLiteral("face-%1.ttf").arg(index++));
        QFile out(copy);
        if (bytes.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            throw PdfError(utf8(QStringLiteral("Unreadable font asset: ") + source));
        out.close();
        const QByteArray path = QFile::encodeName(copy);
        if (!FcConfigAppFontAddFile(d->config, reinterpret_cast<const FcChar8*>(path.constData())))
            throw PdfError(utf8(QStringLiteral("Unreadable font asset: ") + source));
    }
    d->fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!d->fontMap)
        throw PdfError("Could not prepare the document fonts");
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(d->fontMap), d->config);
    d->context = pango_font_map_create_context(d->fontMap);
    d->prepare(d->context);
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
    DocumentInfo info;
    QByteArray bytes;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoContext* context = nullptr; // this document's, over the shared font map
    bool pageOpen = false;
    bool finished = false;
    int groups = 0; // open beginGroup calls
    // The pixels behind every JPEG's surface: cairo embeds the JPEG's bytes and never reads them,
    // so one cleared buffer, as large as the largest JPEG yet, stands behind all the photos
    // instead of a freshly cleared one each. Each surface holds the buffer it was made over.
    std::shared_ptr<unsigned char[]> blank;
    size_t blankBytes = 0;
    // The JPEGs' surfaces, let go of only after the PDF surface: one destroyed while the PDF
    // surface still holds its snapshot would have its pixels copied into that snapshot first.
    std::vector<cairo_surface_t*> photos;

    void releasePhotos() {
        for (cairo_surface_t* photo : photos)
            cairo_surface_destroy(photo);
        photos.clear();
    }

    ~State() {
        if (context)
            g_object_unref(context);
        if (cr)
            cairo_destroy(cr);
        if (surface)
            cairo_surface_destroy(surface);
        releasePhotos();
    }

    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
        static_cast<State*>(closure)->bytes.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    }

    PangoLayout* layout(PangoContext* ctx, const QString& text, const TextStyle& style, double width) const {
        PangoLayout* layout = pango_layout_new(ctx);
        PangoFontDescription* font = pango_font_description_new();
        const std::string family = utf8(fonts->d().family);
        pango_font_description_set_family(font, family.c_str());
        pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(font, PANGO_STYLE_NORMAL);
        pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        if (style.letterSpacing != 0) {
            PangoAttrList* attrs = pango_attr_list_new();
            pango_attr_list_insert(
                attrs, pango_attr_letter_spacing_new(static_cast<int>(style.letterSpacing * PANGO_SCALE)));
            pango_layout_set_attributes(layout, attrs);
            pango_attr_list_unref(attrs);
        }
        if (style.lineSpacing != 0)
            pango_layout_set_spacing(layout, static_cast<int>(style.lineSpacing * PANGO_SCALE));
        if (width > 0) {
            pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
            if (style.wrap) {
                pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
                if (style.maxLines > 0) {
                    pango_layout_set_height(layout, -style.maxLines);
                    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
                }
            } else {
                pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            }
            pango_layout_set_alignment(layout, style.align == Align::Center  ? PANGO_ALIGN_CENTER
                                               : style.align == Align::Right ? PANGO_ALIGN_RIGHT
                                                                             : PANGO_ALIGN_LEFT);
        }
        const std::string bytes = utf8(text);
        pango_layout_set_text(layout, bytes.c_str(), static_cast<int>(bytes.size()));
        return layout;
    }
};

PdfDocument::PdfDocument(std::shared_ptr<const PdfFonts> fonts, DocumentInfo info)
    : m_s(std::make_unique<State>()) {
    if (!fonts)
        throw PdfError("No document fonts");
    m_s->fonts = std::move(fonts);
    m_s->info = std::move(info);
}

PdfDocument::~PdfDocument() {
    if (m_s && m_s->context) {
        std::lock_guard guard(m_s->fonts->d().lock);
        g_object_unref(m_s->context);
        m_s->context = nullptr;
    }
}

QSizeF PdfDocument::measureText(const QString& text, const TextStyle& style, double width) const {
    auto& fonts = m_s->fonts->d();
    std::lock_guard guard(fonts.lock);
    PangoLayout* layout = m_s->layout(fonts.context, text, style, width);
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return {logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
}

void PdfDocument::beginPage(double width, double height) {
    State& s = *m_s;
    if (s.finished)
        throw PdfError("The document is already finished");
    if (!s.surface) {
        s.surface = cairo_pdf_surface_create_for_stream(&State::write, &s, width, height);
        if (cairo_surface_status(s.surface) != CAIRO_STATUS_SUCCESS)
            throw PdfError("Could not create the PDF surface");
        cairo_pdf_surface_set_metadata(s.surface, CAIRO_PDF_METADATA_TITLE, utf8(s.info.title).c_str());
        if (s.info.author)
            cairo_pdf_surface_set_metadata(s.surface, CAIRO_PDF_METADATA_AUTHOR,
                                           utf8(*s.info.author).c_str());
        if (s.info.subject)
            cairo_pdf_surface_set_metadata(s.surface, CAIRO_PDF_METADATA_SUBJECT,
                                           utf8(*s.info.subject).c_str());
        const QString created = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        cairo_pdf_surface_set_metadata(s.surface, CAIRO_PDF_METADATA_CREATE_DATE, utf8(created).c_str());
        s.cr = cairo_create(s.surface);
        std::lock_guard guard(s.fonts->d().lock);
        s.context = pango_font_map_create_context(s.fonts->d().fontMap);
        s.fonts->d().prepare(s.context);
        pango_cairo_update_context(s.cr, s.context);
    } else {
        cairo_show_page(s.cr);
        cairo_pdf_surface_set_size(s.surface, width, height);
    }
    s.pageOpen = true;
}

void PdfDocument::drawText(const QString& text, const TextStyle& style, const QRectF& box) {
    State& s = *m_s;
    if (!s.pageOpen)
        throw PdfError("No page to draw on");
    std::lock_guard guard(s.fonts->d().lock);
    PangoLayout* layout = s.layout(s.context, text, style, box.width());
    cairo_save(s.cr);
    cairo_rectangle(s.cr, box.x(), box.y(), box.width(), box.height());
    cairo_clip(s.cr);
    cairo_move_to(s.cr, box.x(), box.y());
    setSource(s.cr, style.tone);
    pango_cairo_show_layout(s.cr, layout);
    cairo_restore(s.cr);
    g_object_unref(layout);
}

void PdfDocument::fillRect(const QRectF& rect, Rgb colour) {
    State& s = *m_s;
    if (!s.pageOpen)
        throw PdfError("No page to draw on");
    cairo_rectangle(s.cr, rect.x(), rect.y(), rect.width(), rect.height());
    setSource(s.cr, colour);
    cairo_fill(s.cr);
}

void PdfDocument::drawLines(const std::vector<QLineF>& lines, double width, Rgb colour) {
    State& s = *m_s;
    if (!s.pageOpen)
        throw PdfError("No page to draw on");
    for (const QLineF& line : lines) {
        cairo_move_to(s.cr, line.x1(), line.y1());
        cairo_line_to(s.cr, line.x2(), line.y2());
    }
    cairo_save(s.cr);
    cairo_set_line_width(s.cr, width);
    cairo_set_line_cap(s.cr, CAIRO_LINE_CAP_BUTT);
    setSource(s.cr, colour);
    cairo_stroke(s.cr);
    cairo_restore(s.cr);
}

void PdfDocument::beginGroup(QPointF origin, double clockwiseRadians, const QRectF& clip) {
    State& s = *m_s;
    if (!s.pageOpen)
        throw PdfError("No page to draw on");
    cairo_save(s.cr);
    cairo_translate(s.cr, origin.x(), origin.y());
    // Cairo's y axis points down the page, so a positive angle turns clockwise.
    cairo_rotate(s.cr, clockwiseRadians);
    cairo_rectangle(s.cr, clip.x(), clip.y(), clip.width(), clip.height());
    cairo_clip(s.cr);
    ++s.groups;
}

void PdfDocument::endGroup() {
    State& s = *m_s;
    if (s.groups == 0)
        throw PdfError("No group to end");
    cairo_restore(s.cr);
    --s.groups;
}

void PdfDocument::drawLine(QPointF from, QPointF to, double width, Rgb colour) {
    State& s = *m_s;
    if (!s.pageOpen)
        throw PdfError("No page to draw on");
    cairo_move_to(s.cr, from.x(), from.y());
    cairo_line_to(s.cr, to.x(), to.y());
    cairo_set_line_width(s.cr, width);
    setSource(s.cr, colour);
    cairo_stroke(s.cr);
}

void PdfDocument::drawJpegCover(const QByteArray& jpeg, const QRectF& target) {
    State& s = *m_s;
    if (!s.pageOpen)
        throw PdfError("No page to draw on");
    const std::optional<QSize> size = jpegPixelSize(jpeg);
    if (!size)
        throw PdfError("Not a JPEG image");
    // A blank surface of the right size carrying the JPEG as its mime data: the PDF surface embeds
    // those bytes as they are (DCTDecode) instead of the pixels.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, size->width());
    const size_t pixels = static_cast<size_t>(stride) * static_cast<size_t>(size->height());
    if (s.blankBytes < pixels) {
        s.blank = std::make_shared<unsigned char[]>(pixels);
        s.blankBytes = pixels;
    }
    cairo_surface_t* image = cairo_image_surface_create_for_data(s.blank.get(), CAIRO_FORMAT_RGB24,
                                                                 size->width(), size->height(), stride);
    static cairo_user_data_key_t pixelsKey;
    cairo_surface_set_user_data(
        image, &pixelsKey, new std::shared_ptr<unsigned char[]>(s.blank),
        [](void* held) { delete static_cast<std::shared_ptr<unsigned char[]>*>(held); });
    // The bytes are shared with the caller's, not copied; the surface lets go of them when cairo is
    // done with it.
    auto* held = new QByteArray(jpeg);
    cairo_surface_set_mime_data(
        image, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(held->constData()),
        static_cast<unsigned long>(held->size()), [](void* bytes) { delete static_cast<QByteArray*>(bytes); },
        held);
    const double scale = std::max(target.width() / size->width(), target.height() / size->height());
    cairo_save(s.cr);
    cairo_rectangle(s.cr, target.x(), target.y(), target.width(), target.height());
    cairo_clip(s.cr);
    cairo_translate(s.cr, target.center().x() - size->width() * scale / 2,
                    target.center().y() - size->height() * scale / 2);
    cairo_scale(s.cr, scale, scale);
    cairo_set_source_surface(s.cr, image, 0, 0);
    cairo_paint(s.cr);
    cairo_restore(s.cr);
    s.photos.push_back(image);
}

QByteArray PdfDocument::finish() {
    State& s = *m_s;
    if (s.finished)
        throw PdfError("The document is already finished");
    if (!s.surface)
        beginPage(612, 792);
    s.finished = true;
    cairo_show_page(s.cr);
    cairo_destroy(s.cr);
    s.cr = nullptr;
    cairo_surface_finish(s.surface);
    const cairo_status_t status = cairo_surface_status(s.surface);
    cairo_surface_destroy(s.surface);
    s.surface = nullptr;
    s.releasePhotos();
    if (status != CAIRO_STATUS_SUCCESS)
        throw PdfError(std::string("Could not write the PDF: ") + cairo_status_to_string(status));
    return std::exchange(s.bytes, {});
}

} // namespace dadav::pdf
