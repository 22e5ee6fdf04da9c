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

// The bytes of entropy-coded data in all the scans of a JPEG file, found
// by walking its markers: after each SOS header, everything up to the next
// marker other than a restart (a 0xFF followed by 0 is a coded 0xFF).  A
// scan cut before its data ends in a marker too, so no data at all is the
// one case told for sure: libjpeg's arithmetic decoder, for which a marker
// met early is legal, would make every pixel up.
uint64_t JpegScanDataBytes(const uint8_t *data, size_t size)
{
    uint64_t scanBytes = 0;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) {
            at++;
            continue;
        }
        uint8_t marker = data[at + 1];
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == 0xD9)
            break;
        size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        at += 2 + length;
        if (marker != 0xDA)
            continue;
        while (at + 1 < size) {
            if (data[at] == 0xFF && data[at + 1] != 0 && !(data[at + 1] >= 0xD0 && data[at + 1] <= 0xD7))
                break;
            if (data[at] != 0xFF || data[at + 1] == 0)
                scanBytes++;
            at += data[at] == 0xFF ? 2 : 1;
        }
    }
    return scanBytes;
}

// The coefficients libjpeg holds for the whole image when it has more than
// one scan (progressive, or components in separate scans): two bytes per
// sample of every component, in whole blocks of its MCUs.
uint64_t JpegCoefficientBytes(const jpeg_decompress_struct *info)
{
    if (!jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct *>(info)))
        return 0;
    uint64_t bytes = 0;
    for (int c = 0; c < info->num_components; c++) {
        const jpeg_component_info &comp = info->comp_info[c];
        auto roundUp = [](uint64_t n, uint64_t m) { return (n + m - 1) / m * m; };
        bytes += roundUp(comp.width_in_blocks, uint64_t(comp.h_samp_factor))
               * roundUp(comp.height_in_blocks, uint64_t(comp.v_samp_factor)) * DCTSIZE2
               * sizeof(JCOEF);
    }
    return bytes;
}

// The libjpeg calls, each in a function free of objects with destructors:
// a longjmp out of libjpeg must not skip any.

// Reads the header and checks what it claims; the output colour space is
// set, the decoder not yet started.
bool JpegStart(jpeg_decompress_struct *info, JpegError *jerr, const uint8_t *data, size_t size,
               std::string *error)
{
    if (setjmp(jerr->jump) != 0)
        return false;
    jpeg_create_decompress(info);
    // libjpeg's own bound on what it holds, behind the check below: beyond
    // it, it would need a backing store, which this build has not, and
    // stops with an error.
    info->mem->max_memory_to_use = long(kMaxHeldBytes + (kMaxHeldBytes >> 2));
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    // An embedded ICC profile travels in APP2 markers.
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(info, TRUE);
    // The size is checked before libjpeg allocates for it.
    if (!CheckImageSize(info->image_width, info->image_height, error))
        return false;
    const uint64_t held = JpegCoefficientBytes(info);
    if (held > kMaxHeldBytes) {
        *error = std::string(info->progressive_mode ? "progressive" : "multi-scan") + " JPEG of "
               + std::to_string(info->image_width) + " x " + std::to_string(info->image_height)
               + " pixels: its scans are gathered whole before any row is made, "
               + std::to_string(held >> 20) + " MiB, more than the " + std::to_string(kMaxHeldBytes >> 20)
               + " MiB taken";
        return false;
    }
    if (JpegScanDataBytes(data, size) == 0) {
        *error = "not a readable JPEG: its scans hold no image data";
        return false;
    }
    bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    bool gray = info->jpeg_color_space == JCS_GRAYSCALE;
    info->out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_calc_output_dimensions(info);
    return true;
}

bool JpegProfile(jpeg_decompress_struct *info, JpegError *jerr, JOCTET **profile, unsigned *size)
{
    if (setjmp(jerr->jump) != 0)
        return false;
    if (!jpeg_read_icc_profile(info, profile, size))
        *profile = nullptr;
    return true;
}

// libjpeg-turbo scales by M/8 (M from 1 to 16), the smallest at least
// the fraction asked for.
bool JpegScale(jpeg_decompress_struct *info, JpegError *jerr, int denominator)
{
    if (setjmp(jerr->jump) != 0)
        return false;
    info->scale_num = 1;
    info->scale_denom = unsigned(denominator);
    jpeg_calc_output_dimensions(info);
    return true;
}

