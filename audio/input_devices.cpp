// The input device list from the capture backend.
#include "audio/input_devices.h"

#include "core/errors.h"

namespace tonalyx {

// Asks whichever backend is current at the moment of each call, so nothing is cached here.
void listInputDevices(std::vector<InputDeviceCaps>& devices) {
    devices.clear();
    CaptureBackend* backend = captureBackend();
    const int32_t count = backend->inputCount();
    for (int32_t index = 0; index < count; ++index) {
        InputDeviceCaps caps;
        // The records gathered before the failing index stay in devices when this throws.
        if (MmResult result = backend->describeInput(index, caps); result != mmNoError)
            throw MultimediaException(result);
        devices.push_back(std::move(caps));
    }
}

std::string captureStartupProblem() {
    return captureBackend()->startupProblem();
}

} // namespace tonalyx
