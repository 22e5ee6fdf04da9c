// cli_commands.h -- the tool's three commands and what they share
#ifndef INKBAND_CLI_COMMANDS_H
#define INKBAND_CLI_COMMANDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "halftone.h"
#include "paper.h"
#include "selection.h"
#include "testpage.h"

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct PrintOptions {
    Selection selection;
    DitherMethod dither = DitherMethod::kErrorDiffusion;
    bool monochrome = false;                // --color-mode monochrome: K alone
    Paper paper;                            // Letter unless given
    Placement placement;                    // of images on the paper
    PageRanges pages;                       // of each file; empty: all
    std::vector<std::string> images;        // files; none: the test page
    std::string output;
    std::string dumpPlanes;                 // directory for the halftoned planes
    bool verbose = false;
    bool quiet = false;
};

struct DecodeOptions {
    Selection selection;
    bool selectionGiven = false;            // any selection option on the command line
    std::string input;
    std::string output;                     // preview PNG
    std::string planesDir;                  // decoded planes as PNG
    int width = 0;                          // page size to rebuild; 0: what the stream covers
    int height = 0;
    bool json = false;
    bool verbose = false;
    bool quiet = false;
};

int RunPrint(const PrintOptions &options);
int RunDecode(const DecodeOptions &options);
int RunInfo(const DecodeOptions &options);

// Prints "inkband: message" on standard error and returns kExitFailure.
int Fail(const std::string &message);

// 1234567 -> "1.23 MB"
std::string FormatBytes(uint64_t bytes);

// The file name of a decoded plane: DIR/page1-plane0-C.png
std::string PlaneFileName(const std::string &dir, int page, int plane, char letter);

#endif
