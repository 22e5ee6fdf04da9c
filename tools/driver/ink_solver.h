// ink_solver.h -- the inks that print a colour: the ink model inverted
//
// Virtual cyan, magenta and yellow amounts (0 .. 1) are solved by
// Gauss-Newton on the log of the light in red, green and blue, so the model
// (ink_model.h) prints the colour exactly, neutrals included.  Black comes
// first: the gray part of the colour (the lightness of its lightest channel)
// sets K on a curve that is zero in the highlights, where black dots show,
// and grows smoothly to solid black; the colour inks are then solved under
// it (under-colour removal that keeps the gray exact).  Red ink takes the
// part of magenta and yellow that no cyan dulls, green ink the part of cyan
// and yellow that no magenta dulls (half of it, where that solves), and the
// colour inks are solved again around it.  An area over the ink limit takes
// more black for colour until it fits; one that cannot fit is out of gamut,
// like any colour that cannot be solved.
//
// Light inks.  A virtual amount v of cyan or magenta prints light ink alone
// up to the light ink's density d; above it the light ink fades out
// linearly until v = kLightInkEnd while dark ink keeps the tone:
//     light = v / d                                     v <= d
//           = max(0, 1 - (v - d) / (kLightInkEnd - d))  v >  d
//     dark  = v - d * light
// Dark and light together never pass 1, and the shadows print dark ink
// alone.  The solver works on v, so the printed colour is exact across the
// crossover.
#ifndef INKBAND_INK_SOLVER_H
#define INKBAND_INK_SOLVER_H

#include <array>

#include "colour_space.h"
#include "ink_model.h"

// The amounts the solver works in: cyan and magenta before the light split,
// red and green ink as they are.
struct VirtualInks {
    double c = 0, m = 0, y = 0, k = 0, r = 0, g = 0;
};

// The K amount that prints the gray of lightness L; k is K's index in inks.
float BlackForLightness(const InkSet &inks, int k, double L);

// The solver of one ink set; it keeps a reference, so the ink set must
// outlive it.
class InkSolver {
public:
    explicit InkSolver(const InkSet &inks);

    // The K amount that prints gray of lightness L alone (1 where K is lighter).
    double BlackAlone(double L) const;

    bool HasK() const { return index_[3] >= 0; }
    // The darkest neutral, where black reaches solid.
    void SetDarkest(double L) { darkest_ = L; }

    // The plane amounts of virtual amounts v.
    void AmountsOf(const VirtualInks &v, float *amounts) const;

    // The colour that reaches the eye, linear light, and the ink it takes.
    double Print(const VirtualInks &v, double rgb[3]) const;

    // Inks that print want (linear light), or false when none do.
    bool Solve(const double want[3], VirtualInks *out) const;

private:
    // amount into plane index, where the job has that ink (index >= 0).
    void Put(int index, double amount, float *amounts) const;

    // A virtual cyan or magenta amount v into its dark and light inks.
    void Split(double v, int dark, int light, float *amounts) const;

    // Log of the light left in each channel minus the wanted one.
    void Error(const VirtualInks &v, const double logWant[3], double e[3]) const;

    static double Norm(const double e[3]) { return e[0] * e[0] + e[1] * e[1] + e[2] * e[2]; }

    // Cyan, magenta and yellow of *v for the wanted light, the other inks
    // held; true when the light is reached.  Starts from *v's amounts.
    bool SolveCmy(const double logWant[3], VirtualInks *v) const;

    // J x = e by Cramer's rule; false when J is singular.
    static bool SolveLinear(const double J[3][3], const double e[3], double x[3]);

    // A hue ink takes a share of amount of its secondary, or none where
    // that does not solve.
    void Substitute(const double logWant[3], VirtualInks *v, double VirtualInks::*ink,
                    double amount) const;

    // More black for colour until the area's ink fits the limit.
    bool WithinLimit(const double logWant[3], VirtualInks *v) const;

    const InkSet &inks_;
    std::array<double, 101> blackAlone_ = {};
    double darkest_ = 0;
    std::array<int, 8> index_ = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// True when the inks print lab as it stands, within the ink limit.
bool InksPrint(const InkSet &inks, const Lab &lab);

#endif
