// For a kernel set whose window has a faster form for small values: which
// of the ring's 16 rows may hold values too large for that form, and how
// many do. Which values are too large is the set's own measure; a window may
// take the faster form only where no row of the ring is large.
#pragma once

#include "synth/synth.h"

struct LargeRows {
    uint8_t row[SYNTH_RING_ROWS];  // of each row, by its offset / 64: 1 where large
    uint8_t count;

    // The row at `offset`, just made, is large or not.
    void mark(unsigned offset, bool large) {
        uint8_t& was = row[offset / ROW_VALUES];
        count = static_cast<uint8_t>(count + large - was);
        was = large;
    }
    bool any() const { return count != 0; }

    // Every row measured anew: row r is large where isLarge(r).
    template <class IsLarge>
    void measure(IsLarge isLarge) {
        count = 0;
        for (unsigned r = 0; r < SYNTH_RING_ROWS; ++r) {
            row[r] = isLarge(r);
            count = static_cast<uint8_t>(count + row[r]);
        }
    }
};
