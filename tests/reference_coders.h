// reference_coders.h -- plain references for the line coders, and guarded lines
//
// The module's coders pass over blank bytes and runs many bytes at a time.
// The references here do the same work the slow, obvious way, one byte or
// one pixel at a time, so that the tests can hold the fast paths to them.
#ifndef INKBAND_TESTS_REFERENCE_CODERS_H
#define INKBAND_TESTS_REFERENCE_CODERS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define INKBAND_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INKBAND_TEST_ASAN 1
#endif
#endif
#if defined(INKBAND_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

using Bytes = std::vector<uint8_t>;

// "01 02 FF" as bytes.
inline Bytes Hex(const std::string &text)
{
    Bytes out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            i++;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// The pieces one after the other.
inline Bytes Cat(std::initializer_list<Bytes> pieces)
{
    Bytes out;
    for (const Bytes &p : pieces)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Repeat(uint8_t b, size_t n)
{
    return Bytes(n, b);
}

// PackBits byte by byte: runs are counted one byte at a time and every run
// goes through the literal/repeat rules on its own.
inline Bytes ReferencePackBits(const uint8_t *src, size_t n)
{
    Bytes out;
    bool open = false;        // a literal unit takes further bytes
    size_t header = 0;        // where the open unit's header stands
    int held = 0;             // bytes the open unit holds
    size_t i = 0;
    while (i < n) {
        const uint8_t b = src[i];
        size_t run = 1;
        while (i + run < n && src[i + run] == b)
            run++;
        i += run;
        if (open && run == 1) {
            out.push_back(b);
            held++;
            out[header] = static_cast<uint8_t>(held - 1);
            open = held < 128;
            continue;
        }
        if (open && run == 2) {
            if (held > 125) {
                header = out.size();
                out.push_back(0);
                held = 0;
            }
            out.push_back(b);
            out.push_back(b);
            held += 2;
            out[header] = static_cast<uint8_t>(held - 1);
            continue;
        }
        open = false;
        while (run > 128) {
            out.push_back(0x81);
            out.push_back(b);
            run -= 128;
        }
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(b);
        } else {
            open = true;
            header = out.size();
            held = 1;
            out.push_back(0x00);
            out.push_back(b);
        }
    }
    return out;
}

// Pixel k of a line of b bits per pixel, the first pixel in the top bits.
inline unsigned PixelAt(const uint8_t *line, int b, int32_t k)
{
    const int32_t p = 8 / b;
    return (line[k / p] >> (8 - b * (k % p + 1))) & ((1u << b) - 1);
}

// The first and last non-zero pixel in [first, first + count), looked at one
// pixel at a time; count 0 when there is none.
struct PixelSpan {
    int32_t first;
    int32_t count;
};

inline PixelSpan ReferencePixelSpan(const uint8_t *line, int b, int32_t first, int32_t count)
{
    int32_t lo = -1, hi = -1;
    for (int32_t k = first; k < first + count; k++) {
        if (PixelAt(line, b, k) != 0) {
            if (lo < 0)
                lo = k;
            hi = k;
        }
    }
    if (lo < 0)
        return {first, 0};
    return {lo, hi - lo + 1};
}

// The bytes of a non-empty pixel span as the printer gets them: from the
// byte of its first pixel to the byte of its last, every pixel outside the
// span cleared.
inline Bytes ReferenceSpanBytes(const uint8_t *line, int b, PixelSpan span)
{
    const int32_t p = 8 / b;
    const int32_t end = span.first + span.count;
    Bytes out;
    for (int32_t byte = span.first / p; byte <= (end - 1) / p; byte++) {
        unsigned v = 0;
        for (int32_t j = 0; j < p; j++) {
            const int32_t k = byte * p + j;
            if (k >= span.first && k < end)
                v |= PixelAt(line, b, k) << (8 - b * (j + 1));
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// A copy of line bytes [0, to) in a heap block that ends right after byte
// to - 1, with bytes [0, from) poisoned under AddressSanitizer: a coder that
// reads outside [from, to) stops the test.  The poisoned part starts on a
// granule boundary and ends on one, so the poison is exact to the byte; it
// is never empty, so that line byte 0 has an address even when to is 0.
struct GuardedLine {
    Bytes storage;
    size_t pad;
    size_t from;

    GuardedLine(const Bytes &line, size_t from_, size_t to)
        : storage(8 + (8 - from_ % 8) % 8 + to), pad(8 + (8 - from_ % 8) % 8), from(from_)
    {
        std::copy(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(to),
                  storage.begin() + static_cast<std::ptrdiff_t>(pad));
#if defined(INKBAND_TEST_ASAN)
        ASAN_POISON_MEMORY_REGION(storage.data(), pad + from);
#endif
    }
    ~GuardedLine()
    {
#if defined(INKBAND_TEST_ASAN)
        ASAN_UNPOISON_MEMORY_REGION(storage.data(), pad + from);
#endif
    }
    GuardedLine(const GuardedLine &) = delete;
    GuardedLine &operator=(const GuardedLine &) = delete;

    // Line byte 0, which may lie in the poisoned part.
    const uint8_t *data() const { return storage.data() + pad; }
};

#endif
