// The PPD against the filter and the module's configurations: every choice
// it offers is a value the filter takes, its defaults are the filter's
// built-in ones, its colour modes ask for rasters the filter reads, and its
// constraints forbid exactly the model and media pairs that have no inks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "job_options.h"
#include "raster_read.h"

namespace {

struct PpdOption {
    std::string keyword;
    std::vector<std::string> choices;
};

// The options of the PPD whose choices the filter reads.
std::vector<PpdOption> FilterOptions(const std::string &ppd)
{
    std::vector<PpdOption> options;
    std::regex open("\\*OpenUI \\*((Inkband[A-Za-z]+)|MediaType|cupsPrintQuality)/");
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
                                               "InkbandRasterMode", "InkbandDither",
                                               "cupsPrintQuality"}));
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

// The media type code of a PPD choice: Plain, or MediaType and the code.
int MediaCodeOfChoice(const std::string &choice)
{
    return choice == "Plain" ? 0 : std::stoi(choice.substr(std::string("MediaType").size()));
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
    std::regex constraint("\\*UIConstraints: \\*InkbandModel ([0-9]+) \\*MediaType MediaType([0-9]+)");
    for (std::sregex_iterator it(ppd.begin(), ppd.end(), constraint), end; it != end; ++it)
        forbidden.insert({std::stoi((*it)[1]), std::stoi((*it)[2])});
    // Each constraint is also written the other way round, for the dialogs
    // that check the option changed last.
    std::regex reverse("\\*UIConstraints: \\*MediaType MediaType([0-9]+) \\*InkbandModel ([0-9]+)");
    std::set<std::pair<int, int>> reversed;
    for (std::sregex_iterator it(ppd.begin(), ppd.end(), reverse), end; it != end; ++it)
        reversed.insert({std::stoi((*it)[2]), std::stoi((*it)[1])});
    EXPECT_EQ(forbidden, reversed);
    EXPECT_FALSE(forbidden.empty());

    for (const std::string &model : choices["InkbandModel"])
        for (const std::string &choice : choices["MediaType"]) {
            int media = MediaCodeOfChoice(choice);
            bool planes = false;
            for (bool planeSet : {false, true})
                for (const std::string &quality : choices["InkbandQuality"])
                    planes = planes || (quality != "Auto"
                                        && PlanesOf(Selection{.model = std::stoi(model),
                                                              .media = media,
                                                              .quality = std::stoi(quality),
                                                              .planeSet = planeSet}).count > 0);
            EXPECT_EQ(forbidden.count({std::stoi(model), media}) == 0, planes)
                << "model " << model << ", media " << media;
        }
}

// Print quality and quality code together: the job's own choice beats the
// queue's, and of two choices of one rank the code wins; Auto leaves it to
// the print quality, whose code is the nearest the selection has.
TEST(Ppd, QualityCodeFromPrintQualityAndCode)
{
    struct Row {
        const char *options;
        std::vector<std::pair<const char *, const char *>> defaults;  // PPD lines replaced
        int quality;
    };
    const Row rows[] = {
        {"", {}, 0},
        {"cupsPrintQuality=Draft", {}, 15},
        {"cupsPrintQuality=High", {}, 10},
        {"cupsPrintQuality=High InkbandQuality=5", {}, 5},
        {"InkbandQuality=Auto cupsPrintQuality=Draft", {}, 15},
        // The queue's code gives way to the job's print quality ...
        {"cupsPrintQuality=Draft", {{"*DefaultInkbandQuality: Auto", "*DefaultInkbandQuality: 10"}}, 15},
        // ... and beats the queue's print quality.
        {"", {{"*DefaultInkbandQuality: Auto", "*DefaultInkbandQuality: 5"},
              {"*DefaultcupsPrintQuality: Normal", "*DefaultcupsPrintQuality: Draft"}}, 5},
        {"", {{"*DefaultcupsPrintQuality: Normal", "*DefaultcupsPrintQuality: High"}}, 10},
        // Media 28 on model 237 has no draft code: the nearest to 15 is 10.
        {"InkbandModel=237 MediaType=MediaType28 cupsPrintQuality=Draft", {}, 10},
        // Media 18 on model 237 has code 10 only.
        {"InkbandModel=237 MediaType=18 cupsPrintQuality=Normal", {}, 10},
        {"MediaType=MediaType29 InkbandModel=237 cupsPrintQuality=Draft InkbandPlaneSet=True", {}, 15},
    };
    std::string ppd = ReadText(INKBAND_PPD);
    for (const Row &row : rows) {
        std::string text = ppd;
        for (const auto &[from, to] : row.defaults) {
            size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << "the PPD has no line " << from;
            text.replace(at, std::strlen(from), to);
        }
        std::string path = ScratchDir("ppd-quality") + "/edited.ppd";
        WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
        cups_option_t *list = nullptr;
        int count = cupsParseOptions(row.options, 0, &list);
        FilterSettings settings;
        std::string error;
        EXPECT_TRUE(SettingsOfOptions(count, list, ReadPpdDefaults(path.c_str()), &settings, &error))
            << error;
        cupsFreeOptions(count, list);
        EXPECT_EQ(settings.selection.quality, row.quality) << row.options << " " << settings.qualityFrom;
    }
}

