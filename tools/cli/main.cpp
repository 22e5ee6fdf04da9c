// main.cpp -- inkband: print images through the output module, read streams back
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cancel.h"
#include "cli_commands.h"
#include "inkband/output.h"
#include "page_limits.h"

namespace {

// A printf format: the models of the selection table fill the %s and %d.
const char kUsage[] =
    "Usage: inkband print [OPTIONS] [FILE ...] -o OUT\n"
    "       inkband decode [OPTIONS] IN [-o PREVIEW.png] [--planes DIR]\n"
    "       inkband info [--json] IN\n"
    "       inkband --list-configs | --help | --version\n"
    "\n"
    "A small driver core around the inkband output module, and the printer's side.\n"
    "\n"
    "print: each FILE (PNG, PNM, JPEG, TIFF, PDF or PostScript; - for standard\n"
    "input, images only) gives its pages; with none, the built-in test page.\n"
    "Images are fitted to the printable area (a quarter inch in from every edge),\n"
    "turned when that fits better; PDF and PostScript are rendered by Ghostscript.\n"
    "OUT receives the printer stream (- for standard output when not a terminal);\n"
    "a file is replaced only when the job is complete, a failed job leaves it as it was.\n"
    "  -o, --output FILE          the printer stream\n"
    "  --paper letter|legal|a4|a5|4x6|WxH{in,mm}   the paper (letter)\n"
    "  --fill                     cover the printable area, cropping the image\n"
    "  --scale PERCENT            the fitted size times PERCENT / 100\n"
    "  --dpi N|file               natural size: N pixels per inch, or the file's own\n"
    "  --pages LIST               pages of each file, as 1-3,7 or 5-\n"
    "  --dither diffusion|ordered error diffusion (default) or an 8x8 Bayer screen\n"
    "  --color-mode color|monochrome  every ink (default), or black ink alone\n"
    "  --dump-planes DIR          keep the halftoned planes: DIR/pageP-planeI-L.png\n"
    "  -v, --verbose              a line per page\n"
    "  -q, --quiet                no progress bar and no summary\n"
    "\n"
    "Selection, for print and decode, as the settings record carries it:\n"
    "  --model %-18s printer model (%d)\n"
    "  --media CODE               media type code (0, plain paper)\n"
    "  --quality CODE             quality code (0)\n"
    "  --plane-set                plane set 1\n"
    "  --four-plane               four six-level planes (plain media, quality 0)\n"
    "  --bands 8|16               band height; 8 sets the band key to 300 (16)\n"
    "  --alternate                the alternate call sequence, with 8-line bands\n"
    "  --raster-mode N            raster mode selector of every page (10: none)\n"
    "  --list-configs             every selection that has a configuration\n"
    "The default, model %d on plain paper at quality 0, prints six planes\n"
    "(CMYK and light cyan and magenta), which suits photos.\n"
    "\n"
    "decode: rebuilds the pages of the stream IN (- for standard input).\n"
    "  -o, --output FILE          preview PNG of the inks on white paper; a stream\n"
    "                             of several pages gives FILE-1.png, FILE-2.png, ...\n"
    "  --planes DIR               the decoded levels: DIR/pageP-planeI-L.png\n"
    "  --width N, --height N      page size in pixels (default: what the stream covers;\n"
    "                             a page is at most 32000 x 472440, 20 m at 600 dpi)\n"
    "  -v, --verbose              a line per page\n"
    "\n"
    "info: lists IN per page and band: preamble, plane list, skips, bytes per plane.\n"
    "  --json                     the same as JSON\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.  SIGTERM, SIGINT or SIGHUP\n"
    "stops print and decode within a row: what they wrote is removed, any file\n"
    "given as output is left as it was, and the tool ends by that signal\n"
    "(128 + its number in a shell).\n";

// Writes to stderr, so a stream sent to standard output stays unmixed, and returns the usage
// status, so a parser can reject the command line with a single "return Usage(...)".
int Usage(const std::string &message)
{
    std::fprintf(stderr, "inkband: %s (inkband --help tells more)\n", message.c_str());
    return kExitUsage;
}

// Walks the arguments: options with a value take it from "--opt=VALUE" or
// from the next argument.
struct Args {
    std::vector<std::string> list;
    // Index into list of the first argument not yet consumed. Take and Value both advance it. Take
    // reads list[next] without a bounds check, so Done has to be tested before each call.
    size_t next = 0;
    std::string name;       // option being read, without "=VALUE"
    std::string inlineValue;
    bool hasInline = false;
    bool optionsEnded = false;

    bool Done() const { return next >= list.size(); }

