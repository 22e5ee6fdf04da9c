// separate.cpp -- the separation table: the ink model inverted, node by node
//
// For every node of the input's RGB cube:
//   1. Its colour in CIELAB (the input's profile, sRGB without one).
//   2. Gamut mapping.  L* below the darkest neutral the inks print rolls
//      off smoothly onto it; a colour the inks cannot print moves along the
//      straight line, at its own hue angle, towards the gray as light as
//      the gamut's cusp at that hue (where the inks print the most chroma)
//      until it can (bisection): chroma and some lightness go, hue never.
//   3. Inversion.  Virtual cyan, magenta and yellow amounts (0 .. 1) are
//      solved by Gauss-Newton on the log of the light in red, green and
//      blue, so the model prints the colour exactly, neutrals included.
//      Black comes first: the gray part of the colour (the lightness of its
//      lightest channel) sets K on a curve that is zero in the highlights,
//      where black dots show, and grows smoothly to solid black; the colour
//      inks are then solved under it (under-colour removal that keeps the
//      gray exact).  Red ink takes the part of magenta and yellow that no
//      cyan dulls, green ink the part of cyan and yellow that no magenta
//      dulls (half of it, where that solves), and the colour inks are
//      solved again around it.  An area over the ink
//      limit takes more black for colour until it fits; one that cannot
//      fit is out of gamut, like any colour that cannot be solved.
//   4. Light inks.  A virtual amount v of cyan or magenta prints light ink
//      alone up to the light ink's density d; above it the light ink fades
//      out linearly until v = kLightInkEnd while dark ink keeps the tone:
//          light = v / d                                     v <= d
//                = max(0, 1 - (v - d) / (kLightInkEnd - d))  v >  d
//          dark  = v - d * light
//      Dark and light together never pass 1, and the shadows print dark
//      ink alone.  The solver works on v, so the printed colour is exact
//      across the crossover.
// K alone (one-plane jobs and monochrome) prints each node's L* as gray.
#include "separate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "colour_space.h"
#include "halftone.h"
#include "inkband/planes.h"

std::string PlaneLettersOf(int planeCount)
{
    if (planeCount == 1)
        return "K";
    return std::string(OUTPUT_PLANE_LETTERS).substr(0, size_t(std::clamp(planeCount, 0, 8)));
}

