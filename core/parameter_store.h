// The per-user store of the detector parameters as the engine sees it: named text
// values, read and written as a whole. platform/ implements it on the desktop's
// settings; the engine holds only this interface, so it needs no toolkit.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tonalyx {

class ParameterStore {
public:
    using StoredValue = std::pair<std::string, std::string>; // name, text (UTF-8)

    virtual ~ParameterStore() = default;

    // Every stored value, in the store's order, as text. False when the store cannot be
    // read (the values are then left empty).
    virtual bool readValues(std::vector<StoredValue>& values) = 0;

    // Stores the values as text, in order, and writes them out. False when the store
    // cannot be written.
    virtual bool writeValues(const std::vector<StoredValue>& values) = 0;
};

} // namespace tonalyx