    // The next argument; true when it is an option.
    bool Take(std::string *arg)
    {
        *arg = list[next++];
        // Cleared at the start of each argument, so that Value cannot hand the inline text of one
        // option to a later one.
        hasInline = false;
        // The length test makes a lone "-" an operand, which is how standard input is named. Once
        // "--" has been seen, even "--fill" comes back as an operand.
        if (optionsEnded || arg->size() < 2 || (*arg)[0] != '-')
            return false;
        if (*arg == "--") {
            // Everything after it is an operand, even when it starts with '-'.
            optionsEnded = true;
            // Reported as an option with *arg still "--", so the parsers have to skip it
            // themselves; returning false would make them store it as a file name.
            return true;
        }
        size_t eq = arg->find('=');
        // Only long options are split, and at the first '=', so "--output=a=b" gives "--output"
        // with the value "a=b", while "-o=x" stays whole. "--output=" counts as having a value, an
        // empty one.
        if (arg->compare(0, 2, "--") == 0 && eq != std::string::npos) {
            inlineValue = arg->substr(eq + 1);
            hasInline = true;
            arg->resize(eq);
        }
        name = *arg;
        return true;
    }

    // Gives the inline value if there is one, otherwise consumes the next argument whatever it
    // looks like. That lets "-o -" name standard output and "--media -5" pass a negative number.
    // It returns false only when the list is exhausted.
    bool Value(std::string *value)
    {
        if (hasInline) {
            *value = inlineValue;
            hasInline = false;
            return true;
        }
        if (Done())
            return false;
        *value = list[next++];
        return true;
    }
};

// How far an option got: kTaken means it was handled along with its value, kUnknown that nothing
// was consumed and the caller may try its own options, kBad that *error holds the text for Usage.
enum class Parsed { kTaken, kUnknown, kBad };

// The selection options shared by print and decode.
Parsed ParseSelectionOption(const std::string &opt, Args *args, Selection *s, std::string *error)
{
    std::string value;
    // Shared by the numeric options: takes the value, checks it against lo and hi and stores it
    // through out. A missing value and an unacceptable one both give kBad, with different
    // messages.
    auto number = [&](long lo, long hi, int *out) {
        if (!args->Value(&value)) {
            *error = opt + " needs a value";
            return Parsed::kBad;
        }
        if (!ParseNumber(value, lo, hi, out)) {
            *error = opt + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi)
                   + ", not '" + value + "'";
            return Parsed::kBad;
        }
        return Parsed::kTaken;
    };
    if (opt == "--model") {
        Parsed p = number(0, 65535, &s->model);
        // The range check bounds the number only; the model table decides whether it is a known
        // model. By now s->model already holds the rejected number, which the message quotes.
        if (p == Parsed::kTaken && ModelRowOf(s->model) == nullptr) {
            *error = "--model takes " + ModelChoices(" or ") + ", not " + std::to_string(s->model);
            return Parsed::kBad;
        }
        return p;
    }
    // Media and quality take the signed 16-bit range, so negative codes are accepted, unlike the
    // model and raster mode with their 0 to 65535.
    if (opt == "--media")
        return number(-32768, 32767, &s->media);
    if (opt == "--quality")
        return number(-32768, 32767, &s->quality);
    if (opt == "--raster-mode")
        return number(0, 65535, &s->rasterMode);
    if (opt == "--bands") {
        Parsed p = number(8, 16, &s->bands);
        // The range 8 to 16 still lets the values between through: "--bands 12" is stored by
        // number() and then refused here.
        if (p == Parsed::kTaken && s->bands != 8 && s->bands != 16) {
            *error = "--bands takes 8 or 16";
            return Parsed::kBad;
        }
        return p;
    }
    if (opt == "--plane-set") {
        s->planeSet = true;
        return Parsed::kTaken;
    }
    if (opt == "--four-plane") {
        s->fourPlane = true;
        return Parsed::kTaken;
    }
    if (opt == "--alternate") {
        s->alternate = true;
        return Parsed::kTaken;
    }
    // Not an error yet: args has not moved and an inline value is still pending, so the caller can
    // match opt against its own options and read the value normally.
    return Parsed::kUnknown;
}

// True means failure, with *error filled in, so that callers can write "if (...) return
// Usage(error)". Note that this is the opposite sense to Args::Value and TakeWord.
bool WantsValueButHasNone(Args *args, const std::string &opt, std::string *value, std::string *error)
{
    if (args->Value(value))
        return false;
    *error = opt + " needs a value";
    return true;
}

// The value of opt, one of two words; false with *error.
bool TakeWord(Args *args, const std::string &opt, const char *first, const char *second,
              std::string *value, std::string *error)
{
    if (WantsValueButHasNone(args, opt, value, error))
        return false;
    if (*value == first || *value == second)
        return true;
    *error = opt + " takes " + first + " or " + second + ", not '" + *value + "'";
    return false;
}