namespace {

// The amounts the solver works in: cyan and magenta before the light split,
// red and green ink as they are.
struct Virtual {
    double c = 0, m = 0, y = 0, k = 0, r = 0, g = 0;
};

// A solved colour is printed when the light it leaves differs by less than
// this from the wanted light, as a log ratio in every channel.
constexpr double kReachedLog = 0.004;
// The share of its secondary a hue ink takes over.
constexpr double kHueInkShare = 0.5;
// Node amounts this close to 0 or 1 are taken as 0 or 1.
constexpr float kSnap = 0.002f;
// Lightness over which colours darker than the darkest neutral roll off.
constexpr double kShadowRollOff = 0.75;

// Virtual amount at which a light ink has faded out: from here on dark ink
// alone, which leaves the shadows the whole ink limit.
constexpr double kLightInkEnd = 0.6;

// Black generation.  The gray part of a colour is the lightness of its
// lightest channel, grayL: the black every channel can take.  K prints that
// gray a little lighter than it is (kBlackMargin L*, less towards the
// darkest neutral, where K is solid), so that the colour inks always have a
// part left to balance it and the shadows stay within the ink limit; above
// the mid-tones black fades out, since its dots show on light paper.  Both
// change smoothly with the colour, so neighbouring nodes of the table get
// neighbouring inks.
constexpr double kBlackMargin = 4.0;
constexpr double kBlackFadeStart = 25.0;   // K at its full share below this L*
constexpr double kBlackFadeEnd = 80.0;     // no K above this L*

double BlackShare(double grayL)
{
    double t = std::clamp((kBlackFadeEnd - grayL) / (kBlackFadeEnd - kBlackFadeStart), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// The K amount that prints the gray of lightness L.
float BlackForLightness(const InkSet &inks, int k, double L)
{
    double want[3];
    LinearOfLab({L, 0, 0}, want);
    double wantY = 0.2126 * want[0] + 0.7152 * want[1] + 0.0722 * want[2];
    float amounts[kMaxInks] = {};
    double lo = 0, hi = 1;
    for (int i = 0; i < 30; i++) {
        amounts[k] = float(0.5 * (lo + hi));
        double rgb[3];
        MixAmounts(inks, amounts, rgb);
        double y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
        (y > wantY ? lo : hi) = amounts[k];
    }
    return float(0.5 * (lo + hi));
}

class Inverter {
public:
    explicit Inverter(const InkSet &inks) : inks_(inks)
    {
        for (int i = 0; i < inks.count; i++) {
            size_t role = std::string("CMYKcmRG").find(inks.letters[size_t(i)]);
            if (role != std::string::npos)
                index_[role] = i;
        }
        if (HasK())
            for (size_t L = 0; L < blackAlone_.size(); L++)
                blackAlone_[L] = BlackForLightness(inks, index_[3], double(L));
    }

    // The K amount that prints gray of lightness L alone (1 where K is lighter).
    double BlackAlone(double L) const
    {
        double at = std::clamp(L, 0.0, 100.0);
        size_t below = std::min(size_t(at), blackAlone_.size() - 2);
        double f = at - double(below);
        return (1 - f) * blackAlone_[below] + f * blackAlone_[below + 1];
    }

    bool HasK() const { return index_[3] >= 0; }
    // The darkest neutral, where black reaches solid.
    void SetDarkest(double L) { darkest_ = L; }

    // The plane amounts of virtual amounts v.
    void AmountsOf(const Virtual &v, float *amounts) const
    {
        std::fill(amounts, amounts + inks_.count, 0.0f);
        Split(v.c, index_[0], index_[4], amounts);
        Split(v.m, index_[1], index_[5], amounts);
        Put(index_[2], v.y, amounts);
        Put(index_[3], v.k, amounts);
        Put(index_[6], v.r, amounts);
        Put(index_[7], v.g, amounts);
    }

    // The colour that reaches the eye, linear light, and the ink it takes.
    double Print(const Virtual &v, double rgb[3]) const
    {
        float amounts[kMaxInks];
        AmountsOf(v, amounts);
        MixAmounts(inks_, amounts, rgb);
        double total = 0;
        for (int i = 0; i < inks_.count; i++)
            total += amounts[i];
        return total;
    }

    // Inks that print want (linear light), or false when none do.
    bool Solve(const double want[3], Virtual *out) const
    {
        double logWant[3];
        for (int c = 0; c < 3; c++) {
            if (!(want[c] > 1e-5))
                return false;
            logWant[c] = std::log(want[c]);
        }
        Virtual v;
        if (HasK()) {
            double lightest = std::max({want[0], want[1], want[2]});
            const double gray[3] = {lightest, lightest, lightest};
            double grayL = LabOfLinear(gray).L;
            double margin = kBlackMargin * std::clamp((grayL - darkest_) / 10.0, 0.0, 1.0);
            double k = BlackShare(grayL) * BlackAlone(grayL + margin);
            // Less black where the full share leaves nothing to solve.
            bool done = false;
            for (double share : {1.0, 0.5, 0.0}) {
                Virtual tried;
                tried.k = k * share;
                if (SolveCmy(logWant, &tried)) {
                    v = tried;
                    done = true;
                    break;
                }
            }
            if (!done)
                return false;
        } else if (!SolveCmy(logWant, &v)) {
            return false;
        }
        if (index_[6] >= 0)
            Substitute(logWant, &v, &Virtual::r, std::min(v.m, v.y) - v.c);
        if (index_[7] >= 0)
            Substitute(logWant, &v, &Virtual::g, std::min(v.c, v.y) - v.m);
        if (!WithinLimit(logWant, &v))
            return false;
        *out = v;
        return true;
    }

private:
    void Put(int index, double amount, float *amounts) const
    {
        if (index >= 0)
            amounts[index] = float(std::clamp(amount, 0.0, 1.0));
    }

    void Split(double v, int dark, int light, float *amounts) const
    {
        if (light < 0) {
            Put(dark, v, amounts);
            return;
        }
        constexpr double d = kLightInkDensity;
        double lightAmount = v <= d ? v / d : std::max(0.0, 1.0 - (v - d) / (kLightInkEnd - d));
        Put(light, lightAmount, amounts);
        Put(dark, v - d * lightAmount, amounts);
    }

    // Log of the light left in each channel minus the wanted one.
    void Error(const Virtual &v, const double logWant[3], double e[3]) const
    {
        double rgb[3];
        Print(v, rgb);
        for (int c = 0; c < 3; c++)
            e[c] = std::log(std::max(rgb[c], 1e-9)) - logWant[c];
    }

    static double Norm(const double e[3]) { return e[0] * e[0] + e[1] * e[1] + e[2] * e[2]; }

    // Cyan, magenta and yellow of *v for the wanted light, the other inks
    // held; true when the light is reached.  Starts from *v's amounts.
    bool SolveCmy(const double logWant[3], Virtual *v) const
    {
        double Virtual::*unknowns[3] = {&Virtual::c, &Virtual::m, &Virtual::y};
        double e[3];
        Error(*v, logWant, e);
        for (int iteration = 0; iteration < 30; iteration++) {
            if (std::max({std::fabs(e[0]), std::fabs(e[1]), std::fabs(e[2])}) < kReachedLog * 0.25)
                break;
            double J[3][3];
            for (int j = 0; j < 3; j++) {
                Virtual probe = *v;
                double h = probe.*unknowns[j] > 0.999 ? -1e-4 : 1e-4;
                probe.*unknowns[j] += h;
                double ep[3];
                Error(probe, logWant, ep);
                for (int c = 0; c < 3; c++)
                    J[c][j] = (ep[c] - e[c]) / h;
            }
            double step[3];
            if (!SolveLinear(J, e, step))
                break;
            // Backtrack until the error falls; an error that hardly falls
            // any more is a colour the inks stop short of.
            bool moved = false;
            double before = Norm(e);
            for (double t = 1.0; t > 1e-3; t *= 0.5) {
                Virtual next = *v;
                for (int j = 0; j < 3; j++)
                    next.*unknowns[j] = std::clamp(next.*unknowns[j] - t * step[j], 0.0, 1.0);
                double en[3];
                Error(next, logWant, en);
                if (Norm(en) < before) {
                    *v = next;
                    std::copy(en, en + 3, e);
                    moved = true;
                    break;
                }
            }
            if (!moved || (iteration >= 4 && Norm(e) > 0.9 * before))
                break;
        }
        return std::max({std::fabs(e[0]), std::fabs(e[1]), std::fabs(e[2])}) < kReachedLog;
    }

    // J x = e by Cramer's rule; false when J is singular.
    static bool SolveLinear(const double J[3][3], const double e[3], double x[3])
    {
        auto det = [](const double m[3][3]) {
            return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
                 - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
                 + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        };
        double d = det(J);
        if (std::fabs(d) < 1e-12)
            return false;
        for (int j = 0; j < 3; j++) {
            double m[3][3];
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++)
                    m[r][c] = c == j ? e[r] : J[r][c];
            x[j] = det(m) / d;
        }
        return true;
    }

    // A hue ink takes a share of amount of its secondary, or none where
    // that does not solve.
    void Substitute(const double logWant[3], Virtual *v, double Virtual::*ink, double amount) const
    {
        if (amount <= 0)
            return;
        for (double share : {kHueInkShare, 0.0}) {
            Virtual tried = *v;
            tried.*ink = std::min(1.0, amount * share);
            if (SolveCmy(logWant, &tried)) {
                *v = tried;
                return;
            }
        }
    }

    // More black for colour until the area's ink fits the limit.
    bool WithinLimit(const double logWant[3], Virtual *v) const
    {
        double rgb[3];
        if (Print(*v, rgb) <= double(inks_.inkLimit) + 1e-6)
            return true;
        if (!HasK())
            return false;
        for (int step = 1; step <= 10; step++) {
            Virtual tried = *v;
            tried.k = v->k + (1.0 - v->k) * step / 10.0;
            if (SolveCmy(logWant, &tried) && Print(tried, rgb) <= double(inks_.inkLimit) + 1e-6) {
                *v = tried;
                return true;
            }
        }
        return false;
    }

    const InkSet &inks_;
    std::array<double, 101> blackAlone_ = {};
    double darkest_ = 0;
    std::array<int, 8> index_ = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// The lightness the inks print for source lightness L, darkest the darkest
// neutral: unchanged above a short roll-off, never below darkest.
double MappedL(double L, double darkest)
{
    double x = L - darkest, knee = kShadowRollOff;
    double mapped = x >= 2 * knee ? L : darkest + knee + (x > 0 ? x * x / (4 * knee) : 0.0);
    return std::min(mapped, 100.0);
}

// The lightness at which the inks print the most chroma, by hue: the
// gamut's cusp, where colours of that hue have the most room.
constexpr int kCuspHues = 36;
using Cusps = std::array<double, kCuspHues>;

bool Prints(const Inverter &inverter, const Lab &lab, Virtual *v)
{
    double rgb[3];
    LinearOfLab(lab, rgb);
    return inverter.Solve(rgb, v);
}

Cusps CuspsOf(const Inverter &inverter, double darkest)
{
    Cusps cusps{};
    for (int h = 0; h < kCuspHues; h++) {
        double angle = h * 2.0 * M_PI / kCuspHues, best = -1;
        for (double L = darkest + 4; L < 98; L += 5) {
            double lo = 0, hi = 150;
            for (int i = 0; i < 8; i++) {
                double C = 0.5 * (lo + hi);
                Virtual v;
                (Prints(inverter, {L, C * std::cos(angle), C * std::sin(angle)}, &v) ? lo : hi) = C;
            }
            if (lo > best) {
                best = lo;
                cusps[size_t(h)] = L;
            }
        }
    }
    return cusps;
}

// The cusp's lightness at the hue of lab, between the hues measured.
double CuspL(const Cusps &cusps, const Lab &lab)
{
    double at = HueOf(lab) / 360.0 * kCuspHues;
    int below = int(at) % kCuspHues;
    double f = at - std::floor(at);
    return (1 - f) * cusps[size_t(below)] + f * cusps[size_t((below + 1) % kCuspHues)];
}

// The inks for Lab, mapped into the gamut first.
void InvertNode(const Inverter &inverter, const SeparationTable &table, const Cusps &cusps,
                const Lab &source, float *amounts)
{
    Lab wanted = {MappedL(source.L, table.darkestL), source.a, source.b};
    Virtual v;
    if (!Prints(inverter, wanted, &v)) {
        double anchorL = std::clamp(CuspL(cusps, wanted), table.darkestL + 2 * kShadowRollOff, 100.0);
        Lab anchor = {anchorL, 0, 0};
        Prints(inverter, anchor, &v);
        double lo = 0, hi = 1;
        for (int i = 0; i < 11; i++) {
            double s = 0.5 * (lo + hi);
            Lab tried = {anchor.L + s * (wanted.L - anchor.L), s * wanted.a, s * wanted.b};
            Virtual found;
            if (Prints(inverter, tried, &found)) {
                lo = s;
                v = found;
            } else {
                hi = s;
            }
        }
    }
    inverter.AmountsOf(v, amounts);
}

// The darkest neutral the inks print: bisection on L*.
float DarkestNeutral(const Inverter &inverter)
{
    double lo = 0, hi = 60;
    for (int i = 0; i < 20; i++) {
        double L = 0.5 * (lo + hi), rgb[3];
        LinearOfLab({L, 0, 0}, rgb);
        Virtual v;
        (inverter.Solve(rgb, &v) ? hi : lo) = L;
    }
    return float(hi);
}

std::shared_ptr<SeparationTable> Build(const SeparationSetup &setup, std::string *warning)
{
    auto table = std::make_shared<SeparationTable>();
    table->setup = setup;
    table->inks = InkSetOf(setup.letters, setup.levels.data(), setup.media);
    const InkSet &inks = table->inks;
    InputSpace space;
    if (!setup.inputProfile.empty()
        && !space.SetProfile(setup.inputProfile.data(), setup.inputProfile.size(), warning))
        *warning += "; printing the pixels as sRGB";

    int k = int(setup.letters.find('K'));
    bool colourInks = setup.letters.find_first_of("CMYcmRG") != std::string::npos;
    table->monochrome = k >= 0 && (setup.monochrome || !colourInks);
    Inverter inverter(inks);
    if (table->monochrome) {
        float amounts[kMaxInks] = {};
        amounts[k] = 1.0f;
        double rgb[3];
        MixAmounts(inks, amounts, rgb);
        table->darkestL = float(LabOfLinear(rgb).L);
    } else {
        table->darkestL = DarkestNeutral(inverter);
        inverter.SetDarkest(table->darkestL);
    }
    Cusps cusps{};
    if (!table->monochrome && colourInks)
        cusps = CuspsOf(inverter, table->darkestL);

    constexpr int G = kSeparationGrid;
    const size_t n = size_t(inks.count);
    table->nodes.assign(size_t(G) * G * G * kMaxInks, 0.0f);
    // Nodes are independent: red planes alternate between this thread and a
    // second one, which halves a job's wait for its table on two cores.
    auto invertPlanes = [&](int first) {
        for (int r = first; r < G; r += 2)
            for (int g = 0; g < G; g++)
                for (int b = 0; b < G; b++) {
                    const double rgb[3] = {r / double(G - 1), g / double(G - 1), b / double(G - 1)};
                    Lab source = space.LabOf(rgb);
                    float *node = &table->nodes[((size_t(r) * G + size_t(g)) * G + size_t(b)) * kMaxInks];
                    if (table->monochrome)
                        node[k] = BlackForLightness(inks, k, MappedL(source.L, table->darkestL));
                    else if (k >= 0 || colourInks)
                        InvertNode(inverter, *table, cusps, source, node);
                    // What the solver leaves within a hair of paper or solid is
                    // paper or solid: no stray dots on white, full black.
                    for (size_t i = 0; i < n; i++)
                        node[i] = node[i] < kSnap ? 0.0f : node[i] > 1.0f - kSnap ? 1.0f : node[i];
                }
    };
    std::thread second(invertPlanes, 1);
    invertPlanes(0);
    second.join();
    return table;
}

bool SameSetup(const SeparationSetup &x, const SeparationSetup &y)
{
    return x.letters == y.letters && x.levels == y.levels && (x.media == 0) == (y.media == 0)
        && x.monochrome == y.monochrome && x.inputProfile == y.inputProfile;
}

// Where a pixel value falls between the table's nodes.
struct NodeStep {
    int cell;
    float fraction;
};

const std::array<NodeStep, 256> &NodeSteps()
{
    static const std::array<NodeStep, 256> steps = [] {
        std::array<NodeStep, 256> s{};
        for (int v = 0; v < 256; v++) {
            float at = float(v) * float(kSeparationGrid - 1) / 255.0f;
            int cell = std::min(int(at), kSeparationGrid - 2);
            s[size_t(v)] = {cell, at - float(cell)};
        }
        return s;
    }();
    return steps;
}

thread_local std::shared_ptr<const SeparationTable> tCurrent;

} // namespace

std::shared_ptr<const SeparationTable> SeparationFor(const SeparationSetup &wanted,
                                                     std::string *warning)
{
    SeparationSetup setup = wanted;
    setup.levels.resize(setup.letters.size(), 6);
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const SeparationTable>> recent;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &table : recent)
        if (SameSetup(table->setup, setup))
            return table;
    std::shared_ptr<const SeparationTable> table = Build(setup, warning);
    if (recent.size() >= 16)
        recent.erase(recent.begin());
    recent.push_back(table);
    return table;
}

bool InksPrint(const InkSet &inks, const Lab &lab)
{
    double rgb[3];
    LinearOfLab(lab, rgb);
    Virtual v;
    return Inverter(inks).Solve(rgb, &v);
}

std::string UseSeparation(const SeparationSetup &setup)
{
    std::string warning;
    tCurrent = SeparationFor(setup, &warning);
    return warning;
}

namespace {

// Tetrahedral interpolation: of the six tetrahedra of a cube cell, the one
// the pixel lies in is found by ordering its three fractions; its four
// corners are weighted by the differences of the fractions.  Photographs
// fall in every tetrahedron by turns, so the order is found without a
// branch: the three comparisons pick the corners from a table, and the
// fractions' maximum, median and minimum give the weights.
struct Tetrahedron {
    const float *corner[4];   // nodes of kMaxInks amounts each
    float weight[4];
};

constexpr size_t kStrideR = size_t(kSeparationGrid) * kSeparationGrid * kMaxInks;
constexpr size_t kStrideG = size_t(kSeparationGrid) * kMaxInks;
constexpr size_t kStrideB = kMaxInks;

// The second and third corners from the first, by (r >= g, g >= b, r >= b):
// along the largest fraction's axis, then the middle one's.  Orders that
// no fractions have (r >= g >= b > r) take any entry.
struct CornerSteps {
    size_t second, third;
};
constexpr CornerSteps kCornerSteps[8] = {
    {kStrideB, kStrideB + kStrideG},   // b > g > r
    {kStrideB, kStrideB + kStrideG},   // (none)
    {kStrideG, kStrideG + kStrideB},   // g >= b > r
    {kStrideG, kStrideG + kStrideR},   // g > r >= b
    {kStrideB, kStrideB + kStrideR},   // b > r >= g
    {kStrideR, kStrideR + kStrideB},   // r >= b > g
    {kStrideR, kStrideR + kStrideG},   // (none)
    {kStrideR, kStrideR + kStrideG},   // r >= g >= b
};

[[gnu::always_inline]] inline Tetrahedron TetrahedronOf(const float *nodes, uint8_t rv,
                                                          uint8_t gv, uint8_t bv)
{
    const auto &steps = NodeSteps();
    const NodeStep r = steps[rv], g = steps[gv], b = steps[bv];
    const float *c000 = nodes + size_t(r.cell) * kStrideR + size_t(g.cell) * kStrideG
                      + size_t(b.cell) * kStrideB;
    const float fr = r.fraction, fg = g.fraction, fb = b.fraction;
    const CornerSteps &at = kCornerSteps[(fr >= fg) << 2 | (fg >= fb) << 1 | (fr >= fb)];
    const float most = std::max(std::max(fr, fg), fb);
    const float least = std::min(std::min(fr, fg), fb);
    const float middle = std::max(std::min(fr, fg), std::min(std::max(fr, fg), fb));
    return {{c000, c000 + at.second, c000 + at.third, c000 + kStrideR + kStrideG + kStrideB},
            {1 - most, most - middle, middle - least, least}};
}

// Pixel x of a row of channels 1 or 3: its red, green and blue.
inline void PixelAt(const uint8_t *pixels, int channels, int x, uint8_t rgb[3])
{
    const uint8_t *p = pixels + size_t(x) * size_t(channels);
    rgb[0] = p[0];
    rgb[1] = channels == 1 ? p[0] : p[1];
    rgb[2] = channels == 1 ? p[0] : p[2];
}

// Photographs and documents repeat pixels: a pixel like the one before it
// takes that one's inks.
inline bool SameAsBefore(const uint8_t *pixels, int channels, int x)
{
    const uint8_t *p = pixels + size_t(x) * size_t(channels);
    return x > 0 && p[0] == p[-channels]
        && (channels == 1 || (p[1] == p[1 - channels] && p[2] == p[2 - channels]));
}

// Half of a node's amounts, a lane per ink: four inks to a vector, the
// width every x86-64 has.
typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef int16_t Shorts8 __attribute__((vector_size(16)));
static_assert(kMaxInks == 8);

inline Floats4 LoadFloats4(const float *p)
{
    Floats4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Four amounts v as HalftoneLaneOf makes them, in 32-bit lanes.  An
// amount at or past either end is a marker, so only amounts between them
// are scaled: no clamp is needed.
inline Ints4 HalftoneLanes4(Floats4 v, Floats4 scale)
{
    const Floats4 zero = {}, one = zero + 1.0f;
    const Ints4 amount = __builtin_convertvector(v * scale + 0.5f, Ints4);
    const Ints4 white = v <= zero, full = v >= one;
    return (amount & ~(white | full)) | (white & kHalftoneWhite) | (full & kHalftoneFull);
}

} // namespace

void SeparateRowWith(const SeparationTable &table, const uint8_t *pixels, int channels, int width,
                     float *const *inkRows)
{
    const size_t n = size_t(table.inks.count);
    for (int x = 0; x < width; x++) {
        if (SameAsBefore(pixels, channels, x)) {
            for (size_t i = 0; i < n; i++)
                inkRows[i][x] = inkRows[i][x - 1];
            continue;
        }
        uint8_t rgb[3];
        PixelAt(pixels, channels, x, rgb);
        const Tetrahedron t = TetrahedronOf(table.nodes.data(), rgb[0], rgb[1], rgb[2]);
        for (size_t i = 0; i < n; i++) {
            float v = t.weight[0] * t.corner[0][i] + t.weight[1] * t.corner[1][i]
                    + t.weight[2] * t.corner[2][i] + t.weight[3] * t.corner[3][i];
            inkRows[i][x] = std::clamp(v, 0.0f, 1.0f);
        }
    }
}

// The same sums as SeparateRowWith, every ink at once, then each amount
// as HalftoneLaneOf makes it, so both paths give the halftoner the same
// lanes.
void SeparateRowLanesWith(const SeparationTable &table, const uint8_t *pixels, int channels,
                          int width, const float *scale, int16_t *lanes)
{
    static_assert(kMaxInks == kMaxGroupPlanes);
    const Floats4 scaleLow = LoadFloats4(scale), scaleHigh = LoadFloats4(scale + 4);
    for (int x = 0; x < width; x++) {
        int16_t *out = lanes + size_t(x) * kMaxGroupPlanes;
        if (SameAsBefore(pixels, channels, x)) {
            std::memcpy(out, out - kMaxGroupPlanes, sizeof(Shorts8));
            continue;
        }
        uint8_t rgb[3];
        PixelAt(pixels, channels, x, rgb);
        const Tetrahedron t = TetrahedronOf(table.nodes.data(), rgb[0], rgb[1], rgb[2]);
        Floats4 low = {}, high = {};
        for (int c = 0; c < 4; c++) {
            low += t.weight[c] * LoadFloats4(t.corner[c]);
            high += t.weight[c] * LoadFloats4(t.corner[c] + 4);
        }
        // Every lane is within 16 bits: the low half of each 32-bit lane
        // (little-endian) is the 16-bit lane.
        const Shorts8 lane = __builtin_shufflevector((Shorts8)HalftoneLanes4(low, scaleLow),
                                                     (Shorts8)HalftoneLanes4(high, scaleHigh),
                                                     0, 2, 4, 6, 8, 10, 12, 14);
        std::memcpy(out, &lane, sizeof lane);
    }
}

namespace {

// The separation this thread last chose for letters, or letters' default.
std::shared_ptr<const SeparationTable> CurrentFor(const std::string &letters)
{
    std::shared_ptr<const SeparationTable> table = tCurrent;
    if (!table || table->setup.letters != letters) {
        SeparationSetup setup;
        setup.letters = letters;
        std::string warning;
        table = SeparationFor(setup, &warning);
    }
    return table;
}

} // namespace

void SeparateRow(const uint8_t *pixels, int channels, int width, const std::string &letters,
                 float *const *inkRows)
{
    SeparateRowWith(*CurrentFor(letters), pixels, channels, width, inkRows);
}

void SeparateRowLanes(const uint8_t *pixels, int channels, int width, const std::string &letters,
                      const float *scale, int16_t *lanes)
{
    SeparateRowLanesWith(*CurrentFor(letters), pixels, channels, width, scale, lanes);
}
