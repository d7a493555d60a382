// The presentation's unattended tour: every topic's page in turn, the three help pages, and
// the calculator's worked example typed field by field, then again from the first topic.
#pragma once

#include "pc/tour.h"

namespace app {

const pc::TourScript& PresentationTour();

}  // namespace app
