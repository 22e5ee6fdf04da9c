// bench_print.cpp -- whole prints, file to stream, against rendering alone
//
// What a page costs the driver: each input is printed as the tool prints it
// (PrintDocument: read, separate, halftone, the module, a stream that is
// counted and dropped) and rendered alone (the same pages read to their
// last row and no further: Ghostscript to raster at the job's resolution
// through the job's pipe, or the image decoded and resampled onto the
// sheet), in the same run.  Both run on two cores and on one, the process
// and Ghostscript confined to them; the table after the runs gives each
// print's time over its rendering's on two cores, the target beside it.
//
// The inputs are made here, in the scratch directory given as the first
// argument: a three-page PDF of the text and graphics pages in
// bench/pages (Ghostscript's pdfwrite), a three-page PDF of photographs
// (the corpus photos, enlarged, each page one JPEG image as a camera's
// PDF holds it), and one photograph as a 2550 x 1650 JPEG and as a PNG.
// Last, the peak memory of printing a twenty-page photo PDF against a
// one-page one, each in a child process of its own.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "image_read.h"
#include "jpeg_code.h"
#include "peak_memory.h"
#include "png_write.h"
#include "print_document.h"

namespace {

struct Input {
    const char *name;
    const char *file;       // in the scratch directory
    double target;          // print over rendering, two cores, at most
};

const Input kInputs[] = {
    {"text PDF", "text.pdf", 1.3},
    {"photo PDF", "photos.pdf", 1.8},
    {"JPEG photo", "photo.jpg", 1.5},
    {"PNG photo", "photo.png", 1.5},
};

std::string gScratch;
cpu_set_t gCpus[3];         // [1]: the first allowed core, [2]: the first two

bool Run(const std::string &command)
{
    if (std::system(command.c_str()) == 0)
        return true;
    std::fprintf(stderr, "bench_print: failed: %s\n", command.c_str());
    return false;
}

// The corpus photo name, enlarged to width x height by bilinear steps.
bool EnlargedPhoto(const char *name, int width, int height, Image *out)
{
    Image photo;
    std::string error;
    if (!ReadImage(std::string(INKBAND_BENCH_PHOTOS) + "/" + name, &photo, &error)
        || photo.channels != 3) {
        std::fprintf(stderr, "bench_print: %s: %s\n", name, error.c_str());
        return false;
    }
    *out = {width, height, 3, std::vector<uint8_t>(size_t(width) * size_t(height) * 3), {}, 0, 0};
    for (int y = 0; y < height; y++) {
        const double sy = std::min((y + 0.5) * photo.height / height - 0.5, photo.height - 1.0);
        const int y0 = std::max(0, int(sy)), y1 = std::min(y0 + 1, photo.height - 1);
        const double fy = std::max(0.0, sy - y0);
        for (int x = 0; x < width; x++) {
            const double sx = std::min((x + 0.5) * photo.width / width - 0.5, photo.width - 1.0);
            const int x0 = std::max(0, int(sx)), x1 = std::min(x0 + 1, photo.width - 1);
            const double fx = std::max(0.0, sx - x0);
            for (int c = 0; c < 3; c++) {
                auto at = [&](int px, int py) {
                    return double(photo.pixels[(size_t(py) * size_t(photo.width) + size_t(px)) * 3 + size_t(c)]);
                };
                const double v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy)
                               + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
                out->pixels[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] =
                    uint8_t(std::lround(v));
            }
        }
    }
    return true;
}

// image as a baseline JPEG of quality 90.
std::vector<uint8_t> JpegOf(const Image &image)
{
    const size_t rowBytes = size_t(image.width) * 3;
    std::string jpeg = CodeJpeg(
        image.width, image.height, 3, [](jpeg_compress_struct *info) { jpeg_set_quality(info, 90, TRUE); },
        [&](int y) { return image.pixels.data() + size_t(y) * rowBytes; });
    return std::vector<uint8_t>(jpeg.begin(), jpeg.end());
}