// Every print quality of every model and media choice gives the code the
// driver core names for it, one that has planes wherever the media has any.
TEST(Ppd, PrintQualitiesGiveTheNearestCodeThatPrints)
{
    std::map<std::string, std::vector<std::string>> choices;
    for (const PpdOption &option : FilterOptions(ReadText(INKBAND_PPD)))
        choices[option.keyword] = option.choices;
    ASSERT_EQ(choices["cupsPrintQuality"], (std::vector<std::string>{"Draft", "Normal", "High"}));
    const PrintQuality qualities[3] = {PrintQuality::kDraft, PrintQuality::kNormal, PrintQuality::kHigh};
    for (const std::string &model : choices["InkbandModel"])
        for (const std::string &media : choices["MediaType"])
            for (int q = 0; q < 3; q++) {
                FilterSettings settings;
                std::string error;
                ASSERT_TRUE(SettingsOf("InkbandModel=" + model + " MediaType=" + media
                                       + " cupsPrintQuality=" + choices["cupsPrintQuality"][size_t(q)],
                                       &settings, &error)) << error;
                int code = QualityCodeFor(std::stoi(model), MediaCodeOfChoice(media), false, qualities[q]);
                EXPECT_EQ(settings.selection.quality, code < 0 ? 0 : code) << model << " " << media;
                if (code >= 0) {
                    EXPECT_GT(PlanesOf(settings.selection).count, 0) << model << " " << media << " " << q;
                }
            }
}

// The PPD's lines from "*Default<keyword>:" up to its CloseUI, or its
// UIConstraints lines when keyword is "UIConstraints".
std::string PpdBlock(const std::string &ppd, const std::string &keyword)
{
    std::string block, line;
    std::istringstream in(ppd);
    bool inside = false;
    while (std::getline(in, line)) {
        if (keyword == "UIConstraints") {
            if (line.rfind("*UIConstraints:", 0) == 0)
                block += line + "\n";
            continue;
        }
        inside = (inside || line.rfind("*Default" + keyword + ":", 0) == 0)
              && line != "*CloseUI: *" + keyword;
        if (inside)
            block += line + "\n";
    }
    return block;
}

// "*Keyword choice/label: """.
std::string ChoiceLine(const std::string &keyword, const std::string &choice, const std::string &label)
{
    return "*" + keyword + " " + choice + "/" + label + ": \"\"\n";
}

// The PPD is checked in; its selection choices must be what the driver
// core's selection table gives: the models, the media types that some model
// prints on (by code), the quality codes, the print qualities, and the
// constraints on media a model has no inks for.
TEST(Ppd, SelectionChoicesAreTheSelectionTables)
{
    std::string ppd = ReadText(INKBAND_PPD);

    std::string models = "*DefaultInkbandModel: " + std::to_string(kDefaultModel) + "\n";
    for (const ModelRow &row : kModelTable)
        models += ChoiceLine("InkbandModel", std::to_string(row.code), row.ppdLabel);
    EXPECT_EQ(PpdBlock(ppd, "InkbandModel"), models);

    std::vector<MediaRow> offered;
    for (const MediaRow &row : kMediaTable) {
        bool printed = false;
        for (const ModelRow &model : kModelTable)
            printed = printed || MediaHasPlanes(model.code, row.code);
        if (printed)
            offered.push_back(row);
    }
    std::sort(offered.begin(), offered.end(),
              [](const MediaRow &a, const MediaRow &b) { return a.code < b.code; });
    std::string media = std::string("*DefaultMediaType: ") + kMediaTable[0].ppdChoice + "\n";
    for (const MediaRow &row : offered)
        media += ChoiceLine("MediaType", row.ppdChoice, row.label);
    EXPECT_EQ(PpdBlock(ppd, "MediaType"), media);

    std::string codes = std::string("*DefaultInkbandQuality: ") + kQualityAutoPpdChoice + "\n"
                      + ChoiceLine("InkbandQuality", kQualityAutoPpdChoice, kQualityAutoPpdLabel);
    for (const QualityRow &row : kQualityTable)
        codes += ChoiceLine("InkbandQuality", row.ppdChoice, row.label);
    EXPECT_EQ(PpdBlock(ppd, "InkbandQuality"), codes);

    std::string print = std::string("*DefaultcupsPrintQuality: ")
                      + PrintQualityRowOf(kDefaultPrintQuality).ppdChoice + "\n";
    for (const PrintQualityRow &row : kPrintQualityTable)
        print += ChoiceLine("cupsPrintQuality", row.ppdChoice, row.ppdChoice);
    EXPECT_EQ(PpdBlock(ppd, "cupsPrintQuality"), print);

    std::string constraints;
    for (const ModelRow &model : kModelTable)
        for (const MediaRow &row : offered)
            if (!MediaHasPlanes(model.code, row.code)) {
                std::string m = "*InkbandModel " + std::to_string(model.code);
                std::string t = std::string("*MediaType ") + row.ppdChoice;
                constraints += "*UIConstraints: " + m + " " + t + "\n";
                constraints += "*UIConstraints: " + t + " " + m + "\n";
            }
    EXPECT_EQ(PpdBlock(ppd, "UIConstraints"), constraints);
}

} // namespace
