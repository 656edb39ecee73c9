#pragma once

#include "models/DriveModel.h"

#include <cstddef>

namespace duna
{

// The model files ship inside the library, and every processor loads all of
// them into a bank per channel, at every instantiation and every host scan.
// Each file is parsed once per process instead: the first call for a file
// loads it into a slot kept until the process ends, and every later call
// returns that slot, from which the banks copy their weights
// (DriveModel::loadWeightsFrom).
//
// A file is known by the address and size of its bytes, so they must stay in
// place for the life of the process, as embedded resources do. A file that
// does not load throws as DriveModel::loadFromJson does, and is tried again at
// the next call. Safe to call from several threads; never from the audio thread.
const DriveModel& loadedEmbeddedModel (const char* data, std::size_t size);

} // namespace duna
