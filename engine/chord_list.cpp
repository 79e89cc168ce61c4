// Comparison of candidate lists by their records.
#include "engine/chord_list.h"

namespace tonalyx {

// Equality compares limits and lengths first, then just the records below count, in order, so
// entries left behind by clear or pop_back never matter.
bool ChordList::operator==(const ChordList& other) const {
    if (limit != other.limit || count != other.count)
        return false;
    for (size_t i = 0; i < count; ++i) {
        const ChordScore& a = records[i];
        const ChordScore& b = other.records[i];
        if (a.score != b.score || a.root != b.root || a.mask != b.mask || a.bass != b.bass)
            return false;
    }
    return true;
}

} // namespace tonalyx
