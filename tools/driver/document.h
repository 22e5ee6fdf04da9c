// document.h -- the pages of a file, as rows of the sheet they print on
//
// Images (PNG, PNM, JPEG, every page of a TIFF) are placed in the printable
// area and resampled to the job's resolution; PDF and PostScript are
// rendered by Ghostscript at the job's resolution and paper, a page at a
// time through a pipe.  Either way a page arrives as rows of the whole
// sheet, white where nothing prints.
#ifndef INKBAND_DOCUMENT_H
#define INKBAND_DOCUMENT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "image_read.h"
#include "paper.h"

struct PageSetup {
    PageGeometry page;          // the sheet at the job's resolution
    Placement placement;        // for images
    PageRanges pages;           // of each file; empty: all
    // Asked while a renderer (Ghostscript) keeps the job waiting: true ends
    // the document there (a cancelled job).  Null: never.
    std::function<bool()> stop;
};

struct PageInfo {
    int number = 0;             // in its file, from 1
    int width = 0;              // pixels, the sheet's
    int height = 0;
    int channels = 0;           // 1 gray, 3 RGB
    std::vector<uint8_t> iccProfile;   // what the pixels mean; empty: sRGB
};

class DocumentPages {
public:
    virtual ~DocumentPages() = default;
    // Starts the next selected page.  False at the end (*error empty) or
    // with *error.
    virtual bool NextPage(PageInfo *page, std::string *error) = 0;
    // The next row of the page: width * channels bytes; false with *error.
    virtual bool ReadRow(uint8_t *row, std::string *error) = 0;
    // The same row where it already is, when the pages hold it, or read
    // into scratch (width * channels bytes); null with *error.  The row
    // stays until the next call.
    virtual const uint8_t *NextRow(uint8_t *scratch, std::string *error)
    {
        return ReadRow(scratch, error) ? scratch : nullptr;
    }
    // The pages are read on a thread of their own, well ahead of the job
    // (ReadAheadPages): a renderer's output may then be taken in fewer,
    // larger reads, each of which costs both processes a wake-up.
    virtual void ReadAhead() {}
    // Whether every page is known, before the first, to come without a
    // colour profile (a renderer's pages are sRGB): then the job may make
    // its separation while the first page is still being made.
    virtual bool Unprofiled() const { return false; }
};

// The pages of path ("-": standard input, images only), chosen by its
// first bytes.  Null with *error (which does not name the file).
std::unique_ptr<DocumentPages> OpenDocument(const std::string &path, const PageSetup &setup,
                                            std::string *error);

// An image turned and resampled onto the sheet: only the part inside the
// printable area is kept.
struct PlacedImage {
    int x = 0;                  // its top left on the sheet
    int y = 0;
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;
};
bool PlaceOnPage(const Image &image, const PageGeometry &page, const Placement &placement,
                 PlacedImage *placed, std::string *error);

// An image read row by row and placed as PlaceOnPage places it; a picture
// at least twice its place in a direction is reduced as it is read, so
// what is held is bounded by the place, not by the file.
bool PlaceRowsOnPage(ImageRows *rows, const PageGeometry &page, const Placement &placement,
                     PlacedImage *placed, std::string *error);

// Row y of the sheet with placed on it, white elsewhere.
void PlacedRow(const PlacedImage &placed, int pageWidth, int y, uint8_t *row);

#endif
