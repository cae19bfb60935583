#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "HttpReplyInvariants.h"

namespace quelm {
namespace {

std::vector<std::string> seeds() {
    std::vector<std::string> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(QUELM_HTTP_REPLY_CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::ranges::sort(inputs);  // the same order wherever the directory is read
    return inputs;
}

// `input` changed a little: a byte replaced, a piece of HTTP put in, a range dropped or doubled.
void mutate(std::string& input, std::mt19937_64& random) {
    // clang-format off
    static constexpr std::array<std::string_view, 18> pieces = {
        "\r\n", "\r\n\r\n", " ", "\t", ",", ";", ":", "0", "1", "f", "chunked", "gzip", "101", "2000",
        "Transfer-Encoding: ", "Content-Length: ", "HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.0 "};
    // clang-format on
    const auto below = [&](std::size_t n) { return n == 0 ? 0 : std::size_t(random() % n); };
    const std::size_t at = below(input.size() + 1);
    switch (random() % 4) {
        case 0:
            if (at < input.size()) input[at] = char(random());
            break;
        case 1: input.insert(at, pieces[below(pieces.size())]); break;
        case 2: input.erase(at, below(16)); break;
        default: input.insert(at, input.substr(at, below(64))); break;
    }
}

// The fuzz target's seeds, and mutations of them, keep every rule of the reply.
TEST(HttpReplyFuzzTest, SeedsAndTheirMutationsKeepTheRules) {
    const std::vector<std::string> corpus = seeds();
    ASSERT_FALSE(corpus.empty());
    for (const std::string& seed : corpus) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(HttpReplyFuzzInput(seed).fault(), std::nullopt);
    }
    std::mt19937_64 random(54);
    for (int i = 0; i < 20000; ++i) {
        std::string input = corpus[random() % corpus.size()];
        for (int n = 1 + int(random() % 4); n > 0; --n) mutate(input, random);
        const std::optional<std::string> fault = HttpReplyFuzzInput(input).fault();
        ASSERT_EQ(fault, std::nullopt) << testing::PrintToString(input);
    }
}

}  // namespace
}  // namespace quelm
