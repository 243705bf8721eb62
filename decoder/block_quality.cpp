// A stand-in until the measurement lands: every figure 0, so that the index
// and the report lines that carry the figures can be built and tested.
#include "block_quality.h"

BlockQuality measureBlockQuality(const int8_t*, int32_t, float, double, int32_t, int32_t, int32_t) {
    return {};
}