// Options and files may be mixed in any order, and a repeated option overwrites the earlier
// setting. RunPrint is called only after the whole command line has been accepted, so a mistake in
// the last argument still stops the job before it starts.
int ParsePrint(Args *args)
{
    PrintOptions o;
    // Standard input can be read through just once, so a second "-" among the files is refused. A
    // "-" after "--" counts as well, since Take returns it as an operand too.
    bool stdinUsed = false;
    std::string arg, value, error;
    while (!args->Done()) {
        if (!args->Take(&arg)) {
            if (arg == "-") {
                if (stdinUsed)
                    return Usage("standard input can be read as one page only");
                stdinUsed = true;
            }
            o.images.push_back(arg);
            continue;
        }
        if (arg == "--")
            continue;
        Parsed p = ParseSelectionOption(arg, args, &o.selection, &error);
        if (p == Parsed::kBad)
            return Usage(error);
        if (p == Parsed::kTaken)
            continue;
        if (arg == "-o" || arg == "--output") {
            if (WantsValueButHasNone(args, arg, &o.output, &error))
                return Usage(error);
        } else if (arg == "--paper" || arg == "--page") {
            if (WantsValueButHasNone(args, arg, &value, &error))
                return Usage(error);
            if (!ParsePaper(value, &o.paper, &error))
                return Usage(error);
        } else if (arg == "--fill") {
            // --fill, --scale and --dpi all write the one placement mode, so the last of them
            // wins: "--fill --scale 50" ends as kScale with 50 percent.
            o.placement.mode = FitMode::kFill;
        } else if (arg == "--scale") {
            int percent = 0;
            if (WantsValueButHasNone(args, arg, &value, &error))
                return Usage(error);
            if (!ParseNumber(value, 1, 1000, &percent))
                return Usage("--scale takes a percentage from 1 to 1000, not '" + value + "'");
            o.placement.mode = FitMode::kScale;
            o.placement.percent = percent;
        } else if (arg == "--dpi") {
            // Stays 0 when the value is "file", because the test below then skips ParseNumber. No
            // number can produce 0, as the range starts at 1, so 0 is free to mean the file's own
            // resolution.
            int dpi = 0;
            if (WantsValueButHasNone(args, arg, &value, &error))
                return Usage(error);
            if (value != "file" && !ParseNumber(value, 1, 100000, &dpi))
                return Usage("--dpi takes pixels per inch (1 to 100000) or 'file', not '" + value
                             + "'");
            o.placement.mode = FitMode::kNatural;
            o.placement.dpi = dpi;
        } else if (arg == "--pages") {
            if (WantsValueButHasNone(args, arg, &value, &error))
                return Usage(error);
            if (!ParsePageRanges(value, &o.pages, &error))
                return Usage(error);
        } else if (arg == "--dither") {
            if (!TakeWord(args, arg, "diffusion", "ordered", &value, &error))
                return Usage(error);
            // TakeWord has let just two words through, so one comparison is enough; a third method
            // would need changes in both places.
            o.dither = value == "ordered" ? DitherMethod::kOrdered : DitherMethod::kErrorDiffusion;
        } else if (arg == "--color-mode") {
            if (!TakeWord(args, arg, "color", "monochrome", &value, &error))
                return Usage(error);
            o.monochrome = value == "monochrome";
        } else if (arg == "--dump-planes") {
            if (WantsValueButHasNone(args, arg, &o.dumpPlanes, &error))
                return Usage(error);
        } else if (arg == "-v" || arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
        } else {
            // Take has already cut off any "=VALUE", so "--foo=1" is reported as "--foo".
            return Usage("print: unknown option " + arg);
        }
    }
    // Tested after the loop because -o may come last. An empty value, as in "--output=", is caught
    // here as well. An empty list of images is no error: it selects the built-in test page.
    if (o.output.empty())
        return Usage("print needs -o OUT (- for standard output)");
    return RunPrint(o);
}

