// The folder of the running program, where the converter and the user's guide may
// stand beside it.
#pragma once

#include <filesystem>

namespace tonalyx {

std::filesystem::path programFolder();

} // namespace tonalyx
