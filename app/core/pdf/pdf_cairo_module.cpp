// SPDX-License-Identifier: GPL-3.0-or-later
// The writer's cairo PDF surface and Pango text, a module of its own (data/dadav_pdf.so): cairo,
// Pango, fontconfig and their libraries are mapped only when the first document's fonts load.
#include "core/pdf/pdf_backend.h"
#include "core/platform/deferred_module.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace dadav::pdf {

namespace {

// A failure inside the module; it never leaves it (see guarded).
class CairoFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs `work` and gives why it failed, empty when it did not: no exception leaves the module.
template <typename Work>
PdfFailure guarded(Work&& work) noexcept {
    try {
        work();
        return {};
    } catch (const std::exception& error) {
        const PdfFailure why = error.what();
        return why.empty() ? PdfFailure("The PDF writer failed") : why;
    } catch (...) {
        return "The PDF writer failed";
    }
}

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

void setSource(cairo_t* cr, Rgb colour) {
    cairo_set_source_rgb(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0);
}

// What a text's layout depends on: its text, the style's shape (not its colour) and the width.
struct LayoutKey {
    QString text;
    double size, letterSpacing, lineSpacing, width;
    bool bold, wrap;
    int maxLines;
    Align align;

    LayoutKey(const QString& t, const TextStyle& s, double w)
        : text(t)
        , size(s.size)
        , letterSpacing(s.letterSpacing)
        , lineSpacing(s.lineSpacing)
        , width(w)
        , bold(s.bold)
        , wrap(s.wrap)
        , maxLines(s.maxLines)
        , align(s.align) {}
    friend bool operator==(const LayoutKey& a, const LayoutKey& b) {
        return std::tie(a.text, a.size, a.letterSpacing, a.lineSpacing, a.width, a.bold, a.wrap, a.maxLines,
                        a.align) == std::tie(b.text, b.size, b.letterSpacing, b.lineSpacing, b.width, b.bold,
                                             b.wrap, b.maxLines, b.align);
    }
};

struct LayoutKeyHash {
    size_t operator()(const LayoutKey& k) const noexcept {
        return qHashMulti(0, k.text, k.size, k.width, k.bold, static_cast<int>(k.align), k.maxLines);
    }
};

class CairoFonts final : public PdfBackendFonts {
public:
    QTemporaryDir folder;
    FcConfig* config = nullptr;
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr; // every document's texts, at 72 units per inch (points)
    QString family;
    mutable std::mutex lock; // Pango's font map is shared by every document of the process

    CairoFonts() = default;
    CairoFonts(const CairoFonts&) = delete;
    CairoFonts& operator=(const CairoFonts&) = delete;

    ~CairoFonts() override {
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

    void load(const QString& regular, const QString& bold) {
        if (!folder.isValid())
            throw CairoFailure("Could not prepare the document fonts: no temporary folder");
        config = FcConfigCreate();
        if (!config)
            throw CairoFailure("Could not prepare the document fonts");
        int index = 0;
        for (const QString& source : {regular, bold}) {
            QFile file(source);
            if (!file.open(QIODevice::ReadOnly))
                throw CairoFailure(utf8(QStringLiteral("Missing font asset: ") + source));
            const QByteArray bytes = file.readAll();
            // Fontconfig reads faces from files only: the asset is copied into a private folder first.
            const QString copy = folder.filePath(QStringLiteral("face-%1.ttf").arg(index++));
            QFile out(copy);
            if (bytes.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                throw CairoFailure(utf8(QStringLiteral("Unreadable font asset: ") + source));
            out.close();
            const QByteArray path = QFile::encodeName(copy);
            if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.constData())))
                throw CairoFailure(utf8(QStringLiteral("Unreadable font asset: ") + source));
        }
        fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (!fontMap)
            throw CairoFailure("Could not prepare the document fonts");
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
        context = pango_font_map_create_context(fontMap);
        prepare(context);
    }
};

class CairoDocument final : public PdfBackendDocument {
public:
    CairoDocument(std::shared_ptr<const CairoFonts> fonts, DocumentInfo info)
        : m_fonts(std::move(fonts))
        , m_info(std::move(info)) {}
    CairoDocument(const CairoDocument&) = delete;
    CairoDocument& operator=(const CairoDocument&) = delete;

    ~CairoDocument() override {
        {
            std::lock_guard guard(m_fonts->lock);
            releaseLayouts();
        }
        if (m_cr)
            cairo_destroy(m_cr);
        if (m_surface)
            cairo_surface_destroy(m_surface);
        releasePhotos();
    }

