// The list of sound input devices a live run can capture from, in the order whose
// numbers the device option takes (the default input first).
#pragma once

#include <string>
#include <vector>

#include "audio/capture_backend.h"

namespace tonalyx {

// Fills devices with one record per input device; MultimediaException when a device
// cannot be described.
void listInputDevices(std::vector<InputDeviceCaps>& devices);

// Why the sound library could not start, in words for the user; empty when it started.
std::string captureStartupProblem();

} // namespace tonalyx
