// The folder of the running program, where the converter and the user's guide may
// stand beside it.
#pragma once

#include <filesystem>

std::filesystem::path programFolder();
