// The presentation's one tour script. Its round (--tour): every topic's page in turn, the three
// help pages and the calculator's worked example typed field by field, then again from the
// first topic. Its walk once through (--export) takes the same stops and a few of its own:
// the Quit page, the calculator beyond its range and the notes after it, where it ends.
#pragma once

#include "pc/tour.h"

namespace app {

const pc::TourScript& PresentationTour();

}  // namespace app
