// page_file.h -- benchmark pages as the driver core hands them over
//
// A page file holds one page of halftoned plane lines, ready for the
// module: a small header naming the job's selection, then line by line the
// bytes of every plane, plane 0 first.  Every plane line has the same
// length, the bytes of `width` pixels at `bits` bits per pixel.
#ifndef INKBAND_BENCH_PAGE_FILE_H
#define INKBAND_BENCH_PAGE_FILE_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

constexpr char kPageMagic[8] = {'I', 'N', 'K', 'P', 'A', 'G', 'E', '1'};

struct PageHeader {
    char magic[8];
    int32_t width;        // pixels per line
    int32_t height;       // lines of the page
    int32_t planes;       // plane lines per raster line
    int32_t bits;         // bits per pixel, every plane
    int32_t lineBytes;    // bytes of one plane line
    int32_t model;        // the selection that asks the module for this plane set
    int32_t media;
    int32_t planeSet;
    int32_t quality;
};

struct Page {
    std::string name;
    PageHeader header{};
    std::vector<uint8_t> data;   // height * planes * lineBytes

    const uint8_t *PlaneLine(int y, int plane) const
    {
        return data.data() + (size_t(y) * size_t(header.planes) + size_t(plane)) * size_t(header.lineBytes);
    }
    size_t Bytes() const { return data.size(); }
};

inline bool WritePage(const std::string &path, const PageHeader &header, const std::vector<uint8_t> &data)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(&header, sizeof header, 1, f) == 1
           && std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

inline bool ReadPage(const std::string &path, Page *page)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    PageHeader &h = page->header;
    bool ok = std::fread(&h, sizeof h, 1, f) == 1 && std::memcmp(h.magic, kPageMagic, 8) == 0
           && h.height > 0 && h.planes > 0 && h.planes <= 8 && h.lineBytes > 0;
    if (ok) {
        page->data.resize(size_t(h.height) * size_t(h.planes) * size_t(h.lineBytes));
        ok = std::fread(page->data.data(), 1, page->data.size(), f) == page->data.size();
    }
    std::fclose(f);
    return ok;
}

#endif
