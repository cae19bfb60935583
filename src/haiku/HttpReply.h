#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelm {

// An HTTP/1.x response read as its bytes come off the connection, never holding more than its
// bounds: heads of at most `maximumHeadBytes` together (interim 1xx responses, read past to the
// final one, count against it), a body of at most `maximumBodyBytes`. The body may come with a
// length, chunked, or up to the connection's end, as RFC 9112 §6.3 tells them apart; a response
// that says or shows it is longer than the bound is refused as soon as that is known. Transfer
// codings other than chunked are left on the body. A chunked body's framing (sizes, extensions,
// trailers) has a bound of its own, in proportion to the body's: what a caller reads of the
// connection stays within the three.
class HttpReply {
public:
    enum class State { reading, complete, failed };
    // Why a response failed: it broke the protocol, passed one of its bounds, or the connection ended
    // before it was whole.
    enum class Failure { none, malformed, overBound, cutShort };
    // Which bound a response passed, when it did: a message names the one that stopped it.
    enum class Bound { none, head, framing, body };

    static constexpr std::size_t maximumHeadBytes = 16 * 1024;
    // A body sent in one-byte chunks takes five bytes of framing for each of its own; this leaves
    // room for chunk sizes written long, and a head's worth more for the trailer.
    static constexpr std::size_t framingBytesPerBodyByte = 8;

    explicit HttpReply(std::size_t maximumBodyBytes) : maximumBodyBytes_(maximumBodyBytes) {}

    // Takes the next bytes off the connection. Returns how many it took: fewer than given once
    // the response is complete or has failed, which the caller then stops reading.
    std::size_t take(std::string_view bytes);
    // The connection has ended: a body that runs up to its end is complete, anything else cut short
    // has failed.
    void closed();
    State state() const { return state_; }
    Failure failure() const { return failure_; }
    Bound passedBound() const { return passedBound_; }
    // The size of `bound` for this response.
    std::size_t bytesOf(Bound bound) const;
    // The final response's status; a 101 ends the response with no body.
    int status() const { return status_; }
    const std::string& body() const { return body_; }
    std::size_t maximumFramingBytes() const;

private:
    enum class Part { head, sizedBody, chunkSize, chunkData, chunkEnd, trailer, bodyToClose };

    std::size_t takeHead(std::string_view bytes);
    std::size_t takeLine(std::string_view bytes);
    std::size_t takeBody(std::string_view bytes);
    void headDone();
    void startBody(std::string_view fieldLines, bool http10);
    void chunkLineDone(std::string_view line);
    void fail(Failure why);
    void failPast(Bound bound);

    std::size_t maximumBodyBytes_;
    State state_ = State::reading;
    Failure failure_ = Failure::none;
    Bound passedBound_ = Bound::none;
    Part part_ = Part::head;
    std::string head_;              // the head, then each framing line of a chunked body as it comes
    std::size_t headBytes_ = 0;     // of every head so far, interim ones too
    std::size_t framingBytes_ = 0;  // of a chunked body
    int status_ = 0;
    std::uint64_t remaining_ = 0;  // of the body with a length, or of the chunk under way
    std::string body_;
};

}  // namespace quelm
