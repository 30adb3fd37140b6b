// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of the collection report: bare cairo and Pango writing the same pages as
// BM_CollectionReport1000WithPhotos (Letter landscape, 30-point margins, a photo column and five
// text columns, the header band on every page, faint rules between rows, "DADAV · p / n"), with the
// 1,000 thumbnails already made. Each text is laid out once, measured and drawn from that layout.
#include "bench_covers.h"
#include "features/reports/documents/schedule_cover_loader.h"

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes a paged PDF report into a string with Pango and cairo, and times it. Faces supplies a
// font map holding just the two Roboto files; writeReport creates one context from it and lays out
// the row, heading and title texts before drawing, since their heights decide the page breaks and
// the page count printed in the footers. The drawing pass then walks the same vertical steps as
// the measuring pass, so the two must change together. Thumbnails and fonts are prepared before
// the timed loop.
constexpr double kPageWidth = 792, kPageHeight = 612, kMargin = 30, kPad = 5;

// Starts from an empty fontconfig configuration, so text cannot pick up a system font. The map
// keeps its own reference to the configuration, which is why the constructor can drop its own at
// once; the map itself is released in the destructor and must outlive each writeReport call that
// uses it.
struct Faces {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    Faces() {
        FcConfig* config = FcConfigCreate();
        for (const char* face : {"Roboto-Regular.ttf", "Roboto-Bold.ttf"}) {
            const std::string path = std::string(DADAV_FONTS_DIR) + "/" + face;
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()));
        }
        map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
        FcConfigDestroy(config);
    }
    ~Faces() { g_object_unref(map); }
};

// Turns hinting off so that glyph advances are not rounded to whole units, and sets 72 dpi so that
// a point equals one PDF unit. Call it before creating layouts, because a layout does not notice
// later context changes by itself.
void prepare(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 72);
}

// Returns a layout the caller must release with g_object_unref. A width of 0 sets no limit, so the
// text stays on one line. Passing false for wrap does not stop wrapping: it aligns the text to the
// right edge of the width.
PangoLayout* layout(PangoContext* context, const std::string& text, double size, bool bold, double width,
                    bool wrap = true) {
    PangoLayout* l = pango_layout_new(context);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "Roboto");
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // An absolute size is in device units, independent of the context's resolution: 8 becomes 8192
    // Pango units.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(l, font);
    pango_font_description_free(font);
    if (width > 0) {
        pango_layout_set_width(l, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
        if (!wrap)
            pango_layout_set_alignment(l, PANGO_ALIGN_RIGHT);
    }
    pango_layout_set_text(l, text.c_str(), static_cast<int>(text.size()));
    return l;
}

// Uses the logical rectangle, which covers the full line height whatever glyphs are inked, so rows
// of similar text measure alike. The double divisor keeps fractions: 9600 units give 9.375 points.
double heightOf(PangoLayout* l) {
    PangoRectangle logical{};
    pango_layout_get_extents(l, nullptr, &logical);
    return logical.height / double(PANGO_SCALE);
}

// Draws with (x, y) as the top left corner of the layout, not the baseline. Save and restore keep
// the clip and the grey from leaking into later drawing; the clip is one point taller than h.
void show(cairo_t* cr, PangoLayout* l, double x, double y, double w, double h, double grey = 0) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h + 1);
    cairo_clip(cr);
    cairo_move_to(cr, x, y);
    cairo_set_source_rgb(cr, grey, grey, grey);
    pango_cairo_show_layout(cr, l);
    cairo_restore(cr);
}

