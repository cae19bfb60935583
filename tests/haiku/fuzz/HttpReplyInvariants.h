#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "haiku/HttpReply.h"

namespace quelm {

// What a reply made of `bytes` ends as.
struct HttpReplyEnd {
    HttpReply::State state;
    int status;
    std::string body;
    bool operator==(const HttpReplyEnd&) const = default;
};

// An input to the reply's fuzz target: its first byte gives the body's bound (0-504 bytes) and
// whether the connection ends after the rest, the response's bytes, which come in pieces of sizes
// drawn from the input itself.
class HttpReplyFuzzInput {
public:
    explicit HttpReplyFuzzInput(std::string_view input)
        : control_(input.empty() ? 0 : std::uint8_t(input.front())), bytes_(input.substr(input.empty() ? 0 : 1)) {}

    std::size_t bound() const { return (control_ & 0x3f) * 8u; }
    bool closes() const { return control_ & 0x40; }
    std::string_view bytes() const { return bytes_; }

    // What breaks a rule of the reply when it reads the bytes, or nothing: it takes no more than it
    // is given, and less only once it has ended, and nothing after that; the body stays within its
    // bound and only grows; what is taken stays within the bounds of heads, framing and body; an
    // interim response never ends it; and however the bytes are cut, it ends the same, with the same
    // response when it is complete.
    std::optional<std::string> fault() const {
        HttpReply reply(bound());
        std::size_t at = 0;
        std::uint64_t draw = 0xcbf29ce484222325u;
        for (const char c : bytes_) draw = (draw ^ std::uint8_t(c)) * 0x100000001b3u;
        while (at < bytes_.size() && reply.state() == HttpReply::State::reading) {
            draw = draw * 6364136223846793005u + 1442695040888963407u;
            const std::size_t piece = (draw >> 60) < 12 ? 1 + (draw >> 33) % 16 : 1 + (draw >> 33) % 4096;
            const std::string_view given = bytes_.substr(at, piece);
            const std::string before = reply.body();
            const std::size_t taken = reply.take(given);
            if (taken > given.size()) return "took more than it was given";
            if (taken < given.size() && reply.state() == HttpReply::State::reading) return "stopped while reading";
            if (!reply.body().starts_with(before)) return "the body changed what it held";
            if (reply.body().size() > bound()) return "the body passed its bound";
            at += taken;
            if (taken < given.size()) break;
        }
        if (closes()) reply.closed();
        if (closes() && reply.state() == HttpReply::State::reading) return "still reading after the end";
        if (reply.state() != HttpReply::State::reading && reply.take(bytes_.substr(at)) != 0)
            return "took bytes after it ended";
        if (at > HttpReply::maximumHeadBytes + reply.maximumFramingBytes() + bound())
            return "took more than its bounds";
        const bool interim = reply.status() >= 100 && reply.status() < 200 && reply.status() != 101;
        if (reply.state() == HttpReply::State::complete && interim) return "ended on an interim response";
        const HttpReplyEnd end = endOf(reply), inOnePiece = whole();
        if (end.state != inOnePiece.state || (end.state == HttpReply::State::complete && end != inOnePiece))
            return "ended otherwise when cut otherwise";
        return std::nullopt;
    }

private:
    static HttpReplyEnd endOf(const HttpReply& reply) { return {reply.state(), reply.status(), reply.body()}; }

    // The reply read in one piece.
    HttpReplyEnd whole() const {
        HttpReply reply(bound());
        reply.take(bytes_);
        if (closes()) reply.closed();
        return endOf(reply);
    }

    std::uint8_t control_;
    std::string_view bytes_;
};

}  // namespace quelm
