// job_options.h -- the job's selection from its CUPS options
//
// Every field of the selection has one option keyword, the same in the PPD
// and on the lp command line (lp -o MediaType=28).  The quality code may
// also come from the print quality (cupsPrintQuality, which the scheduler
// sets from IPP print-quality): draft, normal and high take the code that
// QualityCodeFor gives for the job's model, media and plane set.  A value comes from the
// job's options first, then from the PPD's default for the keyword, which
// is where an administrator's choice for the queue lands, then from the
// built-in default: model 238 on plain paper at quality 0, a selection that
// has planes.
#ifndef INKBAND_JOB_OPTIONS_H
#define INKBAND_JOB_OPTIONS_H

#include <cups/cups.h>

#include <map>
#include <string>

#include "halftone.h"
#include "selection.h"

// Keyword (as the PPD spells it) and choice of every *DefaultKeyword line.
using PpdDefaults = std::map<std::string, std::string>;

// The defaults of the PPD at path; empty when the file cannot be read.
PpdDefaults ReadPpdDefaults(const char *path);

struct FilterSettings {
    Selection selection;
    DitherMethod dither = DitherMethod::kErrorDiffusion;
    std::string qualityFrom;    // what chose the quality code, for the log
};

// The job's settings from its options (as cupsParseOptions gives them) and
// the PPD's defaults.  False with *error naming the option, its value and
// the values it takes.
bool SettingsOfOptions(int optionCount, cups_option_t *options, const PpdDefaults &defaults,
                       FilterSettings *settings, std::string *error);

// "InkbandModel=238 MediaType=0 ...": the settings as options, for the log.
std::string DescribeSettings(const FilterSettings &settings);

#endif
