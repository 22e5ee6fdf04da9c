// gamut_map.h -- colours the inks cannot print, moved to ones they can
//
// L* below the darkest neutral the inks print rolls off smoothly onto it;
// a colour the inks cannot print moves along the straight line, at its own
// hue angle, towards the gray as light as the gamut's cusp at that hue
// (where the inks print the most chroma) until it can (bisection): chroma
// and some lightness go, hue never.
#ifndef INKBAND_GAMUT_MAP_H
#define INKBAND_GAMUT_MAP_H

#include <array>

#include "colour_space.h"
#include "ink_solver.h"

// The lightness the inks print for source lightness L, darkest the darkest
// neutral: unchanged above a short roll-off, never below darkest.
double MappedL(double L, double darkest);

// The lightness at which the inks print the most chroma, by hue: the
// gamut's cusp, where colours of that hue have the most room.
constexpr int kCuspHues = 36;
using Cusps = std::array<double, kCuspHues>;

// The cusps of the solver's inks, searched above the darkest neutral.
Cusps CuspsOf(const InkSolver &solver, double darkest);

// The darkest neutral the inks print: bisection on L*.
float DarkestNeutral(const InkSolver &solver);

// The inks for source, mapped into the gamut first: plane amounts of the
// solver's inks into amounts.
void InvertNode(const InkSolver &solver, double darkestL, const Cusps &cusps, const Lab &source,
                float *amounts);

#endif
