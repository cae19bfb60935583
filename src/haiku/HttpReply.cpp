#include "haiku/HttpReply.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>
#include <vector>

namespace quelm {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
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

// The elements of a comma-separated list without the blanks around them; empty ones are skipped.
std::vector<std::string_view> listElements(std::string_view list) {
    std::vector<std::string_view> elements;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view element = trimmed(list.substr(0, comma));
        if (!element.empty()) elements.push_back(element);
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    }
    return elements;
}

// The status of a status line, "HTTP/1.x", a blank, three digits, a blank and the reason; nothing
// for any other line or a status outside 100-599. A line that ends right after the status is taken
// too: some servers leave out the blank before an empty reason.
std::optional<int> statusOf(std::string_view line) {
    if (line.size() < 12 || !line.starts_with("HTTP/1.") || !isDigit(line[7]) || line[8] != ' ') return std::nullopt;
    const std::string_view code = line.substr(9, 3);
    if (!std::ranges::all_of(code, isDigit) || (line.size() > 12 && line[12] != ' ')) return std::nullopt;
    const int status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    if (status < 100 || status > 599) return std::nullopt;
    return status;
}

// The fields of a head that say how its body comes, each the list of the values of all its lines.
struct FramingFields {
    std::optional<std::string> transferEncoding;
    std::optional<std::string> contentLength;

    void add(std::string_view name, std::string_view value) {
        if (equalsIgnoringCase(name, "Transfer-Encoding")) append(transferEncoding, value);
        if (equalsIgnoringCase(name, "Content-Length")) append(contentLength, value);
    }

    static void append(std::optional<std::string>& list, std::string_view value) {
        if (list) {
            list->append(",").append(value);
        } else {
            list.emplace(value);
        }
    }
};

// The framing fields of a head's field lines. A line folded onto the next (one that begins with a
// blank) is joined to the field before it by a blank, as a user agent must; one before any field,
// or a line that is no field, says nothing.
FramingFields framingFields(std::string_view lines) {
    FramingFields fields;
    std::string_view name;  // of the field under way, empty when there is none
    std::string value;
    for (std::string_view line = nextLine(lines); !line.empty(); line = nextLine(lines)) {
        if (isBlank(line.front())) {
            if (!name.empty()) value.append(" ").append(trimmed(line));
            continue;
        }
        if (!name.empty()) fields.add(name, value);
        const std::size_t colon = line.find(':');
        name = colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
        value = colon == std::string_view::npos ? std::string_view() : trimmed(line.substr(colon + 1));
    }
    if (!name.empty()) fields.add(name, value);
    return fields;
}

// The length one or more Content-Length values give, all the same number; nothing for any other.
std::optional<std::uint64_t> contentLength(std::string_view values) {
    std::optional<std::uint64_t> length;
    for (const std::string_view value : listElements(values)) {
        const std::optional<std::uint64_t> n = number(value, 10);
        if (!n || (length && *length != *n)) return std::nullopt;
        length = n;
    }
    return length;
}

enum class Framing { chunked, toClose, invalid };

// How a body whose transfer codings are `codings` comes: chunked when that is the last of them,
// else up to the connection's end. A list with no coding, or chunked more than once, is invalid.
Framing framingOfCodings(std::string_view codings) {
    const std::vector<std::string_view> list = listElements(codings);
    const auto isChunked = [](std::string_view coding) {
        return equalsIgnoringCase(trimmed(coding.substr(0, coding.find(';'))), "chunked");
    };
    if (list.empty() || std::ranges::count_if(list, isChunked) > 1) return Framing::invalid;
    return isChunked(list.back()) ? Framing::chunked : Framing::toClose;
}

}  // namespace

std::size_t HttpReply::maximumFramingBytes() const {
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    if (maximumBodyBytes_ > (most - maximumHeadBytes) / framingBytesPerBodyByte) return most;
    return maximumHeadBytes + framingBytesPerBodyByte * maximumBodyBytes_;
}