    PdfFailure measureText(const QString& text, const TextStyle& style, double width,
                           QSizeF& size) const noexcept override {
        return guarded([&] {
            std::lock_guard guard(m_fonts->lock);
            PangoRectangle logical{};
            pango_layout_get_extents(laidOut(text, style, width), nullptr, &logical);
            size = {logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
        });
    }

    PdfFailure beginPage(double width, double height) noexcept override {
        return guarded([&] { openPage(width, height); });
    }

    PdfFailure drawText(const QString& text, const TextStyle& style, const QRectF& box) noexcept override {
        return guarded([&] {
            requirePage();
            std::lock_guard guard(m_fonts->lock);
            PangoLayout* layout = laidOut(text, style, box.width());
            cairo_save(m_cr);
            cairo_rectangle(m_cr, box.x(), box.y(), box.width(), box.height());
            cairo_clip(m_cr);
            cairo_move_to(m_cr, box.x(), box.y());
            setSource(m_cr, style.tone);
            pango_cairo_show_layout(m_cr, layout);
            cairo_restore(m_cr);
        });
    }

    PdfFailure fillRect(const QRectF& rect, Rgb colour) noexcept override {
        return guarded([&] {
            requirePage();
            cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
            setSource(m_cr, colour);
            cairo_fill(m_cr);
        });
    }

    PdfFailure drawLines(const std::vector<QLineF>& lines, double width, Rgb colour) noexcept override {
        return guarded([&] {
            requirePage();
            for (const QLineF& line : lines) {
                cairo_move_to(m_cr, line.x1(), line.y1());
                cairo_line_to(m_cr, line.x2(), line.y2());
            }
            cairo_save(m_cr);
            cairo_set_line_width(m_cr, width);
            cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
            setSource(m_cr, colour);
            cairo_stroke(m_cr);
            cairo_restore(m_cr);
        });
    }

    PdfFailure drawLine(QPointF from, QPointF to, double width, Rgb colour) noexcept override {
        return guarded([&] {
            requirePage();
            cairo_move_to(m_cr, from.x(), from.y());
            cairo_line_to(m_cr, to.x(), to.y());
            cairo_set_line_width(m_cr, width);
            setSource(m_cr, colour);
            cairo_stroke(m_cr);
        });
    }

    PdfFailure drawJpegCover(const QByteArray& jpeg, QSize pixels, const QRectF& target) noexcept override {
        return guarded([&] {
            requirePage();
            if (!pixels.isValid())
                throw CairoFailure("Not a JPEG image");
            paintJpeg(jpeg, pixels, target);
        });
    }

    PdfFailure beginGroup(QPointF origin, double clockwiseRadians, const QRectF& clip) noexcept override {
        return guarded([&] {
            requirePage();
            cairo_save(m_cr);
            cairo_translate(m_cr, origin.x(), origin.y());
            // Cairo's y axis points down the page, so a positive angle turns clockwise.
            cairo_rotate(m_cr, clockwiseRadians);
            cairo_rectangle(m_cr, clip.x(), clip.y(), clip.width(), clip.height());
            cairo_clip(m_cr);
            ++m_groups;
        });
    }

    PdfFailure endGroup() noexcept override {
        return guarded([&] {
            if (m_groups == 0)
                throw CairoFailure("No group to end");
            cairo_restore(m_cr);
            --m_groups;
        });
    }

    PdfFailure finish(QByteArray& file) noexcept override {
        return guarded([&] { file = close(); });
    }

private:
    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
        static_cast<CairoDocument*>(closure)->m_bytes.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    }

    void requirePage() const {
        if (!m_pageOpen)
            throw CairoFailure("No page to draw on");
    }

    void releasePhotos() {
        for (cairo_surface_t* photo : m_photos)
            cairo_surface_destroy(photo);
        m_photos.clear();
    }

