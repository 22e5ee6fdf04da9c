// ink_solver.cpp -- Gauss-Newton on the ink model, black generation, light inks
#include "ink_solver.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// A solved colour is printed when the light it leaves differs by less than
// this from the wanted light, as a log ratio in every channel.
constexpr double kReachedLog = 0.004;
// The share of its secondary a hue ink takes over.
constexpr double kHueInkShare = 0.5;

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

} // namespace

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

InkSolver::InkSolver(const InkSet &inks) : inks_(inks)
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
double InkSolver::BlackAlone(double L) const
{
    double at = std::clamp(L, 0.0, 100.0);
    size_t below = std::min(size_t(at), blackAlone_.size() - 2);
    double f = at - double(below);
    return (1 - f) * blackAlone_[below] + f * blackAlone_[below + 1];
}

// The plane amounts of virtual amounts v.
void InkSolver::AmountsOf(const VirtualInks &v, float *amounts) const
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
double InkSolver::Print(const VirtualInks &v, double rgb[3]) const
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
bool InkSolver::Solve(const double want[3], VirtualInks *out) const
{
    double logWant[3];
    for (int c = 0; c < 3; c++) {
        if (!(want[c] > 1e-5))
            return false;
        logWant[c] = std::log(want[c]);
    }
    VirtualInks v;
    if (HasK()) {
        double lightest = std::max({want[0], want[1], want[2]});
        const double gray[3] = {lightest, lightest, lightest};
        double grayL = LabOfLinear(gray).L;
        double margin = kBlackMargin * std::clamp((grayL - darkest_) / 10.0, 0.0, 1.0);
        double k = BlackShare(grayL) * BlackAlone(grayL + margin);
        // Less black where the full share leaves nothing to solve.
        bool done = false;
        for (double share : {1.0, 0.5, 0.0}) {
            VirtualInks tried;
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
        Substitute(logWant, &v, &VirtualInks::r, std::min(v.m, v.y) - v.c);
    if (index_[7] >= 0)
        Substitute(logWant, &v, &VirtualInks::g, std::min(v.c, v.y) - v.m);
    if (!WithinLimit(logWant, &v))
        return false;
    *out = v;
    return true;
}

void InkSolver::Put(int index, double amount, float *amounts) const
{
    if (index >= 0)
        amounts[index] = float(std::clamp(amount, 0.0, 1.0));
}

void InkSolver::Split(double v, int dark, int light, float *amounts) const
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
void InkSolver::Error(const VirtualInks &v, const double logWant[3], double e[3]) const
{
    double rgb[3];
    Print(v, rgb);
    for (int c = 0; c < 3; c++)
        e[c] = std::log(std::max(rgb[c], 1e-9)) - logWant[c];
}

// Cyan, magenta and yellow of *v for the wanted light, the other inks
// held; true when the light is reached.  Starts from *v's amounts.
bool InkSolver::SolveCmy(const double logWant[3], VirtualInks *v) const
{
    double VirtualInks::*unknowns[3] = {&VirtualInks::c, &VirtualInks::m, &VirtualInks::y};
    double e[3];
    Error(*v, logWant, e);
    for (int iteration = 0; iteration < 30; iteration++) {
        if (std::max({std::fabs(e[0]), std::fabs(e[1]), std::fabs(e[2])}) < kReachedLog * 0.25)
            break;
        double J[3][3];
        for (int j = 0; j < 3; j++) {
            VirtualInks probe = *v;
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
            VirtualInks next = *v;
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
bool InkSolver::SolveLinear(const double J[3][3], const double e[3], double x[3])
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
void InkSolver::Substitute(const double logWant[3], VirtualInks *v, double VirtualInks::*ink, double amount) const
{
    if (amount <= 0)
        return;
    for (double share : {kHueInkShare, 0.0}) {
        VirtualInks tried = *v;
        tried.*ink = std::min(1.0, amount * share);
        if (SolveCmy(logWant, &tried)) {
            *v = tried;
            return;
        }
    }
}

// More black for colour until the area's ink fits the limit.
bool InkSolver::WithinLimit(const double logWant[3], VirtualInks *v) const
{
    double rgb[3];
    if (Print(*v, rgb) <= double(inks_.inkLimit) + 1e-6)
        return true;
    if (!HasK())
        return false;
    for (int step = 1; step <= 10; step++) {
        VirtualInks tried = *v;
        tried.k = v->k + (1.0 - v->k) * step / 10.0;
        if (SolveCmy(logWant, &tried) && Print(tried, rgb) <= double(inks_.inkLimit) + 1e-6) {
            *v = tried;
            return true;
        }
    }
    return false;
}

bool InksPrint(const InkSet &inks, const Lab &lab)
{
    double rgb[3];
    LinearOfLab(lab, rgb);
    VirtualInks v;
    return InkSolver(inks).Solve(rgb, &v);
}
