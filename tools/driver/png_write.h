// png_write.h -- previews and plane dumps as PNG, one row at a time
//
// A page at 600 dpi is tens of megabytes per plane, so rows go to the file
// as they are made and no page is ever held whole.
#ifndef INKBAND_PNG_WRITE_H
#define INKBAND_PNG_WRITE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct PngWriterState;

class PngWriter {
public:
    PngWriter();
    ~PngWriter();
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;

    // Starts an 8-bit image of channels 1 (gray) or 3 (RGB) on file, which
    // stays the caller's.  False with *error.
    bool Begin(FILE *file, int width, int height, int channels, std::string *error);
    // One row of width * channels bytes, top row first.
    bool WriteRow(const uint8_t *row, std::string *error);
    // Writes the end of the image after the last row.
    bool Finish(std::string *error);

private:
    std::unique_ptr<PngWriterState> state_;
};

// Writes a whole 8-bit image to path in one go.  False with *error.
bool WritePngFile(const std::string &path, const uint8_t *pixels, int width, int height,
                  int channels, std::string *error);

#endif
