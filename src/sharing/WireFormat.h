#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelm::sharing {

// The frames two machines exchange inside their TLS link:
//   type (1 byte) | payload length (2 bytes, big-endian) | payload
// Lengths are checked against each type's own limit before any payload is buffered, so a peer
// can never make us hold more than one small frame.
enum class FrameType : std::uint8_t {
    hello = 1,    // protocol version (1 byte), peer id (16 bytes), display name (UTF-8, <= 64 bytes)
    invite = 2,   // the connecting side asks to join; empty
    accept = 3,   // empty
    decline = 4,  // empty
    data = 5,     // one message, 0..256 bytes
    goodbye = 6,  // the sender is closing this link; empty
    ping = 7,     // liveness; empty
};

inline constexpr std::uint8_t kProtocolVersion = 1;
inline constexpr std::size_t kHeaderSize = 3;
inline constexpr std::size_t kPeerIdSize = 16;
inline constexpr std::size_t kMaxDisplayNameBytes = 64;
inline constexpr std::size_t kMaxDataBytes = 256;
inline constexpr std::size_t kMaxPayload = 1 + kPeerIdSize + kMaxDisplayNameBytes;

struct Frame {
    FrameType type;
    std::string payload;
};

struct Hello {
    std::string peerId;  // kPeerIdSize raw bytes
    std::string displayName;
};

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool isStrictUtf8(std::string_view text);

std::string encodeFrame(FrameType type, std::string_view payload = {});
std::string encodeHello(const Hello& hello);
// None when the payload is not a well-formed hello of our protocol version.
std::optional<Hello> decodeHello(std::string_view payload);

// Splits a byte stream into frames. Once it sees a malformed header it stays failed.
class FrameReader {
public:
    // Appends bytes and moves every complete frame to `out`. Returns false if the stream is bad.
    bool feed(std::string_view bytes, std::vector<Frame>& out);
    bool failed() const { return failed_; }
    std::size_t buffered() const { return buffer_.size(); }

private:
    std::string buffer_;
    bool failed_ = false;
};

}  // namespace quelm::sharing
