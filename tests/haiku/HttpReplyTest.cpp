#include "haiku/HttpReply.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace quelm {
namespace {

using State = HttpReply::State;

struct Outcome {
    State state;
    int status = 0;
    std::string body;
    std::size_t taken = 0;
};

// `bytes` as they come off a connection, `piece` at a time, then the connection's end if `closes`.
Outcome read(const std::string& bytes, std::size_t piece, bool closes, std::size_t bound = 16) {
    HttpReply reply(bound);
    std::size_t taken = 0;
    for (std::size_t at = 0; at < bytes.size() && reply.state() == State::reading; at += piece)
        taken += reply.take(std::string_view(bytes).substr(at, piece));
    if (closes) reply.closed();
    return {reply.state(), reply.status(), reply.body(), taken};
}

TEST(HttpReplyTest, ABodyComesWholeHoweverItIsFramedAndCut) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        bool closes;
        State state;
        std::string body;
        int status = 200;
    };
    const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
    const Case cases[] = {
        {"a length", ok + "Content-Length: 5\r\n\r\nhello", false, State::complete, "hello"},
        {"a length, then more", ok + "content-length:  5 \r\n\r\nhelloworld", false, State::complete, "hello"},
        {"no length: up to the end", ok + "\r\nhello", true, State::complete, "hello"},
        {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhe\r\n3;ext=1\r\nllo\r\n0\r\nTrailer: x\r\n\r\n",
         false, State::complete, "hello"},
        {"chunked wins over a length",
         ok + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false, State::complete,
         "hello"},
        {"no body for 204", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", false, State::complete, "", 204},
        {"cut short with a length", ok + "Content-Length: 5\r\n\r\nhel", true, State::failed, "hel"},
        {"chunked, cut short", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", true, State::failed, "hello"},
        {"a length over the bound", ok + "Content-Length: 17\r\n\r\n", false, State::failed, ""},
        {"a length beyond any number", ok + "Content-Length: 99999999999999999999999\r\n\r\n", false, State::failed,
         ""},
        {"a broken length", ok + "Content-Length: 5x\r\n\r\nhello", false, State::failed, ""},
        {"a chunk over the bound", ok + "Transfer-Encoding: chunked\r\n\r\n11\r\n", false, State::failed, ""},
        {"chunks over the bound", ok + "Transfer-Encoding: chunked\r\n\r\n9\r\n123456789\r\n9\r\n", false,
         State::failed, "123456789"},
        {"a broken chunk size", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", false, State::failed, ""},
        {"no line end after a chunk", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nheXX", false, State::failed, "he"},
        {"a body to the end over the bound", ok + "\r\n" + std::string(17, 'a'), true, State::failed, ""},
        {"no status line", "hello\r\n\r\n", false, State::failed, ""},
        // Interim responses are read past to the final one; 101 ends the exchange.
        {"100 Continue first", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 5\r\n\r\nhello", false,
         State::complete, "hello"},
        {"103 Early Hints and 100 first",
         "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\nContent-Length: 3\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" + ok +
             chunked,
         false, State::complete, "hello"},
        {"101 Switching Protocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n" + ok + chunked, false, State::complete,
         "", 101},
        // Lengths: repeated alike they are one; differing, broken or missing they are refused.
        {"a length listed twice", ok + "Content-Length: 5, 5\r\n\r\nhelloworld", false, State::complete, "hello"},
        {"a length on two lines", ok + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", false, State::complete,
         "hello"},
        {"two lengths on two lines", ok + "Content-Length: 5\r\nContent-Length: 3\r\n\r\nhello", false, State::failed,
         ""},
        {"two lengths in a list", ok + "Content-Length: 3, 5\r\n\r\nhello", false, State::failed, ""},
        {"an empty length", ok + "Content-Length: \r\n\r\nhello", false, State::failed, ""},
        {"a negative length", ok + "Content-Length: -5\r\n\r\nhello", false, State::failed, ""},
        // Transfer codings: chunked only as the last, a whole word in any case; else up to the end.
        {"chunked in capitals", ok + "Transfer-Encoding: CHUNKED\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false,
         State::complete, "hello"},
        {"chunked after another coding",
         ok + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n" +
             "Content-Length: 1\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         false, State::complete, "hello"},
        {"another coding last runs to the end",
         ok + "Transfer-Encoding: chunked, gzip\r\nContent-Length: 2\r\n\r\nhello", true, State::complete, "hello"},
        {"xchunked is not chunked", ok + "Transfer-Encoding: xchunked\r\n\r\n5\r\nhello", true, State::complete,
         "5\r\nhello"},
        {"chunked twice", ok + "Transfer-Encoding: chunked, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false,
         State::failed, ""},
        {"no coding", ok + "Transfer-Encoding: ,\r\nContent-Length: 5\r\n\r\nhello", false, State::failed, ""},
        {"chunked from HTTP/1.0", "HTTP/1.0 200 OK\r\n" + chunked, false, State::failed, ""},
        // A folded field line continues the field before it.
        {"a folded length", ok + "Content-Length:\r\n 5\r\n\r\nhelloworld", false, State::complete, "hello"},
        {"a folded coding", ok + "Transfer-Encoding: gzip,\r\n\tchunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false,
         State::complete, "hello"},
        // The status line: a version, three digits, then a reason or nothing.
        {"no reason", "HTTP/1.1 200\r\nContent-Length: 5\r\n\r\nhello", false, State::complete, "hello"},
        {"four digits", "HTTP/1.1 2000 OK\r\nContent-Length: 5\r\n\r\nhello", false, State::failed, ""},
        {"two digits", "HTTP/1.1 20 OK\r\nContent-Length: 5\r\n\r\nhello", false, State::failed, ""},
        {"a status beyond 599", "HTTP/1.1 600 OK\r\nContent-Length: 5\r\n\r\nhello", false, State::failed, ""},
        {"no version digit", "HTTP/1.x 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, State::failed, ""},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t(1), std::size_t(7), c.bytes.size()}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", in pieces of " << piece);
            const Outcome o = read(c.bytes, piece, c.closes);
            EXPECT_EQ(o.state, c.state);
            if (c.state == State::complete) {
                EXPECT_EQ(o.status, c.status);
                EXPECT_EQ(o.body, c.body);
            }
        }
    }
}

// A failure says which kind it is, so that a caller can tell a bound passed from a broken reply, and
// which bound it passed: interim heads count against the heads' bound, a trailer against the
// framing's.
TEST(HttpReplyTest, AFailureSaysWhetherTheReplyBrokeTheProtocolWasCutShortOrWhichBoundItPassed) {
    using Failure = HttpReply::Failure;
    using Bound = HttpReply::Bound;
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    std::string interim;  // heads together past their bound, each of them short
    while (interim.size() <= HttpReply::maximumHeadBytes) interim += "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string endlessLine(HttpReply(16).maximumFramingBytes(), 'a');
    const struct {
        const char* what;
        std::string bytes;
        bool closes;
        Failure failure;
        Bound bound = Bound::none;
    } cases[] = {
        {"a length over the bound", ok + "Content-Length: 17\r\n\r\n", false, Failure::overBound, Bound::body},
        {"a chunk over the bound", chunked + "11\r\n", false, Failure::overBound, Bound::body},
        {"a body to the end over the bound", ok + "\r\n" + std::string(17, 'a'), true, Failure::overBound, Bound::body},
        {"a head over its bound", ok + "X: " + std::string(HttpReply::maximumHeadBytes, 'a'), false, Failure::overBound,
         Bound::head},
        {"interim heads over their bound", interim + ok + "Content-Length: 5\r\n\r\nhello", false, Failure::overBound,
         Bound::head},
        {"endless chunk extensions", chunked + "1;" + endlessLine, false, Failure::overBound, Bound::framing},
        {"an endless trailer", chunked + "0\r\nX: " + endlessLine, false, Failure::overBound, Bound::framing},
        {"a broken length", ok + "Content-Length: 5x\r\n\r\nhello", false, Failure::malformed},
        {"a broken chunk size", chunked + "zz\r\n", false, Failure::malformed},
        {"a broken status line", "HTTP/1.1 2000 OK\r\n\r\n", false, Failure::malformed},
        {"cut short with a length", ok + "Content-Length: 5\r\n\r\nhel", true, Failure::cutShort},
        {"cut short in its head", ok + "Content-Le", true, Failure::cutShort},
        {"whole", ok + "Content-Length: 5\r\n\r\nhello", false, Failure::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpReply reply(16);
        for (std::size_t at = 0; at < c.bytes.size() && reply.state() == State::reading; at += 7)
            reply.take(std::string_view(c.bytes).substr(at, 7));
        if (c.closes) reply.closed();
        EXPECT_EQ(reply.failure(), c.failure);
        EXPECT_EQ(reply.passedBound(), c.bound);
    }
}

// `body` in chunks of `size` bytes, as a chunked response.
std::string inChunks(const std::string& body, std::size_t size) {
    std::string bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += size) {
        const std::string chunk = body.substr(at, size);
        bytes += (std::ostringstream() << std::hex << chunk.size()).str() + "\r\n" + chunk + "\r\n";
    }
    return bytes + "0\r\n\r\n";
}

// However small its chunks, a body within its bound comes whole.
TEST(HttpReplyTest, ABodyWithinItsBoundComesInChunksOfAnySize) {
    constexpr std::size_t bound = 16 * 1024;
    for (const std::size_t length : {std::size_t(4096), bound}) {
        std::string body(length, ' ');
        for (std::size_t i = 0; i < length; ++i) body[i] = char('a' + i % 26);
        for (const std::size_t chunk : {std::size_t(1), std::size_t(3)}) {
            SCOPED_TRACE(::testing::Message() << length << " bytes in chunks of " << chunk);
            const Outcome o = read(inChunks(body, chunk), 4096, false, bound);
            EXPECT_EQ(o.state, State::complete);
            EXPECT_EQ(o.body, body);
        }
    }
}

// Whatever a runner sends, what the reply takes stays within the bounds of the head, the framing and
// the body: a head without end, interim responses without end, a chunk extension without end, a
// flood of tiny chunks, of empty extensions or of trailer lines.
TEST(HttpReplyTest, WhatIsTakenStaysWithinTheBounds) {
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const auto repeated = [](const std::string& text, int times) {
        std::string s;
        for (int i = 0; i < times; ++i) s += text;
        return s;
    };
    const std::string floods[] = {
        "HTTP/1.1 200 OK\r\nX: " + std::string(1 << 20, 'x'),
        repeated("HTTP/1.1 100 Continue\r\n\r\n", 100'000),
        chunked + "1;" + std::string(1 << 20, 'x'),
        chunked + repeated("1\r\na\r\n", 100'000),
        chunked + repeated("1;;;;;;;;;;;;;;;\r\na\r\n", 100'000),
        chunked + "0\r\n" + repeated("X: y\r\n", 200'000),
    };
    // A head's bound for the heads, another for a trailer, and the body's bound nine times: itself
    // and eight times over for its framing.
    constexpr std::size_t bound = 16;
    constexpr std::size_t most = 2 * HttpReply::maximumHeadBytes + 9 * bound;
    for (const std::string& flood : floods) {
        SCOPED_TRACE(flood.substr(0, 80));
        const Outcome o = read(flood, 4096, false, bound);
        EXPECT_EQ(o.state, State::failed);
        EXPECT_LE(o.taken, most);
    }
}

}  // namespace
}  // namespace quelm
