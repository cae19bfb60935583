/*
 * Checks that display names are drawn from fixed adjective and noun lists with a two-digit number,
 * and that two managers get distinct 16-byte peer ids.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "sharing/MultipeerManager.h"

namespace quelm {
namespace {

TEST(DisplayName, DrawsAdjectiveNounAndNumberFromTheirLists) {
    const std::regex shape(
        "(Quiet|Gentle|Calm|Soft|Still|Warm) (Listener|Observer|Drifter|Watcher|Dreamer) #([0-9]{2})");
    std::set<std::string> adjectives, nouns;
    std::set<int> numbers;
    // 4000 seeds must reach every adjective, noun and number from 10 to 99, so a value the
    // generator can never draw fails the counts below.
    for (std::uint64_t seed = 0; seed < 4000; ++seed) {
        SplitMix64 rng(seed);
        const std::string name = displayName(rng);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(name, m, shape)) << name;
        adjectives.insert(m[1]);
        nouns.insert(m[2]);
        numbers.insert(std::stoi(m[3]));
    }
    EXPECT_EQ(adjectives.size(), 6u);
    EXPECT_EQ(nouns.size(), 5u);
    EXPECT_EQ(numbers.size(), 90u);
    EXPECT_EQ(*numbers.begin(), 10);
    EXPECT_EQ(*numbers.rbegin(), 99);
}

TEST(DisplayName, TwoManagersAreTwoPeersEvenUnderOneName) {
    MultipeerManager a, b;
    EXPECT_FALSE(a.myPeerID() == b.myPeerID());
    EXPECT_EQ(a.myPeerID().id.size(), 16u);
}

}  // namespace
}  // namespace quelm
