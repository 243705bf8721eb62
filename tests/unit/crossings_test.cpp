#include "decoder/crossings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Crossings of signed values (as bytes less 128) about 0: each where the
// signal last changed sides before it went past the hysteresis on the new
// side, interpolated between the two samples; wandering inside the
// hysteresis makes no crossing of its own.
TEST(CrossingScanner, CountsACrossingOncePastTheHysteresis) {
    struct Case {
        const char* name;
        std::vector<int> values;
        double hysteresis;
        std::vector<double> crossings;
    };
    const Case cases[] = {
        {"one step down", {100, 100, 40, -60, -100}, 10, {2.4}},
        {"noise while it falls", {100, 100, 4, -3, 5, -8, -60, -100}, 10, {4.0 + 5.0 / 13.0}},
        {"noise while it rises", {-100, -100, -9, 9, -9, 9, 60}, 10, {4.5}},
        {"back before the hysteresis", {100, 9, -9, 9, 60}, 10, {}},
        {"a low level, a small hysteresis", {10, 8, -1, -9, 1, 9}, 2, {1 + 8.0 / 9.0, 3.9}},
        {"the same under a large one", {10, 8, -1, -9, 1, 9}, 10, {}},
        {"the first side taken, no crossing", {0, 0, 50, 60}, 10, {}},
        {"the first sample only before the next", {-100, 50, -50}, 10, {1.5}},
        {"0 counts as high", {-50, -50, 0, 50, -50}, 10, {2.0, 3.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int8_t> samples;
        for (int value : c.values) {
            samples.push_back(static_cast<int8_t>(static_cast<uint8_t>(128 + value)));
        }
        CrossingScanner scanner(samples.data(), 0, static_cast<int32_t>(samples.size()), 0.0f,
                                c.hysteresis);
        std::vector<double> crossings;
        for (double crossing = scanner.next(); crossing >= 0.0; crossing = scanner.next()) {
            crossings.push_back(crossing);
        }
        ASSERT_EQ(crossings.size(), c.crossings.size());
        for (size_t i = 0; i < crossings.size(); ++i) {
            EXPECT_NEAR(crossings[i], c.crossings[i], 1e-9);
        }
    }
}

// The scan keeps to its range: the sample at `begin` is only the one before
// the first, and none at `end` or after is read.
TEST(CrossingScanner, ReadsOnlyItsRange) {
    const std::vector<int> values = {-50, 50, -50, 50, -50};
    std::vector<int8_t> samples;
    for (int value : values) {
        samples.push_back(static_cast<int8_t>(static_cast<uint8_t>(128 + value)));
    }
    CrossingScanner scanner(samples.data(), 1, 4, 0.0f, 10);
    EXPECT_NEAR(scanner.next(), 2.5, 1e-9);
    EXPECT_LT(scanner.next(), 0.0);
    EXPECT_EQ(scanner.position(), 4);
}

}  // namespace
