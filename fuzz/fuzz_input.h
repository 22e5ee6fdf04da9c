// fuzz_input.h -- taking a fuzzer's bytes as values, front to back
//
// An input that runs out yields zeros, so every input is a valid program of
// calls and the fuzzer can shorten inputs freely.
#ifndef INKBAND_FUZZ_INPUT_H
#define INKBAND_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct FuzzInput {
    const uint8_t *data;
    size_t size;

    bool Empty() const { return size == 0; }

    uint8_t Byte()
    {
        if (size == 0)
            return 0;
        size--;
        return *data++;
    }
    uint16_t U16()
    {
        uint16_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }
    uint32_t U32()
    {
        uint32_t low = U16();
        return low | static_cast<uint32_t>(U16()) << 16;
    }
    // A value in [0, n), n > 0.
    uint32_t Below(uint32_t n) { return (n <= 256 ? Byte() : n <= 65536 ? U16() : U32()) % n; }
    // Up to n bytes of the input as they stand; *got receives the count.
    const uint8_t *Take(size_t n, size_t *got)
    {
        *got = n < size ? n : size;
        const uint8_t *p = data;
        data += *got;
        size -= *got;
        return p;
    }
};

// Stops the run with a message; libFuzzer and the replay main both see the abort.
#define FUZZ_CHECK(cond, ...)                                                       \
    do {                                                                            \
        if (!(cond)) {                                                              \
            std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, \
                         #cond);                                                    \
            std::fprintf(stderr, __VA_ARGS__);                                      \
            std::fprintf(stderr, "\n");                                             \
            std::abort();                                                           \
        }                                                                           \
    } while (0)

#endif
