// The PPD against the filter and the module's configurations: every choice
// it offers is a value the filter takes, its defaults are the filter's
// built-in ones, its colour modes ask for rasters the filter reads, and its
// constraints forbid exactly the model and media pairs that have no inks.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "job_options.h"
#include "raster_input.h"

namespace {

struct PpdOption {
    std::string keyword;
    std::vector<std::string> choices;
};

// The options of the PPD whose choices the filter reads.
std::vector<PpdOption> FilterOptions(const std::string &ppd)
{
    std::vector<PpdOption> options;
    std::regex open("\\*OpenUI \\*((Inkband[A-Za-z]+)|MediaType)/");
    for (std::sregex_iterator it(ppd.begin(), ppd.end(), open), end; it != end; ++it) {
        PpdOption option{(*it)[1], {}};
        std::regex choice("\\n\\*" + option.keyword + " ([^/: ]+)[/:]");
        for (std::sregex_iterator c(ppd.begin(), ppd.end(), choice); c != end; ++c)
            option.choices.push_back((*c)[1]);
        options.push_back(option);
    }
    return options;
}

// The settings the filter makes of "keyword=choice" and the PPD's defaults.
bool SettingsOf(const std::string &options, FilterSettings *settings, std::string *error)
{
    cups_option_t *list = nullptr;
    int count = cupsParseOptions(options.c_str(), 0, &list);
    bool ok = SettingsOfOptions(count, list, ReadPpdDefaults(INKBAND_PPD), settings, error);
    cupsFreeOptions(count, list);
    return ok;
}

TEST(Ppd, EveryChoiceIsTakenAndEveryFieldHasAnOption)
{
    std::vector<PpdOption> options = FilterOptions(ReadText(INKBAND_PPD));
    std::set<std::string> keywords;
    for (const PpdOption &option : options) {
        keywords.insert(option.keyword);
        EXPECT_GE(option.choices.size(), 2u) << option.keyword;
        for (const std::string &choice : option.choices) {
            FilterSettings settings;
            std::string error;
            EXPECT_TRUE(SettingsOf(option.keyword + "=" + choice, &settings, &error)) << error;
        }
    }
    EXPECT_EQ(keywords, (std::set<std::string>{"InkbandModel", "MediaType", "InkbandQuality",
                                               "InkbandPlaneSet", "InkbandFourPlane",
                                               "InkbandBands", "InkbandSequence",
                                               "InkbandRasterMode", "InkbandDither"}));
}

TEST(Ppd, DefaultsAreTheFiltersOwnAndHavePlanes)
{
    FilterSettings fromPpd;
    std::string error;
    ASSERT_TRUE(SettingsOf("", &fromPpd, &error)) << error;
    EXPECT_EQ(DescribeSettings(fromPpd), DescribeSettings(FilterSettings()));
    EXPECT_GT(PlanesOf(fromPpd.selection).count, 0);
}

TEST(Ppd, ColourModesAskForRastersTheFilterReads)
{
    std::string ppd = ReadText(INKBAND_PPD);
    std::regex model("\\*ColorModel ([A-Za-z]+)/[^:]*: \"<</cupsColorSpace ([0-9]+)"
                     "/cupsColorOrder ([0-9]+)/cupsBitsPerColor ([0-9]+)>>setpagedevice\"");
    int modes = 0;
    for (std::sregex_iterator it(ppd.begin(), ppd.end(), model), end; it != end; ++it, ++modes) {
        cups_page_header2_t header = HeaderOf(cups_cspace_t(std::stoi((*it)[2])),
                                              unsigned(std::stoi((*it)[4])),
                                              cups_order_t(std::stoi((*it)[3])), 5100, 6600);
        RasterLayout layout;
        std::string error;
        EXPECT_TRUE(RasterLayoutOf(header, &layout, &error)) << (*it)[1] << ": " << error;
    }
    EXPECT_EQ(modes, 2);
}

// A model and a media type go together when some plane set and quality
// choice gives them planes; the PPD must forbid exactly the other pairs.
TEST(Ppd, ConstraintsForbidExactlyTheModelAndMediaPairsWithoutPlanes)
{
    std::string ppd = ReadText(INKBAND_PPD);
    std::map<std::string, std::vector<std::string>> choices;
    for (const PpdOption &option : FilterOptions(ppd))
        choices[option.keyword] = option.choices;
    std::set<std::pair<int, int>> forbidden;
    std::regex constraint("\\*UIConstraints: \\*InkbandModel ([0-9]+) \\*MediaType (-?[0-9]+)");
    for (std::sregex_iterator it(ppd.begin(), ppd.end(), constraint), end; it != end; ++it)
        forbidden.insert({std::stoi((*it)[1]), std::stoi((*it)[2])});
    // Each constraint is also written the other way round, for the dialogs
    // that check the option changed last.
    std::regex reverse("\\*UIConstraints: \\*MediaType (-?[0-9]+) \\*InkbandModel ([0-9]+)");
    std::set<std::pair<int, int>> reversed;
    for (std::sregex_iterator it(ppd.begin(), ppd.end(), reverse), end; it != end; ++it)
        reversed.insert({std::stoi((*it)[2]), std::stoi((*it)[1])});
    EXPECT_EQ(forbidden, reversed);

    for (const std::string &model : choices["InkbandModel"])
        for (const std::string &media : choices["MediaType"]) {
            bool planes = false;
            for (bool planeSet : {false, true})
                for (const std::string &quality : choices["InkbandQuality"])
                    planes = planes || PlanesOf(Selection{.model = std::stoi(model),
                                                          .media = std::stoi(media),
                                                          .quality = std::stoi(quality),
                                                          .planeSet = planeSet}).count > 0;
            EXPECT_EQ(forbidden.count({std::stoi(model), std::stoi(media)}) == 0, planes)
                << "model " << model << ", media " << media;
        }
}

} // namespace
