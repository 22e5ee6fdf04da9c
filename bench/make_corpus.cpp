// make_corpus.cpp -- the benchmark pages, through the driver core's own steps
//
// Each page is a 600 dpi US Letter raster (5,100 x 6,600 pixels) turned into
// plane lines the way the command-line tool prints: colour separation into
// the job's inks, error diffusion to the planes' levels, pixels packed first
// pixel high.  The sources are pages that Ghostscript rendered from the
// PostScript beside this file, photographs from a Debian package laid out on
// a page, and the two worst cases drawn from a seeded generator.
//
//   make_corpus RENDER_DIR PHOTO_DIR OUT_DIR
//
// writes OUT_DIR/NAME.page for every page of kPages.  The output depends on
// nothing but the inputs, so its checksums can be kept beside the sources.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "halftone_baseline.h"
#include "separate_baseline.h"
#include "image_read.h"
#include "page_file.h"
#include "pixel_pack.h"
#include "selection.h"

namespace {

constexpr int kPageWidth = 5100;
constexpr int kPageHeight = 6600;

enum class Source { kRendered, kPhotos, kRandomBytes, kRandomLevels };

struct PageRecipe {
    const char *name;
    Source source;
    const char *rendered;   // PNG under RENDER_DIR for kRendered
    Selection selection;
};

// The three plane sets of the corpus.
Selection BlackOnly()
{
    Selection s;
    s.planeSet = true;   // plane set 1 at quality 15: K alone, 1 bit
    s.quality = 15;
    return s;
}

Selection FourColourOneBit()
{
    Selection s;
    s.quality = 15;      // plane set 0 at quality 15: C M Y K, 1 bit
    return s;
}

Selection SixLevel()
{
    Selection s;
    s.media = 16;        // media 16 at quality 0: six six-level planes
    return s;
}

const PageRecipe kPages[] = {
    {"nearblank", Source::kRendered, "nearblank.png", BlackOnly()},
    {"text", Source::kRendered, "text.png", BlackOnly()},
    {"art", Source::kRendered, "art.png", FourColourOneBit()},
    {"office", Source::kRendered, "office.png", SixLevel()},
    {"photos", Source::kPhotos, nullptr, SixLevel()},
    {"random1", Source::kRandomBytes, nullptr, FourColourOneBit()},
    {"random6", Source::kRandomLevels, nullptr, SixLevel()},
};

// The photographs of the photo page, two by two.
const char *const kPhotos[] = {"astronaut.png", "coffee.png", "chelsea.png", "motorcycle_left.png"};

// One sample of an RGB image at (x, y) in source pixels, bilinear.
void SampleBilinear(const Image &im, double x, double y, uint8_t *rgb)
{
    const int x0 = std::clamp(int(std::floor(x)), 0, im.width - 1);
    const int y0 = std::clamp(int(std::floor(y)), 0, im.height - 1);
    const int x1 = std::min(x0 + 1, im.width - 1);
    const int y1 = std::min(y0 + 1, im.height - 1);
    const double fx = std::clamp(x - x0, 0.0, 1.0), fy = std::clamp(y - y0, 0.0, 1.0);
    for (int c = 0; c < 3; c++) {
        auto at = [&](int xx, int yy) {
            const uint8_t *p = im.pixels.data() + (size_t(yy) * im.width + xx) * im.channels;
            return double(p[im.channels == 1 ? 0 : c]);
        };
        const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
        const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
        rgb[c] = uint8_t(std::lround(top * (1 - fy) + bottom * fy));
    }
}

// A white page with the photographs scaled into a two-by-two grid.
bool ComposePhotoPage(const std::string &photoDir, Image *page)
{
    page->width = kPageWidth;
    page->height = kPageHeight;
    page->channels = 3;
    page->pixels.assign(size_t(kPageWidth) * kPageHeight * 3, 255);
    const int margin = 300, gutter = 150;
    const int cellW = (kPageWidth - 2 * margin - gutter) / 2;
    const int cellH = (kPageHeight - 2 * margin - gutter) / 2;
    for (int i = 0; i < 4; i++) {
        Image photo;
        std::string error;
        if (!ReadImage(photoDir + "/" + kPhotos[i], &photo, &error)) {
            std::fprintf(stderr, "make_corpus: %s: %s\n", kPhotos[i], error.c_str());
            return false;
        }
        const double scale = std::min(double(cellW) / photo.width, double(cellH) / photo.height);
        const int w = int(photo.width * scale), h = int(photo.height * scale);
        const int left = margin + (i % 2) * (cellW + gutter) + (cellW - w) / 2;
        const int top = margin + (i / 2) * (cellH + gutter) + (cellH - h) / 2;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                SampleBilinear(photo, (x + 0.5) / scale - 0.5, (y + 0.5) / scale - 0.5,
                               page->pixels.data() + (size_t(top + y) * kPageWidth + left + x) * 3);
    }
    return true;
}

// Separates and halftones an image into the plane lines of a job.
void HalftonePage(const Image &im, const JobPlanes &planes, PageHeader *h, std::vector<uint8_t> *out)
{
    std::vector<std::vector<float>> ink(size_t(planes.count), std::vector<float>(size_t(im.width)));
    std::vector<float *> inkRows;
    for (auto &row : ink)
        inkRows.push_back(row.data());
    std::vector<BaselineHalftoner> halftoners(size_t(planes.count));
    for (int i = 0; i < planes.count; i++)
        BaselineHalftoneBegin(&halftoners[size_t(i)], DitherMethod::kErrorDiffusion, planes.levels[i], im.width);
    std::vector<uint8_t> levels(size_t(im.width));
    const size_t rowBytes = size_t(im.width) * size_t(im.channels);
    for (int y = 0; y < im.height; y++) {
        BaselineSeparateRow(im.pixels.data() + size_t(y) * rowBytes, im.channels, im.width, planes.letters,
                    inkRows.data());
        for (int i = 0; i < planes.count; i++) {
            BaselineHalftoneRow(&halftoners[size_t(i)], inkRows[size_t(i)], levels.data());
            uint8_t *line = out->data() + (size_t(y) * h->planes + i) * h->lineBytes;
            PackPixels(line, levels.data(), im.width, planes.bits);
        }
    }
}

// The worst cases: every byte drawn at random, or every pixel a random level.
void RandomPage(Source source, const JobPlanes &planes, PageHeader *h, std::vector<uint8_t> *out)
{
    std::mt19937 rng(source == Source::kRandomBytes ? 1 : 6);
    std::vector<uint8_t> levels(size_t(h->width));
    for (size_t at = 0; at < out->size(); at += size_t(h->lineBytes)) {
        uint8_t *line = out->data() + at;
        if (source == Source::kRandomBytes) {
            for (int x = 0; x < h->width; x++)
                levels[size_t(x)] = uint8_t(rng() & 1);
        } else {
            for (int x = 0; x < h->width; x++)
                levels[size_t(x)] = uint8_t(rng() % uint32_t(planes.levels[0]));
        }
        PackPixels(line, levels.data(), h->width, planes.bits);
    }
}

bool MakePage(const PageRecipe &recipe, const std::string &renderDir, const std::string &photoDir,
              const std::string &outDir)
{
    const JobPlanes planes = PlanesOf(recipe.selection);
    PageHeader h{};
    std::memcpy(h.magic, kPageMagic, sizeof h.magic);
    h.width = kPageWidth;
    h.height = kPageHeight;
    h.planes = planes.count;
    h.bits = planes.bits;
    h.lineBytes = int32_t(PackedBytes(kPageWidth, planes.bits));
    h.model = recipe.selection.model;
    h.media = recipe.selection.media;
    h.planeSet = recipe.selection.planeSet ? 1 : 0;
    h.quality = recipe.selection.quality;
    std::vector<uint8_t> data(size_t(h.height) * size_t(h.planes) * size_t(h.lineBytes));

    if (recipe.source == Source::kRandomBytes || recipe.source == Source::kRandomLevels) {
        RandomPage(recipe.source, planes, &h, &data);
    } else {
        Image im;
        std::string error;
        if (recipe.source == Source::kPhotos) {
            if (!ComposePhotoPage(photoDir, &im))
                return false;
        } else if (!ReadImage(renderDir + "/" + recipe.rendered, &im, &error)) {
            std::fprintf(stderr, "make_corpus: %s: %s\n", recipe.rendered, error.c_str());
            return false;
        }
        if (im.width != kPageWidth || im.height != kPageHeight) {
            std::fprintf(stderr, "make_corpus: %s is %d x %d, not a Letter page at 600 dpi\n",
                         recipe.name, im.width, im.height);
            return false;
        }
        HalftonePage(im, planes, &h, &data);
    }
    const std::string path = outDir + "/" + recipe.name + ".page";
    if (!WritePage(path, h, data)) {
        std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
        return false;
    }
    std::fprintf(stderr, "make_corpus: %s (%d planes, %d bit)\n", path.c_str(), h.planes, h.bits);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_corpus RENDER_DIR PHOTO_DIR OUT_DIR\n");
        return 2;
    }
    for (const PageRecipe &recipe : kPages)
        if (!MakePage(recipe, argv[1], argv[2], argv[3]))
            return 1;
    return 0;
}