// Cairo calls this with successive chunks of the file, so it appends. The string behind closure
// must live until the surface is finished.
cairo_status_t collect(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The thumbnails the report prints: the bench's covers made thumbnails as the report makes them.
std::vector<QByteArray> thumbnails() {
    std::vector<QByteArray> out;
    for (int seed = 0; seed < 1000; ++seed)
        out.push_back(dadav::scheduleCoverThumbnail(dadav::bench::reportCover(seed)).value());
    return out;
}

// Takes its row count from photos, with photo i printed on row i. Measures first, then fills
// firsts with the page breaks, then draws page by page.
std::string writeReport(const Faces& faces, const std::vector<QByteArray>& photos) {
    std::string bytes;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(&collect, &bytes, kPageWidth, kPageHeight);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "DADAV collection report");
    cairo_t* cr = cairo_create(surface);
    PangoContext* context = pango_font_map_create_context(faces.map);
    prepare(context);
    pango_cairo_update_context(cr, context);

    const double inner = kPageWidth - 2 * kMargin;
    // Brand and Model split what the fixed columns leave: 732 - 257 = 475, so 237.5 points each,
    // and the six widths add up to the inner width.
    const double shared = (inner - 45 - 68 - 72 - 72) / 2;
    const std::array<double, 6> widths{45, shared, shared, 68, 72, 72};
    const std::array<const char*, 6> headings{"PHOTO", "Brand", "Model", "Steel", "Paid", "Value"};

    // Every text laid out once; the rows' heights decide the pages before anything is drawn.
    struct Row {
        std::array<PangoLayout*, 5> cells{};
        std::array<double, 5> heights{};
        double height = 0;
    };
    std::vector<Row> rows(photos.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        char paid[32], value[32];
        std::snprintf(paid, sizeof paid, "$%zu.00", 100 + i);
        std::snprintf(value, sizeof value, "$%zu.00", 150 + i);
        const std::array<std::string, 5> texts{"Brand " + std::to_string(i % 37),
                                               "Model " + std::to_string(i), "Böhler M390", paid, value};
        // Starts at the photo's 40 points, so no row is lower than 50 with its padding, however
        // short its texts.
        double tallest = 40;
        for (size_t c = 0; c < 5; ++c) {
            rows[i].cells[c] = layout(context, texts[c], 8, false, widths[c + 1] - 2 * kPad);
            rows[i].heights[c] = heightOf(rows[i].cells[c]);
            tallest = std::max(tallest, rows[i].heights[c]);
        }
        rows[i].height = tallest + 2 * kPad;
    }
    std::array<PangoLayout*, 6> header{};
    double headerHeight = 0;
    for (size_t c = 0; c < 6; ++c) {
        header[c] = layout(context, headings[c], 8, true, widths[c] - 2 * kPad);
        headerHeight = std::max(headerHeight, heightOf(header[c]) + 2 * kPad);
    }
    PangoLayout* title = layout(context, "COLLECTION REPORT", 21, true, inner);
    PangoLayout* subtitle = layout(context, "March 9, 2026 · 1000 line items · 1000 units", 9, false, inner);
    PangoLayout* note =
        layout(context,
               "Sorted by Brand ascending. Amounts in USD. Paid includes purchase price, shipping and tax. "
               "Missing source exchange rates and inaccessible photos appear as a dash.",
               8, false, inner);
    // Measured but not drawn: the real footer needs the page count, which is known only after the
    // rows are split, while the split needs the footer's height.
    PangoLayout* footerLine = layout(context, "DADAV", 7, false, 0);
    const double footerHeight = heightOf(footerLine);
    const double bottom = kPageHeight - kMargin - footerHeight - 8;
    // The sum of the steps the first page takes below while drawing its title block. A gap changed
    // in one place only would let rows run past bottom or break too early.
    const double top =
        kMargin + heightOf(title) + 4 + heightOf(subtitle) + 10 + 16 + 18 + heightOf(note) + 12;

    // Page p holds the rows from firsts[p] up to, but not including, firsts[p + 1].
    std::vector<size_t> firsts{0}; // the first row of each page
    double rowsY = top + headerHeight;
    for (size_t i = 0; i < rows.size(); ++i) {
        double& y = rowsY;
        // A row that would cross bottom moves whole to the next page, where only the header band
        // precedes it. With a 20-point header and an 8-point footer, rows there run from 50 to at
        // most 566, so ten rows of 50 fit.
        if (y + rows[i].height > bottom) {
            firsts.push_back(i);
            y = kMargin + headerHeight;
        }
        y += rows[i].height;
    }
    // The closing entry ends the last page. With no rows firsts is {0, 0}, which still gives one
    // page with the title and header.
    firsts.push_back(rows.size());

    const size_t pages = firsts.size() - 1;
    for (size_t p = 0; p < pages; ++p) {
        double y = kMargin;
        if (p == 0) {
            show(cr, title, kMargin, y, inner, heightOf(title));
            y += heightOf(title) + 4;
            show(cr, subtitle, kMargin, y, inner, heightOf(subtitle), 0.26);
            y += heightOf(subtitle) + 10 + 16;
            // No colour is set for this rule: show restores the source, so it is still cairo's
            // default black, before the header fill changes it.
            cairo_move_to(cr, kMargin, y - 8.5);
            cairo_line_to(cr, kMargin + inner, y - 8.5);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            y += 18;
            show(cr, note, kMargin, y, inner, heightOf(note));
            y += heightOf(note) + 12;
        }
        cairo_rectangle(cr, kMargin, y, inner, headerHeight);
        cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
        cairo_fill(cr);
        double headerX = kMargin;
        for (size_t c = 0; c < 6; headerX += widths[c], ++c)
            show(cr, header[c], headerX + kPad, y + kPad, widths[c] - 2 * kPad, headerHeight - 2 * kPad);
        y += headerHeight;
        for (size_t i = firsts[p]; i < firsts[p + 1]; ++i) {
            const Row& row = rows[i];
            const QByteArray& jpeg = photos[i];
            cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 256, 192);
            // The PDF backend embeds these JPEG bytes instead of the surface's blank pixels. Cairo
            // does not copy them, and no destroy callback is given, so photos must stay alive and
            // unchanged until the surface is finished.
            cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG,
                                        reinterpret_cast<const unsigned char*>(jpeg.constData()),
                                        static_cast<unsigned long>(jpeg.size()), nullptr, nullptr);
            // Fits the height: 256 by 192 becomes 53.3 by 40 points, and the clip above keeps a
            // 40-point square of it.
            const double scale = 40.0 / 192;
            cairo_save(cr);
            cairo_rectangle(cr, kMargin + 2.5 + kPad / 2, y + kPad, 40, 40);
            cairo_clip(cr);
            cairo_translate(cr, kMargin + 22.5 - 128 * scale, y + kPad);
            cairo_scale(cr, scale, scale);
            cairo_set_source_surface(cr, image, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(image);
            double x = kMargin + widths[0];
            for (size_t c = 0; c < 5; x += widths[c + 1], ++c)
                show(cr, row.cells[c], x + kPad, y + kPad, widths[c + 1] - 2 * kPad, row.heights[c]);
            // The first row of a page gets no rule, as it sits directly under the header band.
            if (i != firsts[p]) {
                cairo_move_to(cr, kMargin, y);
                cairo_line_to(cr, kMargin + inner, y);
                cairo_set_line_width(cr, 1);
                cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
                cairo_stroke(cr);
            }
            y += row.height;
        }
        const std::string footer = "DADAV · " + std::to_string(p + 1) + " / " + std::to_string(pages);
        PangoLayout* foot = layout(context, footer, 7, false, inner, false);
        show(cr, foot, kMargin, kPageHeight - kMargin - footerHeight, inner, footerHeight);
        g_object_unref(foot);
        cairo_show_page(cr);
    }
    for (Row& row : rows)
        for (PangoLayout* cell : row.cells)
            g_object_unref(cell);
    for (PangoLayout* cell : header)
        g_object_unref(cell);
    for (PangoLayout* l : {title, subtitle, note, footerLine})
        g_object_unref(l);
    g_object_unref(context);
    cairo_destroy(cr);
    // Finishing sends the rest of the file through collect, so it must come before bytes is
    // returned.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

void BM_CollectionReport1000BareCairoFloor(benchmark::State& state) {
    static const Faces faces;
    const std::vector<QByteArray> photos = thumbnails();
    std::string pdf;
    // Read after the thumbnails are made, so cpu_ms leaves their cost out; kAvgIterations then
    // divides the total by the number of iterations.
    const double cpuBefore = dadav::bench::processCpuMs();
    for (auto _ : state)
        pdf = writeReport(faces, photos);
    state.counters["cpu_ms"] =
        benchmark::Counter(dadav::bench::processCpuMs() - cpuBefore, benchmark::Counter::kAvgIterations);
    state.counters["file_MB"] = double(pdf.size()) / 1e6;
}
BENCHMARK(BM_CollectionReport1000BareCairoFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
