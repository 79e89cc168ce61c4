// The per-user store of the detector parameters: group "Parameters" of the
// application's settings (QSettings "Velmora"/"Tonalyx"), one text value per
// parameter. Plain C++ interface, so that the engine needs no Qt header.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tonalyx {

namespace parameter_store {

using StoredValue = std::pair<std::string, std::string>; // name, text (UTF-8)

// Every value of the group, in the store's order, as text. False when the store cannot
// be read (the values are then left empty).
bool readValues(std::vector<StoredValue>& values);

// Stores the values as text in the group, in order, and writes them out. False when the
// store cannot be written.
bool writeValues(const std::vector<StoredValue>& values);

} // namespace parameter_store

} // namespace tonalyx
