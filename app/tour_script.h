// The presentation's one tour script. Its round (--tour): every topic's page in turn, the three
// help pages and the calculator's worked example typed field by field, then again from the
// first topic. Its walk once through (--export) takes the same stops and a few of its own:
// the Quit page, the calculator beyond its range and the notes after it, where it ends.
#pragma once

#include <array>
#include <cstdint>

#include "pc/tour.h"

namespace app {

const pc::TourScript& PresentationTour();

// The same script with the visitor's own figures in place of the worked example: the first
// level's count and the averages of levels 2 to 6, typed into the form as a user types them.
// The stop after the results is the narrative, or the explanation that comes in its place
// when the calculator gives none; the other stops are the script's own.
pc::TourScript WhatIfTour(int16_t first, const std::array<int16_t, 5>& averages);

}  // namespace app
