/*
 * Tests the sharing wire format end to end: frames built by encodeHello and encodeFrame are fed to
 * a FrameReader that must reassemble them however the bytes are split. The reader must reject a
 * bad header before buffering any payload, and stay failed afterwards. decodeHello must accept
 * only a payload that is right as a whole. isStrictUtf8 must accept well-formed UTF-8 and refuse
 * cut-short, overlong, surrogate and out-of-range sequences.
 */
#include <gtest/gtest.h>

#include "sharing/WireFormat.h"

namespace quelm::sharing {
namespace {

// Feeds all of `bytes` in a single call and returns the frames that came out. Whether feed
// succeeded comes back through `ok`, so a caller can check both the frames and the failure.
std::vector<Frame> feedAll(FrameReader& reader, const std::string& bytes, bool& ok) {
    std::vector<Frame> frames;
    ok = reader.feed(bytes, frames);
    return frames;
}

TEST(WireFormat, FramesSurviveAnySplitOfTheStream) {
    const std::string stream = encodeHello({std::string(kPeerIdSize, '\x01'), "Calm Drifter #42"}) +
                               encodeFrame(FrameType::invite) + encodeFrame(FrameType::data, "artDecoLA") +
                               encodeFrame(FrameType::ping);
    FrameReader reader;
    std::vector<Frame> frames;
    // One byte per feed is the finest split: every header and payload straddles calls, so a reader
    // that only parsed whole chunks would lose or mangle frames here.
    for (char c : stream) ASSERT_TRUE(reader.feed(std::string_view(&c, 1), frames));
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].type, FrameType::hello);
    EXPECT_EQ(frames[1].type, FrameType::invite);
    EXPECT_EQ(frames[2].payload, "artDecoLA");
    EXPECT_EQ(frames[3].type, FrameType::ping);
    // After the last frame is taken out, nothing may stay buffered.
    EXPECT_EQ(reader.buffered(), 0u);
    const auto hello = decodeHello(frames[0].payload);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->displayName, "Calm Drifter #42");
    EXPECT_EQ(hello->peerId, std::string(kPeerIdSize, '\x01'));
}

TEST(WireFormat, BadHeadersFailBeforeAnyPayloadIsBuffered) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case is either a three-byte header or plain text that the reader must reject as it
    // arrives; `what` names the case in any failure.
    const Case cases[] = {
        {"data longer than a message", std::string("\x05\x01\x01", 3)},
        {"the largest length there is", std::string("\x05\xFF\xFF", 3)},
        {"an unknown type", std::string("\x09\x00\x00", 3)},
        {"type zero", std::string("\x00\x00\x00", 3)},
        {"a payload on an empty frame", std::string("\x07\x00\x01", 3)},
        {"a hello too long", std::string("\x01\x00\x52", 3)},
        {"garbage", std::string("GET / HTTP/1.1\r\n")},
    };
    for (const auto& c : cases) {
        FrameReader reader;
        bool ok = true;
        // ok starts true, so a feed that never reports failure cannot pass by the default.
        EXPECT_TRUE(feedAll(reader, c.bytes, ok).empty()) << c.what;
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(reader.buffered(), 0u) << c.what;
        std::vector<Frame> after;
        // Once failed, the reader must refuse even a well-formed ping.
        EXPECT_FALSE(reader.feed(encodeFrame(FrameType::ping), after)) << c.what << ": a failed stream stays failed";
    }
}

TEST(WireFormat, HelloIsCheckedWhole) {
    const std::string id(kPeerIdSize, '\x07');
    // Drops the kHeaderSize header bytes so that decodeHello sees the payload alone.
    auto payloadOf = [](const std::string& frame) { return frame.substr(kHeaderSize); };
    EXPECT_TRUE(decodeHello(payloadOf(encodeHello({id, ""}))));
    std::string wrongVersion = payloadOf(encodeHello({id, "x"}));
    // Changing only the first payload byte must make the whole hello fail.
    wrongVersion[0] = 2;
    EXPECT_FALSE(decodeHello(wrongVersion));
    // Cutting the payload to kPeerIdSize bytes leaves it short, which must fail.
    EXPECT_FALSE(decodeHello(payloadOf(encodeHello({id, "x"})).substr(0, kPeerIdSize)));
    // A hand-built payload whose name is a cut-short UTF-8 sequence must fail, so the name is held
    // to strict UTF-8.
    EXPECT_FALSE(decodeHello(std::string(1, '\x01') + id + "\xC3"));
    // A name one byte over kMaxDisplayNameBytes must fail, even though it is valid UTF-8.
    EXPECT_FALSE(decodeHello(std::string(1, '\x01') + id + std::string(kMaxDisplayNameBytes + 1, 'a')));
}

TEST(WireFormat, StrictUtf8) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"artDecoLA", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x8C\x99", true},
        {"", true},
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xFF", false},
        {"art\x80", false},  // stray continuation
        {"\xE2\x82", false},
    };
    // The text goes into the failure message, so a failing case names itself.
    for (const auto& c : cases) EXPECT_EQ(isStrictUtf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace quelm::sharing
