/*
 * Tests the command-line helpers the tools share. It covers number parsing that accepts only
 * whole, finite numbers, compound values split on separators, and time, count and positive ranges.
 * It also covers how text is quoted into messages, option stepping with Arguments, and pixel sizes
 * from a scale. Every rejection is a UsageError whose message names the option and quotes the
 * value it refused.
 */
#include <gtest/gtest.h>

#include "ToolArgs.h"
#include "ToolOutput.h"

#include <string>

namespace quelm::tools {
namespace {

TEST(ToolArgs, NumbersAreFiniteAndWrittenWhole) {
    const std::pair<const char*, double> good[] = {{"5", 5}, {"-2.5", -2.5}, {"1e3", 1000}, {"+0.125", 0.125}};
    for (const auto& [text, value] : good) EXPECT_EQ(parseNumber("--time", text), value) << text;
    // The number must be the whole text: surrounding spaces, trailing junk, hexadecimal,
    // infinities, NaN and a value like 1e999 that overflows all throw.
    for (const char* text : {"", "5abc", " 5", "5 ", "inf", "-inf", "nan", "1e999", "0x10", "+-1", "1,5"}) {
        EXPECT_THROW(parseNumber("--time", text), UsageError) << '"' << text << '"';
    }
}

TEST(ToolArgs, CompoundValuesMatchTheirShapeExactly) {
    EXPECT_EQ(parseNumbers("--size", "1024x768", "x", "WxH"), (std::vector<double>{1024, 768}));
    EXPECT_EQ(parseNumbers("--click", "10,-20@3.5", ",@", "X,Y@T"), (std::vector<double>{10, -20, 3.5}));
    // Each bad text has an empty part, too many or too few parts, separators in the wrong order,
    // trailing junk or a non-finite part.
    const std::pair<const char*, const char*> bad[] = {
        {"10x10junk", "x"}, {"10x", "x"},     {"x10", "x"},    {"10x10x10", "x"}, {"10", "x"},
        {"nanx5", "x"},     {"1,2@3x", ",@"}, {"1@2,3", ",@"}, {"1,2", ",@"},
    };
    for (const auto& [text, separators] : bad) {
        try {
            parseNumbers("--size", text, separators, "the form");
            ADD_FAILURE() << text;
        } catch (const UsageError& e) {
            // Says what it wanted, not only what it got.
            EXPECT_EQ(std::string(e.what()),
                      "--size: expected the form, each a finite number: \"" + std::string(text) + '"');
        }
    }
}

TEST(ToolArgs, TimesStayWithinTheRangeTheToolsRender) {
    EXPECT_EQ(parseTime("--time", "0"), 0);
    // 1e9 is accepted and equals kMaxSceneTime, the top of the allowed time range; checkTime does
    // the same check on a number already parsed.
    EXPECT_EQ(parseTime("--time", "1e9"), kMaxSceneTime);
    EXPECT_EQ(checkTime("--click", 1e9, "1,2@1e9"), 1e9);
    EXPECT_THROW(checkTime("--click", -1, "1,2@-1"), UsageError);
    for (const char* text : {"-0.5", "1.000001e9", "1e15", "1e308", "inf"}) {
        try {
            parseTime("--time", text);
            ADD_FAILURE() << text;
        } catch (const UsageError& e) {
            // "inf" is refused as not finite before any range check; the other texts are finite
            // but outside 0 to 1e9, so the message names that range.
            EXPECT_NE(std::string(e.what()).find(std::string_view(text) == "inf" ? "finite" : "from 0 to 1e9"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST(ToolArgs, QuotedTextsShowWhatATerminalWouldActOnEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b[2J\x1b]0;title\x07", R"("\x1b[2J\x1b]0;title\x07")"},  // clears the screen, retitles the window
        {"tab\tnew\nline\r\x7f", R"("tab\x09new\x0aline\x0d\x7f")"},
        {"\xc2\x9b"
         "31m",
         R"("\u009b31m")"},  // the one-character CSI, as UTF-8
        {"\x9b"
         "31m\xff\xc3",
         R"("\x9b31m\xff\xc3")"},  // bytes that are not UTF-8
        {R"(a"b\c)", R"("a\"b\\c")"},
        // Format characters that reorder what follows, show as nothing or break the line.
        {"txt.\u202Egnp.exe\u202C", R"("txt.\u202egnp.exe\u202c")"},
        {"\u200B\u200F\u202A\u2066\u2069\u2028\u2029\u061C\uFEFF",
         R"("\u200b\u200f\u202a\u2066\u2069\u2028\u2029\u061c\ufeff")"},
        {"caf\xc3\xa9 \xe2\x9c\xa6 \xf0\x9f\x8c\x99",
         "\"caf\xc3\xa9 \xe2\x9c\xa6 \xf0\x9f\x8c\x99\""},  // shown as they are
    };
    // Control bytes, bytes that are not UTF-8, quotes, backslashes and the listed format
    // characters come out escaped, while printable multibyte characters pass through unchanged.
    for (const auto& [text, shown] : cases) EXPECT_EQ(quotedShort(text), shown);
    // The cut counts input bytes, not output: 100 escape bytes keep 64, each shown as the four
    // characters \x1b, followed by "..." before the closing quote.
    EXPECT_EQ(
        quotedShort(std::string(100, '\x1b')), '"' + [] {
            std::string escaped;
            for (int i = 0; i < 64; ++i) escaped += "\\x1b";
            return escaped;
        }() + "...\"");
}

TEST(ToolArgs, LongTextsAreQuotedCutShort) {
    EXPECT_EQ(quotedShort("saltLamp"), "\"saltLamp\"");
    EXPECT_EQ(quotedShort(std::string(64, 'a')), '"' + std::string(64, 'a') + '"');
    // Exactly 64 bytes are shown whole; beyond that, the first 64 are kept and "..." marks the
    // cut.
    EXPECT_EQ(quotedShort(std::string(100'000, 'a')), '"' + std::string(64, 'a') + "...\"");
    // Never halfway through a character: 63 bytes, then a two-byte "é" that would straddle the cut.
    EXPECT_EQ(quotedShort(std::string(63, 'a') + "\xC3\xA9" + std::string(10, 'b')),
              '"' + std::string(63, 'a') + "...\"");
    // Bytes that are no character at all are cut one by one, and a part of them shown.
    const std::string shown = quotedShort(std::string(100, '\x80'));
    // Each 0x80 byte is escaped on its own, as four characters.
    EXPECT_EQ(shown.substr(0, 9), "\"\\x80\\x80") << shown;
    // 2 quotes + 64 bytes × 4 characters + 3 dots = 261.
    EXPECT_EQ(shown.size(), 2 + 64 * 4 + 3u) << shown;
}

TEST(ToolArgs, CountsAndPositiveRanges) {
    EXPECT_EQ(parseCount("--haiku", "2", 2), 2u);
    // "3" is over the limit 2; fractions, negatives, junk and even a leading plus are refused.
    for (const char* text : {"3", "2.5", "-1", "", "1x", "+1"})
        EXPECT_THROW(parseCount("--haiku", text, 2), UsageError) << text;
    EXPECT_EQ(parsePositive("--scale", "4", 4), 4);
    // 4.01 is over the limit 4, and 0, negatives and 1e-400 are refused.
    for (const char* text : {"0", "-1", "4.01", "1e-400"})
        EXPECT_THROW(parsePositive("--scale", text, 4), UsageError) << text;
}

TEST(ToolArgs, OptionsTakeTheirValuesAndNameWhatIsWrong) {
    const char* argv[] = {"tool", "--scale", "2", "--bogus", "--out"};
    Arguments args(5, const_cast<char**>(argv));
    // next steps to each option in turn; value then takes the argument after it.
    ASSERT_TRUE(args.next());
    EXPECT_EQ(args.option(), "--scale");
    EXPECT_EQ(args.value(), "2");
    ASSERT_TRUE(args.next());
    try {
        // unknown throws for the current option and quotes its name.
        args.unknown();
        ADD_FAILURE();
    } catch (const UsageError& e) {
        EXPECT_STREQ(e.what(), "unknown option: \"--bogus\"");
    }
    ASSERT_TRUE(args.next());
    try {
        args.value();  // the command line ends after the option
        ADD_FAILURE();
    } catch (const UsageError& e) {
        EXPECT_STREQ(e.what(), "--out needs a value");
    }
    // --out was the last argument, so nothing is left.
    EXPECT_FALSE(args.next());
}

TEST(ToolOutput, PixelSizesRoundAndStayWithinTheLimit) {
    EXPECT_EQ(pixelSize({1024, 768}, 1).width, 1024);
    EXPECT_EQ(pixelSize({1024, 768}, 0.5).height, 384);
    // 10 × 0.05 = 0.5, which rounds up to 1.
    EXPECT_EQ(pixelSize({10, 10}, 0.05).width, 1);  // half a pixel rounds up
    EXPECT_EQ(pixelSize({8192, 8192}, 1).height, 8192);
    // 10 × 0.04 = 0.4, which rounds down to 0, and zero pixels is an error.
    EXPECT_THROW(pixelSize({10, 10}, 0.04), UsageError);  // rounds to no pixel
    EXPECT_THROW(pixelSize({1024, 1}, 0.0001), UsageError);
    // 8192 × 1.0001 ≈ 8192.8 rounds to 8193, one over the largest size accepted, where 8192
    // passes.
    EXPECT_THROW(pixelSize({8192, 8192}, 1.0001), UsageError);
    EXPECT_THROW(pixelSize({8192, 8192}, 4), UsageError);
}

}  // namespace
}  // namespace quelm::tools
