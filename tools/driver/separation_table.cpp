// separation_table.cpp -- the table built node by node, and the recent tables kept
//
// For every node of the input's RGB cube:
//   1. Its colour in CIELAB (the input's profile, sRGB without one).
//   2. Gamut mapping (gamut_map.h): onto the darkest neutral, towards the
//      gamut's cusp at the colour's hue.
//   3. Inversion (ink_solver.h): the inks that print the mapped colour.
// K alone (one-plane jobs and monochrome) prints each node's L* as gray.
// A job's pages mostly share one setup, and jobs of a process often do:
// the last sixteen tables are kept and handed out again.
#include "separation_table.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "colour_space.h"
#include "gamut_map.h"
#include "ink_solver.h"
#include "inkband/planes.h"

std::string PlaneLettersOf(int planeCount)
{
    if (planeCount == 1)
        return "K";
    return std::string(OUTPUT_PLANE_LETTERS).substr(0, size_t(std::clamp(planeCount, 0, 8)));
}

namespace {

// Node amounts this close to 0 or 1 are taken as 0 or 1.
constexpr float kSnap = 0.002f;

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
    InkSolver solver(inks);
    if (table->monochrome) {
        float amounts[kMaxInks] = {};
        amounts[k] = 1.0f;
        double rgb[3];
        MixAmounts(inks, amounts, rgb);
        table->darkestL = float(LabOfLinear(rgb).L);
    } else {
        table->darkestL = DarkestNeutral(solver);
        solver.SetDarkest(table->darkestL);
    }
    Cusps cusps{};
    if (!table->monochrome && colourInks)
        cusps = CuspsOf(solver, table->darkestL);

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
                        InvertNode(solver, table->darkestL, cusps, source, node);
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
