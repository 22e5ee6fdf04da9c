// jpeg_code.h -- pictures coded by libjpeg, for the tests and the benchmarks
#ifndef INKBAND_TESTS_JPEG_CODE_H
#define INKBAND_TESTS_JPEG_CODE_H

#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// rows rows of width pixels of components (1 gray, 3 RGB), coded in
// memory: setup(info) sets the coder's options once libjpeg's defaults are
// in, row(y) gives row y's pixels.
template <typename Setup, typename Row>
std::string CodeJpeg(int width, int rows, int components, Setup setup, Row row)
{
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(rows);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    setup(&info);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < rows; y++) {
        JSAMPROW p = const_cast<JSAMPROW>(row(y));
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string jpeg(reinterpret_cast<const char *>(out), size);
    std::free(out);
    return jpeg;
}

#endif