// A Letter PDF of pages, each one JPEG drawn over the printable area.
bool WritePhotoPdf(const std::string &path, const std::vector<std::vector<uint8_t>> &jpegs,
                   int imageWidth, int imageHeight, int pages)
{
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    auto object = [&](const std::string &body, const std::vector<uint8_t> *stream) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body;
        if (stream != nullptr)
            pdf += "stream\n" + std::string(stream->begin(), stream->end()) + "\nendstream\n";
        pdf += "endobj\n";
    };
    // 1 catalog, 2 pages, then per page: page, contents, image.
    object("<< /Type /Catalog /Pages 2 0 R >>\n", nullptr);
    std::string kids;
    for (int p = 0; p < pages; p++)
        kids += std::to_string(3 + 3 * p) + " 0 R ";
    object("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>\n", nullptr);
    const std::string draw = "q 576 0 0 756 18 18 cm /Im0 Do Q";
    const std::vector<uint8_t> contents(draw.begin(), draw.end());
    for (int p = 0; p < pages; p++) {
        const int n = 3 + 3 * p;
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents "
                   + std::to_string(n + 1) + " 0 R /Resources << /XObject << /Im0 "
                   + std::to_string(n + 2) + " 0 R >> >> >>\n",
               nullptr);
        object("<< /Length " + std::to_string(contents.size()) + " >>\n", &contents);
        const std::vector<uint8_t> &jpeg = jpegs[size_t(p) % jpegs.size()];
        object("<< /Type /XObject /Subtype /Image /Width " + std::to_string(imageWidth)
                   + " /Height " + std::to_string(imageHeight)
                   + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length "
                   + std::to_string(jpeg.size()) + " >>\n",
               &jpeg);
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
         + std::to_string(xref) + "\n%%EOF\n";
    FILE *file = std::fopen(path.c_str(), "wb");
    bool ok = file != nullptr && std::fwrite(pdf.data(), 1, pdf.size(), file) == pdf.size();
    return file != nullptr && std::fclose(file) == 0 && ok;
}

bool MakeInputs()
{
    const std::string pages = INKBAND_BENCH_PAGES;
    if (!Run("mkdir -p '" + gScratch + "'")
        || !Run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -I'" + pages + "' -sOutputFile='"
                + gScratch + "/text.pdf' '" + pages + "/office.ps' '" + pages + "/text.ps' '"
                + pages + "/art.ps'"))
        return false;
    // Portrait photos of 200 pixels an inch over the printable area, as
    // cameras' pictures are placed in documents.
    const char *photos[] = {"astronaut.png", "coffee.png", "chelsea.png"};
    std::vector<std::vector<uint8_t>> jpegs;
    for (const char *photo : photos) {
        Image image;
        if (!EnlargedPhoto(photo, 1600, 2100, &image))
            return false;
        jpegs.push_back(JpegOf(image));
    }
    Image wide;
    std::string error;
    if (!WritePhotoPdf(gScratch + "/photos.pdf", jpegs, 1600, 2100, 3)
        || !WritePhotoPdf(gScratch + "/photos-1.pdf", jpegs, 1600, 2100, 1)
        || !WritePhotoPdf(gScratch + "/photos-20.pdf", jpegs, 1600, 2100, 20)
        || !EnlargedPhoto("motorcycle_left.png", 2550, 1650, &wide)
        || !WritePngFile(gScratch + "/photo.png", wide.pixels.data(), wide.width, wide.height, 3,
                         &error))
        return false;
    const std::vector<uint8_t> jpeg = JpegOf(wide);
    FILE *file = std::fopen((gScratch + "/photo.jpg").c_str(), "wb");
    bool ok = file != nullptr && std::fwrite(jpeg.data(), 1, jpeg.size(), file) == jpeg.size();
    return file != nullptr && std::fclose(file) == 0 && ok;
}

PageSetup LetterSetup()
{
    PageSetup setup;
    setup.page = GeometryOf(Paper(), kJobDpi);
    return setup;
}

// Confines this thread, and so the job's threads and Ghostscript started
// from it, to the first cores allowed.
void UseCores(benchmark::State &state, int cores)
{
    if (sched_setaffinity(0, sizeof gCpus[cores], &gCpus[cores]) != 0)
        state.SkipWithError("cannot set the cores");
}

// The pages read to their last row, nothing done with them.
void BM_Render(benchmark::State &state, const Input &input, int cores)
{
    UseCores(state, cores);
    const std::string path = gScratch + "/" + input.file;
    for (auto _ : state) {
        std::string error;
        std::unique_ptr<DocumentPages> pages = OpenDocument(path, LetterSetup(), &error);
        PageInfo page;
        std::vector<uint8_t> row;
        bool ok = pages != nullptr;
        while (ok && pages->NextPage(&page, &error)) {
            row.resize(size_t(page.width) * size_t(page.channels));
            for (int y = 0; ok && y < page.height; y++)
                ok = pages->ReadRow(row.data(), &error);
        }
        if (!ok || !error.empty())
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(row.data());
    }
}

