/*
 * Encodes and decodes the frames carried inside a link: encodeFrame and encodeHello build outgoing
 * bytes, FrameReader cuts an incoming stream into frames, checking each header against
 * payloadLimit, and decodeHello with isStrictUtf8 validates a hello's payload.
 */
#include "sharing/WireFormat.h"

#include "core/Unicode.h"

namespace quelm::sharing {
namespace {

// The largest payload each type may carry; a known type with a larger length is a broken stream.
std::optional<std::size_t> payloadLimit(std::uint8_t type) {
    // Any byte can be cast here; a type not listed matches no case and falls to nullopt, which
    // FrameReader treats as a broken stream.
    switch (static_cast<FrameType>(type)) {
        case FrameType::hello: return kMaxPayload;
        case FrameType::data: return kMaxDataBytes;
        case FrameType::invite:
        case FrameType::accept:
        case FrameType::decline:
        case FrameType::goodbye:
        // Frames that carry no payload must announce length 0.
        case FrameType::ping: return 0;
    }
    return std::nullopt;
}

}  // namespace

bool isStrictUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the last continuation byte; e.g. a lone 0xC3 at the end gives
        // 0 + 1 >= 1 and is rejected.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if (!isUtf8Continuation(cc)) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Each sequence length has a smallest code point it may encode; e.g. E0 80 80 decodes to
        // 0, below 0x800, so overlong forms fail here, while C0 and C1 never pass the lead-byte
        // ranges.
        const std::uint32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::string encodeFrame(FrameType type, std::string_view payload) {
    std::string out;
    out.reserve(kHeaderSize + payload.size());
    out.push_back(static_cast<char>(type));
    // Two big-endian length bytes: a 256-byte data payload gives 0x01 0x00.
    out.push_back(static_cast<char>((payload.size() >> 8) & 0xFF));
    out.push_back(static_cast<char>(payload.size() & 0xFF));
    out.append(payload);
    return out;
}

std::string encodeHello(const Hello& hello) {
    std::string payload;
    payload.push_back(static_cast<char>(kProtocolVersion));
    payload.append(hello.peerId);
    payload.append(hello.displayName.substr(0, kMaxDisplayNameBytes));
    return encodeFrame(FrameType::hello, payload);
}

std::optional<Hello> decodeHello(std::string_view payload) {
    if (payload.size() < 1 + kPeerIdSize) return std::nullopt;
    if (static_cast<std::uint8_t>(payload[0]) != kProtocolVersion) return std::nullopt;
    Hello hello;
    hello.peerId = std::string(payload.substr(1, kPeerIdSize));
    // Everything after the version byte and the 16-byte id is the name; an empty name passes.
    hello.displayName = std::string(payload.substr(1 + kPeerIdSize));
    if (hello.displayName.size() > kMaxDisplayNameBytes || !isStrictUtf8(hello.displayName)) {
        return std::nullopt;
    }
    return hello;
}

bool FrameReader::feed(std::string_view bytes, std::vector<Frame>& out) {
    if (failed_) return false;
    buffer_.append(bytes);
    std::size_t pos = 0;
    // Parses from offset pos and erases the consumed prefix once at the end, so several frames in
    // one read cost a single shift.
    while (buffer_.size() - pos >= kHeaderSize) {
        const auto type = static_cast<std::uint8_t>(buffer_[pos]);
        const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(buffer_[pos + 1])) << 8) |
                                   static_cast<unsigned char>(buffer_[pos + 2]);
        const auto limit = payloadLimit(type);
        // Judged from the header alone, before waiting for the payload: e.g. header 05 01 01
        // declares 257 bytes, over kMaxDataBytes, and fails at once.
        if (!limit || length > *limit) {
            failed_ = true;
            buffer_.clear();
            return false;
        }
        // Payload incomplete: the header and partial bytes stay buffered for the next feed.
        if (buffer_.size() - pos < kHeaderSize + length) break;
        out.push_back({static_cast<FrameType>(type), buffer_.substr(pos + kHeaderSize, length)});
        pos += kHeaderSize + length;
    }
    buffer_.erase(0, pos);
    return true;
}

}  // namespace quelm::sharing
