#include "haiku/HttpReply.h"

#include <gtest/gtest.h>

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
    };
    const Case cases[] = {
        {"a length", ok + "Content-Length: 5\r\n\r\nhello", false, State::complete, "hello"},
        {"a length, then more", ok + "content-length:  5 \r\n\r\nhelloworld", false, State::complete, "hello"},
        {"no length: up to the end", ok + "\r\nhello", true, State::complete, "hello"},
        {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhe\r\n3;ext=1\r\nllo\r\n0\r\nTrailer: x\r\n\r\n",
         false, State::complete, "hello"},
        {"chunked wins over a length",
         ok + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false, State::complete,
         "hello"},
        {"no body for 204", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", false, State::complete, ""},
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
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t(1), std::size_t(7), c.bytes.size()}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", in pieces of " << piece);
            const Outcome o = read(c.bytes, piece, c.closes);
            EXPECT_EQ(o.state, c.state);
            if (c.state == State::complete) {
                EXPECT_EQ(o.status, c.bytes[9] == '2' && c.bytes[11] == '4' ? 204 : 200);
                EXPECT_EQ(o.body, c.body);
            }
        }
    }
}

// Whatever a runner sends, what the reply takes stays within the bounds of the head, the framing and
// the body: a head without end, a chunk extension without end, or a flood of tiny chunks.
TEST(HttpReplyTest, WhatIsTakenStaysWithinTheBounds) {
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string floods[] = {
        "HTTP/1.1 200 OK\r\nX: " + std::string(1 << 20, 'x'),
        chunked + "1;" + std::string(1 << 20, 'x'),
        chunked +
            [] {
                std::string s;
                for (int i = 0; i < 100'000; ++i) s += "1\r\na\r\n";
                return s;
            }(),
    };
    for (const std::string& flood : floods) {
        const Outcome o = read(flood, 4096, false, 16);
        EXPECT_EQ(o.state, State::failed);
        EXPECT_LE(o.taken, HttpReply::maximumHeadBytes + HttpReply::maximumFramingBytes + 16);
    }
}

}  // namespace
}  // namespace quelm
