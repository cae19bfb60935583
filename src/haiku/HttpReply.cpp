#include "haiku/HttpReply.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace quelm {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A whole number in `base` and nothing else; nothing for anything else or one too large.
std::optional<std::uint64_t> number(std::string_view text, int base) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The next line of `text` (without its line end), and `text` moved past it.
std::string_view nextLine(std::string_view& text) {
    const std::size_t end = text.find(kLineEnd);
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + kLineEnd.size());
    return line;
}

}  // namespace

std::size_t HttpReply::take(std::string_view bytes) {
    std::size_t taken = 0;
    while (state_ == State::reading && taken < bytes.size()) {
        const std::string_view rest = bytes.substr(taken);
        switch (part_) {
            case Part::head: taken += takeHead(rest); break;
            case Part::sizedBody:
            case Part::chunkData:
            case Part::bodyToClose: taken += takeBody(rest); break;
            case Part::chunkSize:
            case Part::chunkEnd:
            case Part::trailer: taken += takeLine(rest); break;
        }
    }
    return taken;
}

void HttpReply::closed() {
    if (state_ != State::reading) return;
    state_ = part_ == Part::bodyToClose ? State::complete : State::failed;
}

// Up to the blank line that ends the head, one byte at a time: a head is short.
std::size_t HttpReply::takeHead(std::string_view bytes) {
    std::size_t n = 0;
    while (n < bytes.size() && !head_.ends_with("\r\n\r\n")) {
        if (head_.size() == maximumHeadBytes) {
            state_ = State::failed;
            return n;
        }
        head_ += bytes[n++];
    }
    if (head_.ends_with("\r\n\r\n")) startBody();
    return n;
}

// The status and how the body comes: with a length, chunked, or up to the connection's end.
void HttpReply::startBody() {
    std::string_view head = head_;
    const std::string_view statusLine = nextLine(head);
    const std::optional<std::uint64_t> status =
        statusLine.starts_with("HTTP/1.") && statusLine.size() >= 12 && statusLine[8] == ' '
            ? number(statusLine.substr(9, 3), 10)
            : std::nullopt;
    if (!status) {
        state_ = State::failed;
        return;
    }
    status_ = static_cast<int>(*status);
    bool chunked = false;
    std::optional<std::uint64_t> length;
    for (std::string_view line = nextLine(head); !line.empty(); line = nextLine(head)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon), value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "Transfer-Encoding")) {
            chunked = value.size() >= 7 && equalsIgnoringCase(value.substr(value.size() - 7), "chunked");
        } else if (equalsIgnoringCase(name, "Content-Length")) {
            length = number(value, 10);
            if (!length) state_ = State::failed;
        }
    }
    head_.clear();
    if (state_ == State::failed) return;
    if (status_ == 204 || status_ == 304 || (status_ >= 100 && status_ < 200)) {
        state_ = State::complete;  // no body, whatever the head says
    } else if (chunked) {
        part_ = Part::chunkSize;
    } else if (length) {
        // A length over the bound is refused before any of the body is read.
        if (*length > maximumBodyBytes_) state_ = State::failed;
        if (*length == 0) state_ = State::complete;
        remaining_ = *length;
        part_ = Part::sizedBody;
    } else {
        part_ = Part::bodyToClose;
    }
}

std::size_t HttpReply::takeBody(std::string_view bytes) {
    std::size_t n = bytes.size();
    if (part_ != Part::bodyToClose) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, remaining_));
    if (body_.size() + n > maximumBodyBytes_) {
        state_ = State::failed;
        return 0;
    }
    body_.append(bytes.substr(0, n));
    remaining_ -= n;
    if (remaining_ == 0 && part_ == Part::sizedBody) state_ = State::complete;
    if (remaining_ == 0 && part_ == Part::chunkData) part_ = Part::chunkEnd;
    return n;
}

// A chunk's size line, the line end after its data, or a trailer line, one byte at a time.
std::size_t HttpReply::takeLine(std::string_view bytes) {
    std::size_t n = 0;
    while (n < bytes.size() && !head_.ends_with(kLineEnd)) {
        if (++framingBytes_ > maximumFramingBytes) {
            state_ = State::failed;
            return n;
        }
        head_ += bytes[n++];
        // After a chunk's data comes its line end and nothing else.
        if (part_ == Part::chunkEnd && !kLineEnd.starts_with(head_)) {
            state_ = State::failed;
            return n;
        }
    }
    if (!head_.ends_with(kLineEnd)) return n;
    std::string line = std::move(head_);
    head_.clear();
    line.resize(line.size() - kLineEnd.size());
    chunkLineDone(line);
    return n;
}

void HttpReply::chunkLineDone(std::string_view line) {
    switch (part_) {
        case Part::chunkSize: {
            const std::optional<std::uint64_t> size = number(trimmed(line.substr(0, line.find(';'))), 16);
            // A chunk that would take the body over the bound is refused before it is read.
            if (!size || *size > maximumBodyBytes_ - body_.size()) {
                state_ = State::failed;
            } else if (*size == 0) {
                part_ = Part::trailer;
            } else {
                remaining_ = *size;
                part_ = Part::chunkData;
            }
            break;
        }
        case Part::chunkEnd:
            if (!line.empty()) state_ = State::failed;
            part_ = Part::chunkSize;
            break;
        default:
            if (line.empty()) state_ = State::complete;  // the trailer's end
            break;
    }
}

}  // namespace quelm
