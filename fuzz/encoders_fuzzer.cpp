// encoders_fuzzer.cpp -- the line coders against plain references and the
// printer's decoder
//
// The first byte picks a coder, the rest is its input.  Span detection must
// agree with a pixel-at-a-time search; every PackBits code, zero run and
// packed span must decode back to what was coded.  Every buffer has exactly
// the size the coder's contract names, so a byte read or written beyond it
// stops the run under AddressSanitizer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "encode_levels.h"
#include "encode_packbits.h"
#include "packbits_decode.h"
#include "reference_coders.h"
#include "encode_span.h"

namespace {

// A heap copy of exactly n bytes, the input's bytes repeated (zeros when the
// input has none).
std::unique_ptr<uint8_t[]> Exact(const uint8_t *src, size_t srcLen, size_t n)
{
    std::unique_ptr<uint8_t[]> out(new uint8_t[n == 0 ? 1 : n]);
    for (size_t i = 0; i < n; i++)
        out[i] = srcLen == 0 ? 0 : src[i % srcLen];
    return out;
}

// FindSpanBytes over a range chosen by the input, against ReferencePixelSpan.
void CheckSpan(FuzzInput &in)
{
    static const int kBits[] = {1, 2, 4, 8, 3, 0, -4, 16};
    const int b = kBits[in.Byte() % 8];
    int16_t first = static_cast<int16_t>(in.Byte() % 4 == 0 ? in.U16() : in.Byte());
    int16_t count = static_cast<int16_t>(in.Byte() % 4 == 0 ? in.U16() : in.U16() % 2048);
    const bool valid = b > 0 && 8 % b == 0 && first >= 0 && count >= 0 && first + count <= 32767;
    // The bytes that hold every pixel of the range, and not one more.
    const int perByte = valid ? 8 / b : 1;
    const size_t bytes = valid ? static_cast<size_t>((first + count + perByte - 1) / perByte) : 1;
    size_t got = 0;
    const uint8_t *pattern = in.Take(in.Byte(), &got);
    std::unique_ptr<uint8_t[]> line = Exact(pattern, got, bytes);

    int16_t f = first, c = count;
    EdgeBytes edges{0xAA, 0xAA};
    const int r = FindSpanBytes(line.get(), b, &f, &c, &edges);
    if (!valid) {
        FUZZ_CHECK(r == -1 && f == first && c == count && edges.first == 0 && edges.last == 0,
                   "b %d first %d count %d: refused range answered %d", b, first, count, r);
        return;
    }
    FUZZ_CHECK(r == 0, "b %d first %d count %d: valid range refused", b, first, count);
    const PixelSpan want = ReferencePixelSpan(line.get(), b, first, count);
    if (want.count == 0) {
        FUZZ_CHECK(f == 0 && c == 0 && edges.first == 0 && edges.last == 0,
                   "b %d first %d count %d: empty span gave s %d m %d", b, first, count, f, c);
        return;
    }
    const Bytes span = ReferenceSpanBytes(line.get(), b, want);
    const bool endsOnByte = (want.first + want.count) % perByte == 0;
    const int16_t s = static_cast<int16_t>(want.first / perByte);
    const int16_t m = static_cast<int16_t>(span.size() == 1 ? 0 : endsOnByte ? span.size() - 1 : span.size() - 2);
    const uint8_t last = span.size() == 1 || endsOnByte ? 0 : span.back();
    FUZZ_CHECK(f == s && c == m && edges.first == span[0] && edges.last == last,
               "b %d first %d count %d: s %d m %d edges %02X %02X, want s %d m %d edges %02X %02X", b,
               first, count, f, c, edges.first, edges.last, s, m, span[0], last);
    for (int i = 1; i <= m; i++)
        FUZZ_CHECK(line[static_cast<size_t>(s + i)] == span[static_cast<size_t>(i)],
                   "middle byte %d is not the line's", i);
}

// PackBitsEncode: the printer's unit choices, and back through the decoder.
void CheckPackBits(FuzzInput &in)
{
    size_t got = 0;
    const uint8_t *src = in.Take(in.size, &got);
    // Runs are what PackBits is for: stretch the input now and then.
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < got; i++) {
        size_t times = (src[i] & 0x0F) == 0x0F && i + 1 < got ? src[++i] : 1;
        bytes.insert(bytes.end(), times, src[i]);
    }
    const int32_t n = static_cast<int32_t>(std::min<size_t>(bytes.size(), 32767));
    std::unique_ptr<uint8_t[]> exactSrc = Exact(bytes.data(), bytes.size(), static_cast<size_t>(n));
    const int32_t room = PackBitsBound(n);
    std::unique_ptr<uint8_t[]> code(new uint8_t[static_cast<size_t>(room)]);
    const int32_t written = PackBitsEncode(code.get(), exactSrc.get(), n);
    FUZZ_CHECK(written >= 0 && written <= room, "%d bytes coded to %d, bound %d", n, written, room);
    const Bytes want = ReferencePackBits(exactSrc.get(), static_cast<size_t>(n));
    FUZZ_CHECK(Bytes(code.get(), code.get() + written) == want, "%d bytes: code differs from the reference", n);

    std::unique_ptr<uint8_t[]> back(new uint8_t[n == 0 ? 1 : static_cast<size_t>(n)]);
    const char *error = nullptr;
    const int32_t decoded = PackBitsDecode(back.get(), n, code.get(), written, &error);
    FUZZ_CHECK(decoded == n && std::memcmp(back.get(), exactSrc.get(), static_cast<size_t>(n)) == 0,
               "%d bytes decoded to %d: %s", n, decoded, error == nullptr ? "other bytes" : error);
}