// Serves both decode and info. With info set, the branches guarded by !info are passed over, so an
// option such as --model falls through to the unknown option message under the name "info".
int ParseDecode(Args *args, bool info)
{
    DecodeOptions o;
    std::vector<std::string> inputs;
    std::string arg, value, error;
    const char *command = info ? "info" : "decode";
    while (!args->Done()) {
        if (!args->Take(&arg)) {
            inputs.push_back(arg);
            continue;
        }
        if (arg == "--")
            continue;
        if (!info) {
            Parsed p = ParseSelectionOption(arg, args, &o.selection, &error);
            if (p == Parsed::kBad)
                return Usage(error);
            if (p == Parsed::kTaken) {
                // Recorded separately because the selection itself cannot show it: an option may
                // restate a default value and leave o.selection unchanged.
                o.selectionGiven = true;
                continue;
            }
        }
        if (!info && (arg == "-o" || arg == "--output")) {
            if (WantsValueButHasNone(args, arg, &o.output, &error))
                return Usage(error);
        } else if (!info && arg == "--planes") {
            if (WantsValueButHasNone(args, arg, &o.planesDir, &error))
                return Usage(error);
        } else if (!info && (arg == "--width" || arg == "--height")) {
            if (WantsValueButHasNone(args, arg, &value, &error))
                return Usage(error);
            // One branch handles both dimensions. The target and the limit are picked by the same
            // test on arg and must stay in step, or a height would be checked against the width's
            // limit.
            int *target = arg == "--width" ? &o.width : &o.height;
            // The page a printer of these models takes at most.
            int most = arg == "--width" ? kMaxPageWidth : kMaxPageLines;
            if (!ParseNumber(value, 1, most, target))
                return Usage(arg + " takes a number of pixels from 1 to " + std::to_string(most)
                             + ", not '" + value + "'");
        } else if (info && arg == "--json") {
            o.json = true;
        } else if (!info && (arg == "-v" || arg == "--verbose")) {
            o.verbose = true;
        } else {
            return Usage(std::string(command) + ": unknown option " + arg);
        }
    }
    if (inputs.size() != 1)
        return Usage(std::string(command) + " takes one stream (- for standard input)");
    o.input = inputs[0];
    // Has to come before the check below: info accepts neither -o nor --planes, so both strings
    // are empty for it and it would be refused every time.
    if (info)
        return RunInfo(o);
    if (o.output.empty() && o.planesDir.empty())
        return Usage("decode needs -o PREVIEW.png or --planes DIR");
    return RunDecode(o);
}

} // namespace

int Fail(const std::string &message)
{
    // After a cancel every failure is its echo (a read cut short by the
    // signal, a page left unfinished); main says why the command stopped.
    if (!CancelRequested())
        std::fprintf(stderr, "inkband: %s\n", message.c_str());
    // The failure status is returned even when the message is held back, since main looks for a
    // cancel only if the status is not kExitOk.
    return kExitFailure;
}

// Uses decimal steps of 1000 and about three significant digits: 999 gives "999 B", 12345 gives
// "12.3 kB" and 1234567 gives "1.23 MB".
std::string FormatBytes(uint64_t bytes)
{
    static const char *const kUnits[] = {"B", "kB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    // The bound 4 is the last index of kUnits; larger amounts stay in TB, so 5000000000000000
    // bytes print as "5000 TB".
    while (value >= 1000.0 && unit < 4) {
        value /= 1000.0;
        unit++;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.*f %s", value < 10 ? 2 : value < 100 ? 1 : 0, value,
                      kUnits[unit]);
    return text;
}

// Builds the name only and does not create dir. The numbers appear as passed, without padding or
// offset: ("out", 2, 0, 'K') gives "out/page2-plane0-K.png".
std::string PlaneFileName(const std::string &dir, int page, int plane, char letter)
{
    return dir + "/page" + std::to_string(page) + "-plane" + std::to_string(plane) + "-" + letter
         + ".png";
}

int main(int argc, char **argv)
{
    Args args;
    args.list.assign(argv + 1, argv + argc);
    if (args.Done())
        return Usage("a command is needed: print, decode or info");
    std::string command = args.list[0];
    // These stand alone or among any command's options.
    for (const std::string &arg : args.list) {
        // Arguments after "--" are operands, so a file called "-h" or "--version" can still be
        // named there.
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            // The three arguments fill the conversions of kUsage in order. A literal percent sign
            // added to that text must be written as %%.
            std::printf(kUsage, ModelChoices("|").c_str(), kDefaultModel, kDefaultModel);
            return kExitOk;
        }
        if (arg == "--version" || arg == "-V") {
            std::printf("inkband %s\n", INKBAND_VERSION_STRING);
            return kExitOk;
        }
        if (arg == "--list-configs") {
            ListConfigs(stdout);
            return kExitOk;
        }
    }
    // Steps over the command word at index 0. The scan above walked the list directly and left
    // next at 0.
    args.next = 1;
    int status;
    if (command == "print")
        status = ParsePrint(&args);
    else if (command == "decode")
        status = ParseDecode(&args, false);
    else if (command == "info")
        status = ParseDecode(&args, true);
    else
        return Usage("unknown command '" + command + "'");
    // A command that finished before it saw the signal has its output in
    // place; one that stopped for it has unwound and removed what it wrote.
    if (status != kExitOk && CancelRequested()) {
        // Stands in for the messages Fail suppressed, and is printed first because the next call
        // ends the tool by the signal.
        std::fprintf(stderr, "inkband: cancelled by %s\n", CancelSignalName(CancelSignal()));
        EndByCancelSignal();
    }
    return status;
}
