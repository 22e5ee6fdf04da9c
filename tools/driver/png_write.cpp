// png_write.cpp -- libpng's writer, with its longjmp kept inside each call
#include "png_write.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

// Writes 8-bit PNG images through libpng and turns its error jumps into false returns with a
// message. Begin creates the state and writes the header, WriteRow and Finish use that state, and
// each goes through RunPngStep, which sets the jump target that PngWriteFail returns to.
// WritePngFile runs the whole sequence on a file of its own.
struct PngWriterState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[160] = {0};
    jmp_buf jump;
};

namespace {

// libpng requires that its error handler not return, hence the longjmp. The message is copied
// first, cut to fit the buffer, for StepFailed to report.
void PngWriteFail(png_structp png, png_const_charp message)
{
    auto *state = static_cast<PngWriterState *>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    longjmp(state->jump, 1);
}

void PngWriteWarn(png_structp, png_const_charp) {}

// The steps of a write, each run under its own setjmp.
enum class PngStep { kHeader, kRow, kEnd };

bool RunPngStep(PngWriterState *s, PngStep step, FILE *file, int width, int height, int channels,
                const uint8_t *row)
{
    // Set again on every call, because a jump target is dead once the function that set it
    // returns. Keep objects with destructors out of this function: longjmp would skip them.
    if (setjmp(s->jump) != 0)
        return false;
    switch (step) {
    case PngStep::kHeader:
        png_init_io(s->png, file);
        // Plane dumps and previews are mostly flat: fast filtering and
        // compression give nearly the smallest files at a fraction of the time.
        png_set_compression_level(s->png, 3);
        png_set_IHDR(s->png, s->info, png_uint_32(width), png_uint_32(height), 8,
                     channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(s->png, s->info);
        break;
    case PngStep::kRow:
        png_write_row(s->png, row);
        break;
    case PngStep::kEnd:
        png_write_end(s->png, s->info);
        break;
    }
    return true;
}

bool StepFailed(const PngWriterState *s, std::string *error)
{
    *error = std::string("PNG writer: ") + s->message;
    return false;
}

} // namespace

PngWriter::PngWriter() = default;

PngWriter::~PngWriter()
{
    // Also covers a Begin that failed halfway, as libpng accepts null pointers here.
    if (state_)
        png_destroy_write_struct(&state_->png, &state_->info);
}

bool PngWriter::Begin(FILE *file, int width, int height, int channels, std::string *error)
{
    state_ = std::make_unique<PngWriterState>();
    // The state goes in as libpng's error pointer, which is how PngWriteFail finds the message
    // buffer and the jump target.
    state_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state_.get(), PngWriteFail,
                                          PngWriteWarn);
    state_->info = state_->png ? png_create_info_struct(state_->png) : nullptr;
    if (state_->info == nullptr) {
        *error = "PNG writer: out of memory";
        return false;
    }
    if (!RunPngStep(state_.get(), PngStep::kHeader, file, width, height, channels, nullptr))
        return StepFailed(state_.get(), error);
    return true;
}

bool PngWriter::WriteRow(const uint8_t *row, std::string *error)
{
    if (!RunPngStep(state_.get(), PngStep::kRow, nullptr, 0, 0, 0, row))
        return StepFailed(state_.get(), error);
    return true;
}

bool PngWriter::Finish(std::string *error)
{
    if (!RunPngStep(state_.get(), PngStep::kEnd, nullptr, 0, 0, 0, nullptr))
        return StepFailed(state_.get(), error);
    return true;
}

bool WritePngFile(const std::string &path, const uint8_t *pixels, int width, int height,
                  int channels, std::string *error)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    PngWriter writer;
    bool ok = writer.Begin(file, width, height, channels, error);
    for (int y = 0; ok && y < height; y++)
        ok = writer.WriteRow(pixels + size_t(y) * width * channels, error);
    ok = ok && writer.Finish(error);
    // The file is closed whether or not writing worked. Buffered data may reach the disk only now,
    // so a failed close counts as a failed write, but it doesn't replace an earlier error.
    if (std::fclose(file) != 0 && ok) {
        *error = path + ": " + std::strerror(errno);
        ok = false;
    }
    // A partial image is removed, so a file left at path by this call is complete.
    if (!ok)
        std::remove(path.c_str());
    return ok;
}