    void openPage(double width, double height) {
        if (m_finished)
            throw CairoFailure("The document is already finished");
        if (!m_surface) {
            m_surface = cairo_pdf_surface_create_for_stream(&CairoDocument::write, this, width, height);
            if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS)
                throw CairoFailure("Could not create the PDF surface");
            cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_TITLE, utf8(m_info.title).c_str());
            if (m_info.author)
                cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_AUTHOR,
                                               utf8(*m_info.author).c_str());
            if (m_info.subject)
                cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_SUBJECT,
                                               utf8(*m_info.subject).c_str());
            const QString created = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
            cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_CREATE_DATE, utf8(created).c_str());
            m_cr = cairo_create(m_surface);
        } else {
            cairo_show_page(m_cr);
            cairo_pdf_surface_set_size(m_surface, width, height);
        }
        m_pageOpen = true;
    }

    QByteArray close() {
        if (m_finished)
            throw CairoFailure("The document is already finished");
        if (!m_surface)
            openPage(612, 792);
        m_finished = true;
        {
            std::lock_guard guard(m_fonts->lock);
            releaseLayouts();
        }
        cairo_show_page(m_cr);
        cairo_destroy(m_cr);
        m_cr = nullptr;
        cairo_surface_finish(m_surface);
        const cairo_status_t status = cairo_surface_status(m_surface);
        cairo_surface_destroy(m_surface);
        m_surface = nullptr;
        releasePhotos();
        if (status != CAIRO_STATUS_SUCCESS)
            throw CairoFailure(std::string("Could not write the PDF: ") + cairo_status_to_string(status));
        return std::exchange(m_bytes, {});
    }

    void paintJpeg(const QByteArray& jpeg, QSize size, const QRectF& target) {
        // A blank surface of the right size carrying the JPEG as its mime data: the PDF surface embeds
        // those bytes as they are (DCTDecode) instead of the pixels.
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, size.width());
        const size_t pixels = static_cast<size_t>(stride) * static_cast<size_t>(size.height());
        if (m_blankBytes < pixels) {
            m_blank = std::make_shared<unsigned char[]>(pixels);
            m_blankBytes = pixels;
        }
        cairo_surface_t* image = cairo_image_surface_create_for_data(m_blank.get(), CAIRO_FORMAT_RGB24,
                                                                     size.width(), size.height(), stride);
        static cairo_user_data_key_t pixelsKey;
        cairo_surface_set_user_data(
            image, &pixelsKey, new std::shared_ptr<unsigned char[]>(m_blank),
            [](void* held) { delete static_cast<std::shared_ptr<unsigned char[]>*>(held); });
        // The bytes are shared with the caller's, not copied; the surface lets go of them when cairo
        // is done with it.
        auto* held = new QByteArray(jpeg);
        cairo_surface_set_mime_data(
            image, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(held->constData()),
            static_cast<unsigned long>(held->size()),
            [](void* bytes) { delete static_cast<QByteArray*>(bytes); }, held);
        const double scale = std::max(target.width() / size.width(), target.height() / size.height());
        cairo_save(m_cr);
        cairo_rectangle(m_cr, target.x(), target.y(), target.width(), target.height());
        cairo_clip(m_cr);
        cairo_translate(m_cr, target.center().x() - size.width() * scale / 2,
                        target.center().y() - size.height() * scale / 2);
        cairo_scale(m_cr, scale, scale);
        cairo_set_source_surface(m_cr, image, 0, 0);
        cairo_paint(m_cr);
        cairo_restore(m_cr);
        m_photos.push_back(image);
    }

    // The text's layout, made the first time the text is measured or drawn in this document and kept
    // until the file is written: a table's cells are shaped once, not once to be placed and again to
    // be painted, and a text that many rows repeat is shaped once. The caller holds the fonts' lock.
    PangoLayout* laidOut(const QString& text, const TextStyle& style, double width) const {
        auto [at, added] = m_layouts.try_emplace(LayoutKey(text, style, width), nullptr);
        if (added)
            at->second = layout(text, style, width);
        return at->second;
    }

    // The caller holds the fonts' lock.
    void releaseLayouts() {
        for (const auto& [key, layout] : m_layouts)
            g_object_unref(layout);
        m_layouts.clear();
    }

    PangoLayout* layout(const QString& text, const TextStyle& style, double width) const {
        PangoLayout* layout = pango_layout_new(m_fonts->context);
        PangoFontDescription* font = pango_font_description_new();
        const std::string family = utf8(m_fonts->family);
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

    std::shared_ptr<const CairoFonts> m_fonts;
    DocumentInfo m_info;
    QByteArray m_bytes;
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    mutable std::unordered_map<LayoutKey, PangoLayout*, LayoutKeyHash> m_layouts;
    bool m_pageOpen = false;
    bool m_finished = false;
    int m_groups = 0; // open beginGroup calls
    // The pixels behind every JPEG's surface: cairo embeds the JPEG's bytes and never reads them,
    // so one cleared buffer, as large as the largest JPEG yet, stands behind all the photos
    // instead of a freshly cleared one each. Each surface holds the buffer it was made over.
    std::shared_ptr<unsigned char[]> m_blank;
    size_t m_blankBytes = 0;
    // The JPEGs' surfaces, let go of only after the PDF surface: one destroyed while the PDF
    // surface still holds its snapshot would have its pixels copied into that snapshot first.
    std::vector<cairo_surface_t*> m_photos;
};

class CairoBackend final : public PdfBackend {
public:
    PdfFailure loadFonts(const QString& regular, const QString& bold, const QString& family,
                         std::shared_ptr<const PdfBackendFonts>& fonts) noexcept override {
        return guarded([&] {
            auto loaded = std::make_shared<CairoFonts>();
            loaded->family = family;
            loaded->load(regular, bold);
            fonts = std::move(loaded);
        });
    }

    PdfFailure createDocument(std::shared_ptr<const PdfBackendFonts> fonts, const DocumentInfo& info,
                              std::unique_ptr<PdfBackendDocument>& document) noexcept override {
        return guarded([&] {
            if (!fonts)
                throw CairoFailure("No document fonts");
            // Only this backend makes fonts, so they are its own kind.
            auto own = std::static_pointer_cast<const CairoFonts>(std::move(fonts));
            document = std::make_unique<CairoDocument>(std::move(own), info);
        });
    }
};

} // namespace

} // namespace dadav::pdf

DADAV_MODULE_ENTRY dadav::pdf::PdfBackend* dadavCairoPdfBackend() {
    static dadav::pdf::CairoBackend backend;
    return &backend;
}
