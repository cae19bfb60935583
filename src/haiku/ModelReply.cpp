#include "haiku/ModelReply.h"

namespace quelm {

namespace {

constexpr std::string_view kReasoningOpens = "<think>";
constexpr std::string_view kReasoningCloses = "</think>";
constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';

// The reply after a reasoning block at its start; nothing when the block opens there and never ends.
std::optional<std::string_view> withoutReasoning(std::string_view reply) {
    const std::size_t first = reply.find_first_not_of(" \t\r\n");
    const bool opensWithBlock = first != std::string_view::npos && reply.substr(first).starts_with(kReasoningOpens);
    const std::size_t closes = reply.find(kReasoningCloses);
    if (closes == std::string_view::npos) {
        if (opensWithBlock) return std::nullopt;
        return reply;
    }
    // A block closed without opening was opened by the runner's template, ahead of the reply.
    const std::size_t opens = reply.find(kReasoningOpens);
    if (opensWithBlock || opens == std::string_view::npos || opens > closes) {
        return reply.substr(closes + kReasoningCloses.size());
    }
    return reply;
}

bool inRange(char c, unsigned low, unsigned high) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= low && byte <= high;
}

// The second byte of an 8-bit control (U+0080 to U+009F in UTF-8) at the start of `text`; 0 if none.
unsigned char c1At(std::string_view text) {
    if (text.size() < 2 || text[0] != '\xC2' || !inRange(text[1], 0x80, 0x9F)) return 0;
    return static_cast<unsigned char>(text[1]);
}

// A control sequence's parameter and intermediate bytes and its final byte. One cut short by
// another byte ends before that byte, which stays.
std::size_t controlSequenceLength(std::string_view body) {
    std::size_t n = 0;
    while (n < body.size() && inRange(body[n], 0x30, 0x3F)) ++n;
    while (n < body.size() && inRange(body[n], 0x20, 0x2F)) ++n;
    if (n < body.size() && inRange(body[n], 0x40, 0x7E)) ++n;
    return n;
}

// A control string (a title, a link, a device's data) up to its terminator, BEL or ST, which goes
// with it. One left open ends at the line break, which stays.
std::size_t controlStringLength(std::string_view body) {
    for (std::size_t n = 0; n < body.size(); ++n) {
        if (body[n] == kBell) return n + 1;
        if (body[n] == kEscape && n + 1 < body.size() && body[n + 1] == '\\') return n + 2;
        if (c1At(body.substr(n)) == 0x9C) return n + 2;
        if (body[n] == '\n') return n;
    }
    return body.size();
}

// ESC and what it introduces: a control sequence, a control string, or intermediate bytes and a
// final byte (ESC ( B, ESC 7, ESC c).
std::size_t escapeLength(std::string_view text) {
    if (text.size() < 2) return text.size();
    switch (text[1]) {
        case '[': return 2 + controlSequenceLength(text.substr(2));
        case ']':
        case 'P':
        case 'X':
        case '^':
        case '_': return 2 + controlStringLength(text.substr(2));
        default: break;
    }
    std::size_t n = 1;
    while (n < text.size() && inRange(text[n], 0x20, 0x2F)) ++n;
    if (n < text.size() && inRange(text[n], 0x30, 0x7E)) ++n;
    return n;
}

// An 8-bit control, with the sequence or string it introduces.
std::size_t c1Length(unsigned char code, std::string_view text) {
    switch (code) {
        case 0x9B: return 2 + controlSequenceLength(text.substr(2));
        case 0x90:
        case 0x98:
        case 0x9D:
        case 0x9E:
        case 0x9F: return 2 + controlStringLength(text.substr(2));
        default: return 2;
    }
}

// How many bytes at the start of `text` a terminal would act on rather than print: 0 for
// printable text, a line break or a tab.
std::size_t controlLength(std::string_view text) {
    const char c = text.front();
    if (c == '\n' || c == '\t') return 0;
    if (c == kEscape) return escapeLength(text);
    if (inRange(c, 0x00, 0x1F) || c == '\x7f') return 1;
    if (const unsigned char code = c1At(text)) return c1Length(code, text);
    return 0;
}

}  // namespace

std::optional<std::string> readableReply(std::string_view reply) {
    const std::optional<std::string_view> answer = withoutReasoning(reply);
    if (!answer) return std::nullopt;
    std::string kept;
    kept.reserve(answer->size());
    for (std::size_t i = 0; i < answer->size();) {
        const std::string_view rest = answer->substr(i);
        if (const std::size_t n = controlLength(rest)) {
            i += n;
            continue;
        }
        kept += rest.front() == '\t' ? ' ' : rest.front();
        ++i;
    }
    return kept;
}

}  // namespace quelm
