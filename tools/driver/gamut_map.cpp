// gamut_map.cpp -- shadow roll-off, gamut cusps, and the bisection towards them
#include "gamut_map.h"

#include <algorithm>
#include <cmath>

namespace {

// Lightness over which colours darker than the darkest neutral roll off.
constexpr double kShadowRollOff = 0.75;

} // namespace

// Continuous in value and slope: at x = 1.5 the curve gives 0.75 + 2.25 / 3 = 1.5, where it joins
// the identity. Everything at or below darkest lands on darkest + 0.75.
double MappedL(double L, double darkest)
{
    double x = L - darkest, knee = kShadowRollOff;
    double mapped = x >= 2 * knee ? L : darkest + knee + (x > 0 ? x * x / (4 * knee) : 0.0);
    return std::min(mapped, 100.0);
}

namespace {

bool Prints(const InkSolver &solver, const Lab &lab, VirtualInks *v)
{
    double rgb[3];
    LinearOfLab(lab, rgb);
    return solver.Solve(rgb, v);
}

} // namespace

Cusps CuspsOf(const InkSolver &solver, double darkest)
{
    Cusps cusps{};
    for (int h = 0; h < kCuspHues; h++) {
        double angle = h * 2.0 * M_PI / kCuspHues, best = -1;
        for (double L = darkest + 4; L < 98; L += 5) {
            // Bisects chroma, taking gray as printable without testing it; eight halvings of 150
            // leave a step of about 0.6.
            double lo = 0, hi = 150;
            for (int i = 0; i < 8; i++) {
                double C = 0.5 * (lo + hi);
                VirtualInks v;
                (Prints(solver, {L, C * std::cos(angle), C * std::sin(angle)}, &v) ? lo : hi) = C;
            }
            // Strict, so on a tie the darker lightness stays.
            if (lo > best) {
                best = lo;
                cusps[size_t(h)] = L;
            }
        }
    }
    return cusps;
}

namespace {

// The cusp's lightness at the hue of lab, between the hues measured.
double CuspL(const Cusps &cusps, const Lab &lab)
{
    double at = HueOf(lab) / 360.0 * kCuspHues;
    // The modulo wraps a hue of exactly 360 to entry 0, as the one below wraps the last entry's
    // neighbour.
    int below = int(at) % kCuspHues;
    double f = at - std::floor(at);
    return (1 - f) * cusps[size_t(below)] + f * cusps[size_t((below + 1) % kCuspHues)];
}

} // namespace

void InvertNode(const InkSolver &solver, double darkestL, const Cusps &cusps, const Lab &source,
                float *amounts)
{
    Lab wanted = {MappedL(source.L, darkestL), source.a, source.b};
    VirtualInks v;
    if (!Prints(solver, wanted, &v)) {
        // The lower bound is where MappedL starts leaving lightness alone.
        double anchorL = std::clamp(CuspL(cusps, wanted), darkestL + 2 * kShadowRollOff, 100.0);
        Lab anchor = {anchorL, 0, 0};
        // Fills v first, so the anchor's inks stand if no trial below prints.
        Prints(solver, anchor, &v);
        double lo = 0, hi = 1;
        for (int i = 0; i < 11; i++) {
            double s = 0.5 * (lo + hi);
            // Scaling a and b alike keeps the hue while lightness moves towards the anchor.
            Lab tried = {anchor.L + s * (wanted.L - anchor.L), s * wanted.a, s * wanted.b};
            // Kept apart from v so that a failed trial cannot disturb the last printable inks.
            VirtualInks found;
            if (Prints(solver, tried, &found)) {
                lo = s;
                v = found;
            } else {
                hi = s;
            }
        }
    }
    solver.AmountsOf(v, amounts);
}

float DarkestNeutral(const InkSolver &solver)
{
    double lo = 0, hi = 60;
    for (int i = 0; i < 20; i++) {
        double L = 0.5 * (lo + hi), rgb[3];
        LinearOfLab({L, 0, 0}, rgb);
        VirtualInks v;
        (solver.Solve(rgb, &v) ? hi : lo) = L;
    }
    // The printable end of the bracket; 60 if no trial solved.
    return float(hi);
}