// One row; the decoder started before the first, finished after the last.
bool JpegRow(jpeg_decompress_struct *info, JpegError *jerr, bool *started, JSAMPROW row)
{
    if (setjmp(jerr->jump) != 0)
        return false;
    if (!*started) {
        jpeg_start_decompress(info);
        *started = true;
    }
    jpeg_read_scanlines(info, &row, 1);
    if (info->output_scanline == info->output_height)
        jpeg_finish_decompress(info);
    return true;
}

// A JPEG row by row: a file of one scan costs libjpeg a row of blocks,
// one of several scans its coefficients (bounded in JpegStart).  Reduced,
// libjpeg's scaled inverse transform makes each row from fewer samples.
class JpegRows : public ImageRows {
public:
    JpegRows()
    {
        info_.err = jpeg_std_error(&jerr_.manager);
        jerr_.manager.error_exit = JpegFail;
        jerr_.manager.emit_message = JpegWarn;
        progress_.progress_monitor = JpegProgress;
        info_.progress = &progress_;
    }
    ~JpegRows() override { jpeg_destroy_decompress(&info_); }

    bool Open(const uint8_t *data, size_t size, std::string *error)
    {
        error->clear();
        if (!JpegStart(&info_, &jerr_, data, size, error))
            return Failed(error);
        cmyk_ = info_.out_color_space == JCS_CMYK;
        // The profile of an RGB or gray image says what its pixels mean; a
        // CMYK image's is of no use to a separation from RGB.
        JOCTET *profile = nullptr;
        unsigned int profileSize = 0;
        if (!cmyk_ && !JpegProfile(&info_, &jerr_, &profile, &profileSize))
            return Failed(error);
        if (profile != nullptr) {
            iccProfile.assign(profile, profile + profileSize);
            std::free(profile);
        }
        channels = cmyk_ ? 3 : info_.out_color_space == JCS_GRAYSCALE ? 1 : 3;
        width = int(info_.output_width);
        height = int(info_.output_height);
        // JFIF density: unit 1 is dots per inch, 2 dots per centimetre.
        if (info_.saw_JFIF_marker && info_.X_density > 0 && info_.Y_density > 0
            && (info_.density_unit == 1 || info_.density_unit == 2)) {
            double perInch = info_.density_unit == 1 ? 1.0 : 2.54;
            xDpi = info_.X_density * perInch;
            yDpi = info_.Y_density * perInch;
        }
        return true;
    }

    bool Reduce(int denominator) override
    {
        if (started_ || !JpegScale(&info_, &jerr_, denominator))
            return false;
        width = int(info_.output_width);
        height = int(info_.output_height);
        return true;
    }

    bool ReadRow(uint8_t *row, std::string *error) override
    {
        error->clear();
        if (!cmyk_)
            return JpegRow(&info_, &jerr_, &started_, row) || Failed(error);
        // Adobe's CMYK JPEGs store the inks inverted (255 is no ink), so
        // each channel times the inverted black is the RGB on paper.
        cmykRow_.resize(size_t(width) * 4);
        if (!JpegRow(&info_, &jerr_, &started_, cmykRow_.data()))
            return Failed(error);
        for (size_t x = 0; x < size_t(width); x++) {
            const uint8_t *p = cmykRow_.data() + x * 4;
            for (int c = 0; c < 3; c++)
                *row++ = uint8_t((p[c] * p[3] + 127) / 255);
        }
        return true;
    }

private:
    bool Failed(std::string *error)
    {
        if (error->empty())
            *error = std::string("not a readable JPEG: ") + jerr_.message;
        return false;
    }

    jpeg_decompress_struct info_ = {};
    JpegError jerr_ = {};
    jpeg_progress_mgr progress_ = {};
    bool cmyk_ = false;
    bool started_ = false;
    std::vector<uint8_t> cmykRow_;
};

} // namespace

std::unique_ptr<ImageRows> OpenJpegRows(const uint8_t *data, size_t size, std::string *error)
{
    auto rows = std::make_unique<JpegRows>();
    if (!rows->Open(data, size, error))
        return nullptr;
    return rows;
}