// The whole print, as the tool's default selection prints it; false with
// *error.
bool PrintFile(const std::string &path, uint64_t *streamBytes, std::string *error)
{
    ModuleJob job([streamBytes](const uint8_t *, size_t size, std::string *) {
        *streamBytes += size;
        return true;
    });
    return job.Open(Selection(), DitherMethod::kErrorDiffusion, error)
        && PrintDocument(&job, path, path, LetterSetup(), PrintHooks(), nullptr, error)
        && job.EndJob(error);
}

void BM_Print(benchmark::State &state, const Input &input, int cores)
{
    UseCores(state, cores);
    const std::string path = gScratch + "/" + input.file;
    uint64_t bytes = 0;
    for (auto _ : state) {
        std::string error;
        if (!PrintFile(path, &bytes, &error))
            state.SkipWithError(error.c_str());
    }
    state.counters["stream_MB"] = double(bytes) / double(state.iterations()) / 1e6;
}

// Every run's real time by benchmark name, the median where runs repeat.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const std::string &name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration && repeated_.count(name) == 0)
                seconds_[name] = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                repeated_[name] = true;
                seconds_[name] = run.GetAdjustedRealTime();
            }
        }
    }

    double Of(const std::string &name) const
    {
        auto found = seconds_.find(name);
        return found == seconds_.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> seconds_;
    std::map<std::string, bool> repeated_;
};

std::string NameOf(const char *what, const Input &input, int cores)
{
    return std::string(what) + "/" + input.file + "/cores:" + std::to_string(cores);
}

// The --peak FILE run: prints FILE and says what that added to the peak
// resident size of this process, and the peak of Ghostscript's.
int PrintPeak(const std::string &path)
{
    const long before = long(ResidentKilobytes());
    uint64_t bytes = 0;
    std::string error;
    if (!PrintFile(path, &bytes, &error)) {
        std::fprintf(stderr, "bench_print: %s\n", error.c_str());
        return 1;
    }
    struct rusage self, children;
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("%ld %ld\n", self.ru_maxrss - before, children.ru_maxrss);
    return 0;
}

// PrintPeak of path in a process of its own, so that nothing the
// benchmarks left resident counts.
bool PeakOfPrint(const std::string &path, long *selfKb, long *childrenKb)
{
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return false;
    self[length] = 0;
    FILE *run = popen(("'" + std::string(self) + "' --peak '" + path + "'").c_str(), "r");
    if (run == nullptr)
        return false;
    bool got = std::fscanf(run, "%ld %ld", selfKb, childrenKb) == 2;
    return pclose(run) == 0 && got && *selfKb > 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--peak")
        return PrintPeak(argv[2]);
    benchmark::Initialize(&argc, argv);
    gScratch = argc > 1 ? argv[1] : "bench-print";
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof allowed, &allowed);
    for (int cores = 1; cores <= 2; cores++) {
        CPU_ZERO(&gCpus[cores]);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; cpu++)
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &gCpus[cores]);
                taken++;
            }
    }
    if (!MakeInputs())
        return 1;
    for (const Input &input : kInputs)
        for (int cores : {2, 1}) {
            benchmark::RegisterBenchmark(NameOf("render", input, cores).c_str(), BM_Render, input, cores)
                ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(NameOf("print", input, cores).c_str(), BM_Print, input, cores)
                ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    sched_setaffinity(0, sizeof allowed, &allowed);

    std::printf("\n%-11s %12s %12s %7s %7s %12s %12s\n", "input", "render ms", "print ms",
                "ratio", "target", "1-core ms", "1-core ratio");
    for (const Input &input : kInputs) {
        const double render = reporter.Of(NameOf("render", input, 2));
        const double print = reporter.Of(NameOf("print", input, 2));
        const double render1 = reporter.Of(NameOf("render", input, 1));
        const double print1 = reporter.Of(NameOf("print", input, 1));
        if (render <= 0 || render1 <= 0)
            continue;
        std::printf("%-11s %12.1f %12.1f %6.2fx %6.1fx %12.1f %11.2fx\n", input.name, render,
                    print, print / render, input.target, print1, print1 / render1);
    }
    long self1 = 0, gs1 = 0, self20 = 0, gs20 = 0;
    if (PeakOfPrint(gScratch + "/photos-1.pdf", &self1, &gs1)
        && PeakOfPrint(gScratch + "/photos-20.pdf", &self20, &gs20))
        std::printf("\npeak memory a print adds, 20-page photo PDF over 1-page: %.2fx (%ld KB over "
                    "%ld KB; Ghostscript's peak %ld KB over %ld KB)\n",
                    double(self20) / double(self1), self20, self1, gs20, gs1);
    benchmark::Shutdown();
    return 0;
}
