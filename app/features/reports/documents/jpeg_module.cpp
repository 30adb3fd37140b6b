// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/documents/jpeg_module.h"

#include <QByteArray>
#include <QImage>
#include <QtGlobal>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// libjpeg reports a failure by calling its error manager, which must not return: this one jumps back
// to where the call began. Warnings are counted and never printed.
[[noreturn]] void jumpBack(j_common_ptr codec);
void keepQuiet(j_common_ptr) {}

struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};

    // The error manager for a codec's `err`.
    jpeg_error_mgr* armed() {
        jpeg_std_error(&manager);
        manager.error_exit = jumpBack;
        manager.output_message = keepQuiet;
        return &manager;
    }
};

void jumpBack(j_common_ptr codec) {
    std::longjmp(reinterpret_cast<JpegErrors*>(codec->err)->jump, 1);
}

// QImage's 32-bit pixels as libjpeg names their bytes.
constexpr J_COLOR_SPACE kFramePixels = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// Whether QImageReader would do nothing to the decoded frame but convert it: three colour components,
// no Exif block (whose orientation it applies), and a longer side above the thumbnail's and under
// twice it, so that the frame is decoded whole and scaled once.
bool isPlainCover(const jpeg_decompress_struct& codec, int thumbnailSide) {
    const JDIMENSION longer = std::max(codec.image_width, codec.image_height);
    if (codec.num_components != 3 ||
        (codec.jpeg_color_space != JCS_YCbCr && codec.jpeg_color_space != JCS_RGB) ||
        longer <= JDIMENSION(thumbnailSide) || longer >= JDIMENSION(2 * thumbnailSide))
        return false;
    for (jpeg_saved_marker_ptr marker = codec.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 &&
            std::memcmp(marker->data, "Exif\0\0", 6) == 0)
            return false;
    }
    return true;
}

// Decodes a plain cover straight into `frame`'s pixels, with what QImageReader uses below quality 50
// (the fast inverse transform, no fancy upsampling), so the pixels are the same as its. False for any
// other picture and whenever libjpeg warns or fails: QImageReader then reads it as it always did.
// Only plain values live in this frame, so the jump back skips no destructor.
bool decodePlainCover(const QByteArray& bytes, int thumbnailSide, QImage* frame) {
    jpeg_decompress_struct codec{};
    JpegErrors errors;
    codec.err = errors.armed();
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&codec);
        return false;
    }
    jpeg_create_decompress(&codec);
    jpeg_mem_src(&codec, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&codec, JPEG_APP0 + 1, 6);
    jpeg_read_header(&codec, TRUE);
    if (!isPlainCover(codec, thumbnailSide)) {
        jpeg_destroy_decompress(&codec);
        return false;
    }
    codec.out_color_space = kFramePixels;
    codec.dct_method = JDCT_IFAST;
    codec.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&codec);
    *frame = QImage(int(codec.output_width), int(codec.output_height), QImage::Format_RGB32);
    while (!frame->isNull() && codec.output_scanline < codec.output_height) {
        JSAMPROW row = frame->scanLine(int(codec.output_scanline));
        jpeg_read_scanlines(&codec, &row, 1);
    }
    const bool whole = !frame->isNull() && codec.err->num_warnings == 0;
    if (whole)
        jpeg_finish_decompress(&codec);
    jpeg_destroy_decompress(&codec);
    return whole;
}

// Encodes a 32-bit frame of the default resolution as QImage::save writes it at `quality`, byte for
// byte, without its conversion of each line to 24 bits.
bool encodeFrame(const QImage& frame, int quality, QByteArray* jpeg) {
    jpeg_compress_struct codec{};
    JpegErrors errors;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    codec.err = errors.armed();
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&codec);
        std::free(out);
        return false;
    }
    jpeg_create_compress(&codec);
    jpeg_mem_dest(&codec, &out, &size);
    codec.image_width = JDIMENSION(frame.width());
    codec.image_height = JDIMENSION(frame.height());
    codec.input_components = 4;
    codec.in_color_space = kFramePixels;
    jpeg_set_defaults(&codec);
    jpeg_set_quality(&codec, quality, TRUE);
    codec.density_unit = 1; // dots per inch, as QImage::save writes them
    codec.X_density = UINT16(qRound(frame.dotsPerMeterX() * 0.0254));
    codec.Y_density = UINT16(qRound(frame.dotsPerMeterY() * 0.0254));
    jpeg_start_compress(&codec, TRUE);
    while (codec.next_scanline < codec.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(frame.constScanLine(int(codec.next_scanline)));
        jpeg_write_scanlines(&codec, &row, 1);
    }
    jpeg_finish_compress(&codec);
    jpeg_destroy_compress(&codec);
    *jpeg = QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return true;
}

} // namespace

// Declared as DADAV_MODULE_ENTRY spells it, without the app's libraries (jpeg_module.h).
extern "C" Q_DECL_EXPORT bool dadavJpegDecodePlainCover(const QByteArray& bytes, int thumbnailSide,
                                                        QImage& frame) noexcept {
    try {
        return decodePlainCover(bytes, thumbnailSide, &frame);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

extern "C" Q_DECL_EXPORT bool dadavJpegEncodeFrame(const QImage& frame, int quality,
                                                   QByteArray& jpeg) noexcept {
    try {
        return encodeFrame(frame, quality, &jpeg);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