// PackZeroRun: 2 * ceil(n / 128) bytes that decode to n zeros.
void CheckZeroRun(FuzzInput &in)
{
    const int32_t n = 1 + static_cast<int32_t>(in.U16() % 32767);
    const int32_t room = PackZeroRunBound(n);
    std::unique_ptr<uint8_t[]> code(new uint8_t[static_cast<size_t>(room)]);
    const int32_t written = PackZeroRun(code.get(), n);
    FUZZ_CHECK(written == 2 * ((n + 127) / 128), "zero run of %d coded to %d bytes", n, written);
    std::vector<uint8_t> back(static_cast<size_t>(n), 0xEE);
    const char *error = nullptr;
    FUZZ_CHECK(PackBitsDecode(back.data(), n, code.get(), written, &error) == n
                   && std::all_of(back.begin(), back.end(), [](uint8_t v) { return v == 0; }),
               "zero run of %d does not decode to zeros", n);
}

// A pixel as the packers see it: its value, or blank above the top level.
uint8_t InFormat(uint8_t v, unsigned levels)
{
    const unsigned hi = v >> 4, lo = v & 15;
    return static_cast<uint8_t>((hi < levels ? hi : 0) << 4 | (lo < levels ? lo : 0));
}

// PackFiveLevel and PackSixLevel: a span of n line bytes from byte s, its
// edge bytes standing in for its first and last byte (the line's own bytes
// there still hold the pixels outside the span), packed and unpacked.
void CheckLevels(FuzzInput &in, bool six)
{
    const unsigned levels = six ? 6 : 5;
    const int32_t s = static_cast<int32_t>(in.U16() % 16384);
    const int32_t n = 1 + static_cast<int32_t>(in.U16() % 6000);
    const bool lastEdge = in.Byte() % 2 == 0 && n >= 2;
    const bool wild = in.Byte() % 4 == 0;   // nibbles above the top level too
    const uint8_t edgeFirst = in.Byte(), edgeLast = in.Byte();
    size_t got = 0;
    const uint8_t *pattern = in.Take(64, &got);
    std::unique_ptr<uint8_t[]> span(new uint8_t[static_cast<size_t>(n)]);
    for (int32_t i = 0; i < n; i++) {
        const uint8_t v = got == 0 ? 0 : pattern[static_cast<size_t>(i) % got];
        span[static_cast<size_t>(i)] = wild ? v : static_cast<uint8_t>((v >> 4) % levels << 4 | (v & 15) % levels);
    }
    EdgeBytes edges{edgeFirst == 0 ? uint8_t{0x10} : edgeFirst,
                    lastEdge ? (edgeLast == 0 ? uint8_t{0x01} : edgeLast) : uint8_t{0}};
    // The line as the printer should get it: the edges in place of the ends.
    std::vector<uint8_t> want(span.get(), span.get() + n);
    want.front() = edges.first;
    if (lastEdge)
        want.back() = edges.last;

    const int32_t lead = s % 3;
    const int32_t room = 2 * ((lead + n + 2) / 3);
    std::unique_ptr<uint8_t[]> dst(new uint8_t[static_cast<size_t>(room)]);
    std::memset(dst.get(), 0xA5, static_cast<size_t>(room));
    const int32_t written = six ? PackSixLevel(dst.get(), span.get(), n, &edges, s)
                                : PackFiveLevel(dst.get(), span.get(), n, &edges, s);
    FUZZ_CHECK(written >= 2 && written <= room, "s %d n %d: %d packed bytes, room %d", s, n, written, room);
    for (int32_t i = written; i < room; i++)
        FUZZ_CHECK(dst[static_cast<size_t>(i)] == 0xA5, "s %d n %d: byte %d written but not counted", s, n, i);

    std::vector<uint8_t> back(static_cast<size_t>(3 * ((written + 1) / 2)));
    const char *error = nullptr;
    const int32_t unpacked = six
        ? UnpackSixLevel(back.data(), static_cast<int32_t>(back.size()), dst.get(), written, &error)
        : UnpackFiveLevel(back.data(), static_cast<int32_t>(back.size()), dst.get(), written, &error);
    FUZZ_CHECK(unpacked >= 0, "s %d n %d: unpacking failed: %s", s, n, error == nullptr ? "?" : error);
    // From the start of s's group: zeros in front of s, the span, zeros behind.
    for (int32_t i = 0; i < unpacked; i++) {
        const int32_t k = i - lead;
        const uint8_t v = k < 0 || k >= n ? 0 : InFormat(want[static_cast<size_t>(k)], levels);
        FUZZ_CHECK(back[static_cast<size_t>(i)] == v, "s %d n %d %s-level: line byte %d unpacks to %02X, want %02X",
                   s, n, six ? "six" : "five", i, back[static_cast<size_t>(i)], v);
    }
    // A shortened last group leaves out only pixels without ink.
    for (int32_t k = unpacked - lead; k < n; k++)
        FUZZ_CHECK(InFormat(want[static_cast<size_t>(k)], levels) == 0, "s %d n %d: span byte %d left out", s, n, k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in{data, size};
    switch (in.Byte() % 5) {
    case 0: CheckSpan(in); break;
    case 1: CheckPackBits(in); break;
    case 2: CheckZeroRun(in); break;
    case 3: CheckLevels(in, false); break;
    case 4: CheckLevels(in, true); break;
    }
    return 0;
}
