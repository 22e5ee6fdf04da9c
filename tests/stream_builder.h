// stream_builder.h -- printer command streams composed by hand, for tests
//
// Each call appends one command in the layout the printer reads (ESC ( letter,
// 16-bit little-endian length, data), so a test can spell out a page command
// by command and also write the malformed forms the module never sends.
#ifndef INKBAND_TESTS_STREAM_BUILDER_H
#define INKBAND_TESTS_STREAM_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StreamBuilder {
    std::vector<uint8_t> bytes;

    // Appends bytes exactly as given, for headers and fragments no command
    // writer would produce.
    StreamBuilder &Raw(const std::vector<uint8_t> &raw) {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }

    // Appends a command whose length field matches its data.
    StreamBuilder &Command(char letter, const std::vector<uint8_t> &data) {
        size_t n = data.size();
        Raw({0x1B, 0x28, static_cast<uint8_t>(letter), static_cast<uint8_t>(n & 0xFF),
             static_cast<uint8_t>(n >> 8)});
        return Raw(data);
    }

    // ESC ( I, ESC ( J and, for a mode of 0 or more, ESC ( r.
    StreamBuilder &Preamble(int bandHeight, int rasterMode = -1) {
        Command('I', {0x01});
        Command('J', {static_cast<uint8_t>(bandHeight)});
        if (rasterMode >= 0)
            Command('r', {0x62, static_cast<uint8_t>(rasterMode)});
        return *this;
    }

    StreamBuilder &PlaneList(const std::string &letters) {
        return Command('L', std::vector<uint8_t>(letters.begin(), letters.end()));
    }

    // ESC ( e, its count high byte first.
    StreamBuilder &Skip(int bands) {
        return Command('e', {static_cast<uint8_t>(bands >> 8), static_cast<uint8_t>(bands & 0xFF)});
    }

    // ESC ( F of one plane: slot k holds slots[k] (a PackBits code), the
    // slots up to bandHeight that are not given are empty, and a band
    // without any coded byte is sent with length 0.
    StreamBuilder &BandData(int bandHeight, const std::vector<std::vector<uint8_t>> &slots) {
        std::vector<uint8_t> payload;
        bool any = false;
        for (int k = 0; k < bandHeight; k++) {
            if (k < static_cast<int>(slots.size())) {
                payload.insert(payload.end(), slots[k].begin(), slots[k].end());
                any = any || !slots[k].empty();
            }
            payload.push_back(0x80);
        }
        return Command('F', any ? payload : std::vector<uint8_t>{});
    }
};

#endif
