// pappl_workarounds.cpp -- answers to PAPPL 1.3.1's faults, one section each
#include "pappl_workarounds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "paper.h"

// ---- page-ranges in the submit sub-command ----------------------------------

namespace {

// The value of a page-ranges option inside one -o argument ("a=b
// page-ranges=2 c=d"), where it starts and ends; false when there is none.
bool FindPageRanges(const std::string &options, size_t *start, size_t *end)
{
    constexpr const char *kName = "page-ranges=";
    size_t at = 0;
    while ((at = options.find(kName, at)) != std::string::npos) {
        if (at == 0 || options[at - 1] == ' ') {
            *start = at + std::strlen(kName);
            *end = options.find(' ', *start);
            if (*end == std::string::npos)
                *end = options.size();
            return true;
        }
        at++;
    }
    return false;
}

} // namespace

bool AppCheckSubmitPageRanges(int argc, char **argv)
{
    // Only the submit sub-command sends page-ranges: its options follow -o.
    bool submit = false;
    for (int i = 1; i < argc && !submit; i++)
        submit = std::strcmp(argv[i], "submit") == 0;
    if (!submit)
        return true;
    // The rewritten arguments live as long as the program.
    static std::string rewritten[8];
    int used = 0;
    for (int i = 1; i + 1 < argc; i++) {
        if (std::strcmp(argv[i], "-o") != 0)
            continue;
        std::string options = argv[++i];
        size_t start = 0, end = 0;
        if (!FindPageRanges(options, &start, &end))
            continue;
        std::string value = options.substr(start, end - start);
        PageRanges pages;
        std::string error;
        if (!ParsePageRanges(value, &pages, &error) || pages.ranges.size() != 1) {
            std::fprintf(stderr,
                         "%s: page-ranges takes one page or one range here (2, 2-5, 2-), not "
                         "'%s': the printer application's server takes a single range\n",
                         argv[0], value.c_str());
            return false;
        }
        // A single page is a range that ends where it starts.
        const auto &[first, last] = pages.ranges[0];
        if (last == first && value.find('-') == std::string::npos && used < 8) {
            rewritten[used] = options.substr(0, start) + value + "-" + value + options.substr(end);
            argv[i] = rewritten[used++].data();
        }
    }
    return true;
}
