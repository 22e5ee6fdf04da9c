// image_fuzzer.cpp -- the driver core's image readers on untrusted files
//
// The input is a whole image file.  The reader must never read outside it,
// nor allocate for more than the page limits allow or the file can hold,
// and what it answers must hold together: a refusal says why, and an image
// taken lies within the largest page with exactly its pixels.
#include <string>

#include "fuzz_input.h"
#include "image_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Image image;
    std::string error;
    const bool ok = DecodeImage(data, size, &image, &error);
    if (!ok) {
        FUZZ_CHECK(!error.empty(), "refused without a message");
        return 0;
    }
    FUZZ_CHECK(image.width >= 1 && image.width <= kMaxPageWidth && image.height >= 1
                   && image.height <= kMaxPageLines,
               "an image of %d x %d pixels", image.width, image.height);
    FUZZ_CHECK(image.channels == 1 || image.channels == 3, "%d channels", image.channels);
    FUZZ_CHECK(image.pixels.size() == size_t(image.width) * size_t(image.height) * size_t(image.channels),
               "%zu bytes of pixels for %d x %d x %d", image.pixels.size(), image.width, image.height,
               image.channels);
    return 0;
}
