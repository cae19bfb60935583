#include <gtest/gtest.h>

#include "app/FrameStats.h"

namespace quelm {
namespace {

TEST(FrameStats, ReportsEachPeriodFromItsOwnFrames) {
    FrameStats stats(5);
    EXPECT_FALSE(stats.frameShown(100, 3, 10));  // opens the period
    // 50 frames a second for 5 s, one of them late, using 0.5 s of CPU in all.
    std::optional<std::string> line;
    for (int i = 1; i <= 250 && !line; ++i) {
        const double t = 100 + i * 0.02 + (i >= 100 ? 0.03 : 0);  // frame 100 comes 30 ms late
        line = stats.frameShown(t, i == 7 ? 12.5 : 4, 10 + 0.5 * i / 250);
        if (i < 249) {
            EXPECT_FALSE(line) << i;
        }
    }
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("longest gap 50.0 ms"), std::string::npos) << *line;
    EXPECT_NE(line->find("slowest frame 12.5 ms"), std::string::npos) << *line;
    EXPECT_NE(line->find("CPU 2.0 ms a frame (10 % of a core)"), std::string::npos) << *line;
    // The next period starts afresh: one slow second of 10 frames.
    line.reset();
    for (int i = 1; i <= 12 && !line; ++i) line = stats.frameShown(105.01 + i * 0.5, 1, 10.5 + 0.01 * i);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("2.0 frames/s, longest gap 500.0 ms, slowest frame 1.0 ms"), std::string::npos) << *line;
}

}  // namespace
}  // namespace quelm
