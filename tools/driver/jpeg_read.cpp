// jpeg_read.cpp -- JPEG through libjpeg(-turbo), errors caught by longjmp
#include "image_read.h"

#include <cstdio>
#include <csetjmp>
#include <cstdlib>

#include <jpeglib.h>
#include <jerror.h>

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegFail(j_common_ptr info)
{
    auto *error = reinterpret_cast<JpegError *>(info->err);
    (*info->err->format_message)(info, error->message);
    longjmp(error->jump, 1);
}

// Warnings (a few corrupt bytes the decoder mends) are not worth stopping
// for, but data that ends before the image does is: libjpeg would make up
// the rest as gray, so a few bytes could claim a page of any size.
void JpegWarn(j_common_ptr info, int level)
{
    int code = info->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
        auto *error = reinterpret_cast<JpegError *>(info->err);
        std::snprintf(error->message, sizeof error->message, "file ends inside the image data");
        longjmp(error->jump, 1);
    }
}

// Each scan of a progressive file is a pass over the whole image; a file
// of more scans than any encoder writes is refused before it takes the
// time of thousands of passes.
constexpr int kMaxJpegScans = 1000;

void JpegProgress(j_common_ptr info)
{
    auto *decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (!info->is_decompressor || decompress->input_scan_number <= kMaxJpegScans)
        return;
    auto *error = reinterpret_cast<JpegError *>(info->err);
    std::snprintf(error->message, sizeof error->message, "more than %d progressive scans",
                  kMaxJpegScans);
    longjmp(error->jump, 1);
}

// The libjpeg part, kept free of objects with destructors: a longjmp out
// of it must not skip any.  raw belongs to the caller.
bool JpegDecodeRaw(jpeg_decompress_struct *info, JpegError *jerr, const uint8_t *data, size_t size,
                   std::vector<uint8_t> *raw, Image *image, std::string *error)
{
    if (setjmp(jerr->jump) != 0)
        return false;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    // An embedded ICC profile travels in APP2 markers.
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(info, TRUE);
    // The size is checked before libjpeg allocates for it.
    if (!CheckImageSize(info->image_width, info->image_height, error))
        return false;
    bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    bool gray = info->jpeg_color_space == JCS_GRAYSCALE;
    JOCTET *profile = nullptr;
    unsigned int profileSize = 0;
    // The profile of an RGB or gray image says what its pixels mean; a CMYK
    // image's is of no use to a separation from RGB.
    if (!cmyk && jpeg_read_icc_profile(info, &profile, &profileSize)) {
        image->iccProfile.assign(profile, profile + profileSize);
        std::free(profile);
    }
    info->out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(info);
    if (!CheckImageSize(info->output_width, info->output_height, error))
        return false;
    // Rows are made as they are decoded, so a file that ends early has
    // cost only the rows it held.
    size_t rowBytes = size_t(info->output_width) * size_t(info->output_components);
    raw->reserve(rowBytes * info->output_height);
    while (info->output_scanline < info->output_height) {
        raw->resize(raw->size() + rowBytes);
        JSAMPROW row = raw->data() + rowBytes * info->output_scanline;
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    image->width = int(info->output_width);
    image->height = int(info->output_height);
    image->channels = cmyk ? 4 : gray ? 1 : 3;
    // JFIF density: unit 1 is dots per inch, 2 dots per centimetre.
    if (info->saw_JFIF_marker && info->X_density > 0 && info->Y_density > 0
        && (info->density_unit == 1 || info->density_unit == 2)) {
        double perInch = info->density_unit == 1 ? 1.0 : 2.54;
        image->xDpi = info->X_density * perInch;
        image->yDpi = info->Y_density * perInch;
    }
    return true;
}

} // namespace

bool DecodeJpeg(const uint8_t *data, size_t size, Image *image, std::string *error)
{
    jpeg_decompress_struct info = {};
    JpegError jerr = {};
    info.err = jpeg_std_error(&jerr.manager);
    jerr.manager.error_exit = JpegFail;
    jerr.manager.emit_message = JpegWarn;
    jpeg_progress_mgr progress = {};
    progress.progress_monitor = JpegProgress;
    info.progress = &progress;
    std::vector<uint8_t> raw;
    *image = Image();
    error->clear();
    bool ok = JpegDecodeRaw(&info, &jerr, data, size, &raw, image, error);
    jpeg_destroy_decompress(&info);
    if (!ok) {
        if (error->empty())
            *error = std::string("not a readable JPEG: ") + jerr.message;
        return false;
    }
    if (image->channels != 4) {
        image->pixels = std::move(raw);
        return true;
    }
    // Adobe's CMYK JPEGs store the inks inverted (255 is no ink), so each
    // channel times the inverted black is the RGB on paper.
    image->channels = 3;
    size_t pixels = size_t(image->width) * size_t(image->height);
    image->pixels.resize(pixels * 3);
    for (size_t i = 0; i < pixels; i++) {
        const uint8_t *p = raw.data() + i * 4;
        for (int c = 0; c < 3; c++)
            image->pixels[i * 3 + size_t(c)] = uint8_t((p[c] * p[3] + 127) / 255);
    }
    return true;
}
