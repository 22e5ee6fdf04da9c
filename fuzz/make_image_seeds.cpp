// make_image_seeds.cpp -- writes the hostile image files of
// tests/hostile_images.h into a folder, as seeds of the image fuzzer
//
// Kept in fuzz/corpus/image as regression inputs: each is small, and each
// once cost gigabytes or printed made-up pixels.
#include <cstdio>
#include <string>

#include "hostile_images.h"

// Builds every seed in memory before the first file is opened, then writes them in table order and
// stops at the first failure. A failed run can therefore leave the folder partly filled; running
// it again overwrites what is there.
int main(int argc, char **argv)
{
    // The program name counts, so one folder argument makes argc 2. Wrong usage exits with 2, a
    // failed write with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_image_seeds FOLDER\n");
        return 2;
    }
    using namespace hostile;
    const struct {
        const char *name;
        // Carries its own length, so zero bytes inside an image don't cut it short.
        std::string bytes;
    } seeds[] = {
        {"jpeg_arith_cmyk_progressive_no_data", ArithmeticJpeg(18900, 18900, 4, true, "", true)},
        {"jpeg_arith_rgb_progressive_no_data", ArithmeticJpeg(18900, 18900, 3, true, "", true)},
        {"jpeg_arith_rgb_no_data", ArithmeticJpeg(18900, 18900, 3, false, "", true)},
        {"jpeg_arith_rgb_cut", ArithmeticJpeg(18900, 18900, 3, false, "\x12\x34\x56\x78", false)},
        {"jpeg_arith_flat_12000", FlatJpeg(12000, 12000, 3, true)},
        {"tiff_jpeg_one_strip_16384", TiffOneJpegStrip()},
        {"tiff_shared_strips_16384", TiffSharedStrips()},
        {"tiff_rgba_one_strip_4000", TiffRgbaStrip(4000, 4000)},
        {"tiff_strip_missing", TiffCutStrips(5, false)},
        {"tiff_strip_short", TiffCutStrips(-1, true)},
        {"png_palette1_trns_18000", Png(18000, 18000, 1, 3, false, 18000)},
        {"png_gray1_trns_interlaced_18000", Png(18000, 18000, 1, 0, true, 18000)},
        {"png_idat_short", Png(200, 200, 8, 0, false, 100)},
    };
    for (const auto &seed : seeds) {
        // The folder must already exist, since fopen creates only the file.
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        FILE *file = std::fopen(path.c_str(), "wb");
        // The order matters: a null file never reaches fwrite, and fclose is checked because
        // buffered bytes may fail only then.
        if (file == nullptr || std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), file) != seed.bytes.size()
            || std::fclose(file) != 0) {
            std::perror(path.c_str());
            return 1;
        }
        std::printf("%-40s %6zu bytes\n", seed.name, seed.bytes.size());
    }
    return 0;
}
