#pragma once

#include "StationModel.h"

// A station with a slot in every state, named and numbered as a bench's would be: for the views'
// tests and the window's pictures.
void fillSample(StationModel& model);
