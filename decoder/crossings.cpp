/*
 * Finds crossings of dc to a fraction of a sample: next() notes each change of sign but returns
 * the latest only once the signal clears the hysteresis band beyond it.
 */
#include "crossings.h"

CrossingScanner::CrossingScanner(const int8_t* samples, int32_t begin, int32_t end, float dc,
                                 double hysteresis)
    : samples_(samples), position_(begin + 1), end_(end), dc_(dc), hysteresis_(hysteresis) {
    // With an empty range no sample is read, and next() returns -1 at once.
    if (begin < end) {
        previous_ = valueAt(begin);
    }
}

double CrossingScanner::valueAt(int32_t index) const {
    return static_cast<double>(static_cast<uint8_t>(samples_[index])) - 128 -
           static_cast<double>(dc_);
}

double CrossingScanner::next() {
    while (position_ < end_) {
        const int32_t index = position_++;
        const double before = previous_;
        const double now = valueAt(index);
        previous_ = now;
        // Zero counts as above, so the divisor is never 0; -3 at sample 9 and 1 at sample 10 give
        // 9.75.
        if (before < 0 && now >= 0) {
            lastUp_ = (index - 1) + -before / (now - before);
        } else if (before >= 0 && now < 0) {
            lastDown_ = (index - 1) + before / (before - now);
        }
        // The first side reached only sets side_, as nothing was crossed yet.
        if (now > hysteresis_ && side_ != 1) {
            const bool crossed = side_ == -1;
            side_ = 1;
            if (crossed) {
                return lastUp_;
            }
        } else if (now < -hysteresis_ && side_ != -1) {
            const bool crossed = side_ == 1;
            side_ = -1;
            if (crossed) {
                return lastDown_;
            }
        }
    }
    return -1.0;
}