std::size_t HttpReply::bytesOf(Bound bound) const {
    switch (bound) {
        case Bound::head: return maximumHeadBytes;
        case Bound::framing: return maximumFramingBytes();
        case Bound::body: return maximumBodyBytes_;
        case Bound::none: break;
    }
    return 0;
}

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
    if (part_ == Part::bodyToClose)
        state_ = State::complete;
    else
        fail(Failure::cutShort);
}

void HttpReply::fail(Failure why) {
    state_ = State::failed;
    failure_ = why;
}

void HttpReply::failPast(Bound bound) {
    fail(Failure::overBound);
    passedBound_ = bound;
}

// Up to the blank line that ends the head, one byte at a time: a head is short.
std::size_t HttpReply::takeHead(std::string_view bytes) {
    std::size_t n = 0;
    while (n < bytes.size() && !head_.ends_with("\r\n\r\n")) {
        if (headBytes_ == maximumHeadBytes) {
            failPast(Bound::head);
            return n;
        }
        head_ += bytes[n++];
        ++headBytes_;
    }
    if (head_.ends_with("\r\n\r\n")) headDone();
    return n;
}

// An interim response (1xx but 101) is read past: the final one follows it.
void HttpReply::headDone() {
    std::string_view head = head_;
    const std::string_view statusLine = nextLine(head);
    const std::optional<int> status = statusOf(statusLine);
    if (!status) {
        fail(Failure::malformed);
    } else if (*status >= 200 || *status == 101) {
        status_ = *status;
        startBody(head, statusLine.starts_with("HTTP/1.0"));
    }
    head_.clear();
}

// How the body comes: with a length, chunked, or up to the connection's end (RFC 9112 §6.3).
void HttpReply::startBody(std::string_view fieldLines, bool http10) {
    const FramingFields fields = framingFields(fieldLines);
    const Framing codings = fields.transferEncoding ? framingOfCodings(*fields.transferEncoding) : Framing::invalid;
    const std::optional<std::uint64_t> length =
        fields.contentLength ? contentLength(*fields.contentLength) : std::nullopt;
    if (status_ < 200 || status_ == 204 || status_ == 304) {
        state_ = State::complete;  // no body, whatever the head says
    } else if (fields.transferEncoding) {
        // The codings override any length; HTTP/1.0 knows none, so its framing is not to be trusted.
        if (http10 || codings == Framing::invalid) fail(Failure::malformed);
        part_ = codings == Framing::chunked ? Part::chunkSize : Part::bodyToClose;
    } else if (fields.contentLength) {
        // Conflicting or broken lengths, or one over the bound, are refused before any of the body is read.
        if (!length)
            fail(Failure::malformed);
        else if (*length > maximumBodyBytes_)
            failPast(Bound::body);
        if (length == 0u) state_ = State::complete;
        remaining_ = length.value_or(0);
        part_ = Part::sizedBody;
    } else {
        part_ = Part::bodyToClose;
    }
}

std::size_t HttpReply::takeBody(std::string_view bytes) {
    std::size_t n = bytes.size();
    if (part_ != Part::bodyToClose) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, remaining_));
    if (body_.size() + n > maximumBodyBytes_) {
        failPast(Bound::body);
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
        if (++framingBytes_ > maximumFramingBytes()) {
            failPast(Bound::framing);
            return n;
        }
        head_ += bytes[n++];
        // After a chunk's data comes its line end and nothing else.
        if (part_ == Part::chunkEnd && !kLineEnd.starts_with(head_)) {
            fail(Failure::malformed);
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
            if (!size) {
                fail(Failure::malformed);
            } else if (*size > maximumBodyBytes_ - body_.size()) {
                failPast(Bound::body);
            } else if (*size == 0) {
                part_ = Part::trailer;
            } else {
                remaining_ = *size;
                part_ = Part::chunkData;
            }
            break;
        }
        case Part::chunkEnd:
            if (!line.empty()) fail(Failure::malformed);
            part_ = Part::chunkSize;
            break;
        default:
            if (line.empty()) state_ = State::complete;  // the trailer's end
            break;
    }
}

}  // namespace quelm
