#include "haiku/ModelReply.h"

#include <QChar>

#include <algorithm>

#include "core/Unicode.h"

namespace quelm {

namespace {

constexpr std::string_view kReasoningOpens = "<think>";
constexpr std::string_view kReasoningCloses = "</think>";
constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';
constexpr char32_t kReplacement = 0xFFFD;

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
        if (lineBreakAt(body.substr(n)).length > 0) return n;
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
    if (c == '\t' || lineBreakAt(text).length > 0) return 0;
    if (c == kEscape) return escapeLength(text);
    if (inRange(c, 0x00, 0x1F) || c == '\x7f') return 1;
    if (const unsigned char code = c1At(text)) return c1Length(code, text);
    return 0;
}

// The length of the character that starts `text`, in well-formed UTF-8.
std::size_t characterLength(std::string_view text) {
    std::size_t n = 1;
    while (n < text.size() && isUtf8Continuation(text[n])) ++n;
    return n;
}

// White space, or a character that shows nothing of its own (a byte-order mark, a zero-width
// space, a direction mark).
bool showsNothing(char32_t c) { return QChar::isSpace(c) || QChar::category(c) == QChar::Other_Format; }

// Whether `text` holds a character that shows.
bool showsAnything(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); i += characterLength(text.substr(i))) {
        if (!showsNothing(firstCodePoint(text.substr(i)))) return true;
    }
    return false;
}

// The text after what shows nothing at its start: white space, characters that show nothing and
// what a terminal would act on.
std::string_view withoutInvisibleStart(std::string_view text) {
    while (!text.empty()) {
        if (const std::size_t n = controlLength(text)) {
            text.remove_prefix(n);
        } else if (showsNothing(firstCodePoint(text))) {
            text.remove_prefix(characterLength(text));
        } else {
            break;
        }
    }
    return text;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `tag` (lowercase ASCII) first stands in `text`, in any case; npos if nowhere.
std::size_t findTag(std::string_view text, std::string_view tag) {
    const auto at = std::search(text.begin(), text.end(), tag.begin(), tag.end(),
                                [](char a, char b) { return asciiLower(a) == b; });
    return at == text.end() ? std::string_view::npos : static_cast<std::size_t>(at - text.begin());
}

bool startsWithTag(std::string_view text, std::string_view tag) {
    return findTag(text.substr(0, tag.size()), tag) == 0;
}

// Where the reasoning block that opens `text` ends, just after its closing tag, with the blocks nested in it
// (a model may write one inside another); npos when it never ends.
std::size_t blockEnd(std::string_view text) {
    std::size_t depth = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
        const std::string_view rest = text.substr(at);
        if (startsWithTag(rest, kReasoningOpens)) {
            ++depth;
            at += kReasoningOpens.size();
        } else if (startsWithTag(rest, kReasoningCloses)) {
            at += kReasoningCloses.size();
            if (--depth == 0) return at;
        } else {
            ++at;
        }
    }
    return std::string_view::npos;
}

// The reply after the reasoning blocks at its start, and whether there were any. A model may write the
// tags in capitals, put invisible characters (a byte-order mark, a no-break space) ahead of a block or
// between blocks, think in several blocks in turn, nest one in another, or close one once too often.
// Nothing when a block opens there and never ends.
struct Answer {
    std::string_view text;
    bool afterReasoning = false;
};

std::optional<Answer> withoutReasoning(std::string_view reply) {
    Answer answer{reply};
    // A block closed without opening was opened by the runner's template, ahead of the reply.
    const std::size_t closes = findTag(reply, kReasoningCloses);
    if (closes != std::string_view::npos && !startsWithTag(withoutInvisibleStart(reply), kReasoningOpens) &&
        findTag(reply.substr(0, closes), kReasoningOpens) == std::string_view::npos) {
        answer = {reply.substr(closes + kReasoningCloses.size()), true};
    }
    // Then each block that follows, up to the first text that is not reasoning; a block after it stays.
    for (;;) {
        const std::string_view next = withoutInvisibleStart(answer.text);
        if (startsWithTag(next, kReasoningCloses)) {
            answer = {next.substr(kReasoningCloses.size()), true};
        } else if (startsWithTag(next, kReasoningOpens)) {
            const std::size_t end = blockEnd(next);
            if (end == std::string_view::npos) return std::nullopt;
            answer = {next.substr(end), true};
        } else {
            return answer;
        }
    }
}

// A byte of printable ASCII or of a character that is neither a line break nor an 8-bit control
// (those start with C2 or E2): kept as it is.
bool isPlain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte < 0x7F) || (byte >= 0x80 && byte != 0xC2 && byte != 0xE2);
}

// The text as a card may print it: each line break as a line feed (a paragraph's end as a blank
// line), a tab as a blank, and without what a terminal would act on rather than print.
std::string printable(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t plain = i;
        while (i < text.size() && isPlain(text[i])) ++i;
        kept.append(text.substr(plain, i - plain));
        if (i == text.size()) break;
        const std::string_view rest = text.substr(i);
        if (const LineBreak lineBreak = lineBreakAt(rest); lineBreak.length > 0) {
            kept += lineBreak.endsParagraph ? "\n\n" : "\n";
            i += lineBreak.length;
        } else if (const std::size_t n = controlLength(rest)) {
            i += n;
        } else {
            kept += rest.front() == '\t' ? ' ' : rest.front();
            ++i;
        }
    }
    return kept;
}

// Markup: what a chat model wraps its text in, taken off line by line, emphasis a paragraph at a
// time. Only what is plainly markup goes: a word joined by an underscore, a lone asterisk or a
// hyphen in prose stay as written.

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view withoutLeadingBlanks(std::string_view line) {
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    return line;
}

// A line that is only markup: a code fence (with its language) or a thematic break ("---", "***").
bool isMarkupLine(std::string_view line) {
    const std::string_view text = withoutLeadingBlanks(line);
    if (text.starts_with("```") || text.starts_with("~~~")) return true;
    std::size_t marks = 0;
    for (char c : text) {
        if (c != text.front() && !isBlank(c)) return false;
        marks += c == text.front();
    }
    return marks >= 3 && (text.front() == '-' || text.front() == '*' || text.front() == '_');
}

// A line without the quotation marks that open it ("> ", "> > ", ">> "); a '>' before text stays.
std::string_view withoutQuoteMarks(std::string_view line) {
    std::string_view text = withoutLeadingBlanks(line);
    bool quoted = false;
    while (text.starts_with('>') && (text.size() == 1 || isBlank(text[1]) || text[1] == '>')) {
        text = withoutLeadingBlanks(text.substr(1));
        quoted = true;
    }
    return quoted ? text : line;
}

// The length of a list item's number and its '.' or ')' ("1. ", "12) ") at the start of `text`; 0
// if none.
std::size_t listNumberLength(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 9 || digits + 1 >= text.size()) return 0;
    const bool closes = text[digits] == '.' || text[digits] == ')';
    return closes && isBlank(text[digits + 1]) ? digits + 1 : 0;
}

// A line without its heading's hashes ("## Title ##") or its list bullet or number ("- ", "* ",
// "+ ", "• ", "1. ", "2) "), and what it was: a heading is a paragraph of its own, a list item
// begins one.
struct MarkedLine {
    enum Kind { plain, heading, listItem };
    std::string_view text;
    Kind kind = plain;
};

MarkedLine withoutLineMarks(std::string_view line) {
    const std::string_view text = withoutLeadingBlanks(line);
    std::size_t hashes = 0;
    while (hashes < text.size() && text[hashes] == '#') ++hashes;
    if (hashes >= 1 && hashes <= 6 && (hashes == text.size() || isBlank(text[hashes]))) {
        std::string_view title = withoutLeadingBlanks(text.substr(hashes));
        const std::size_t closing = title.find_last_not_of('#');
        if (closing != std::string_view::npos && closing + 1 < title.size() && isBlank(title[closing]))
            title = title.substr(0, closing);
        while (!title.empty() && isBlank(title.back())) title.remove_suffix(1);
        return {title, MarkedLine::heading};
    }
    for (std::string_view bullet : {"- ", "* ", "+ ", "\u2022 "}) {
        if (text.starts_with(bullet)) return {withoutLeadingBlanks(text.substr(bullet.size())), MarkedLine::listItem};
    }
    if (const std::size_t number = listNumberLength(text))
        return {withoutLeadingBlanks(text.substr(number)), MarkedLine::listItem};
    return {line};
}

// What stands on one side of a run of emphasis marks, by Unicode's categories in any writing: white
// space (a paragraph's ends and line breaks count as such), punctuation or a symbol, or text: a letter, a mark, a digit
// (told apart, as an asterisk between two is a product).
enum class Neighbour { space, punctuation, other, digit };

Neighbour neighbourOf(char32_t c) {
    if (QChar::isSpace(c)) return Neighbour::space;
    switch (QChar::category(c)) {
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
        case QChar::Symbol_Math:
        case QChar::Symbol_Currency:
        case QChar::Symbol_Modifier:
        case QChar::Symbol_Other: return Neighbour::punctuation;
        case QChar::Number_DecimalDigit: return Neighbour::digit;
        default: return Neighbour::other;
    }
}

// The character that ends just before `at` in well-formed UTF-8.
Neighbour neighbourBefore(std::string_view text, std::size_t at) {
    if (at == 0) return Neighbour::space;
    std::size_t start = at - 1;
    while (start > 0 && isUtf8Continuation(text[start])) --start;
    return neighbourOf(firstCodePoint(text.substr(start)));
}

// The character that starts at `at` in well-formed UTF-8.
Neighbour neighbourAfter(std::string_view text, std::size_t at) {
    if (at == text.size()) return Neighbour::space;
    return neighbourOf(firstCodePoint(text.substr(at)));
}

// Whether the run of marks from `at` to `end` may open or close emphasis. A run is left-flanking
// when it stands before text, and not before punctuation unless after a space or punctuation;
// right-flanking the other way round. An asterisk opens when left-flanking and closes when
// right-flanking, also inside a word (writings without spaces need it), though one between digits
// is a product; an underscore only at a word's edge, so that snake_case stays whole.
struct Flanks {
    bool opens = false;
    bool closes = false;
};

Flanks flanksOf(std::string_view text, std::size_t at, std::size_t end) {
    const Neighbour before = neighbourBefore(text, at);
    const Neighbour after = neighbourAfter(text, end);
    const auto isText = [](Neighbour n) { return n == Neighbour::other || n == Neighbour::digit; };
    const bool left = after != Neighbour::space && (after != Neighbour::punctuation || !isText(before));
    const bool right = before != Neighbour::space && (before != Neighbour::punctuation || !isText(after));
    if (text[at] == '*') {
        if (before == Neighbour::digit && after == Neighbour::digit) return {};
        return {left, right};
    }
    return {left && (!right || before == Neighbour::punctuation), right && (!left || after == Neighbour::punctuation)};
}

// The length of the run of `mark` at `at` in `text`.
std::size_t runAt(std::string_view text, std::size_t at, char mark) {
    std::size_t n = 0;
    while (at + n < text.size() && text[at + n] == mark) ++n;
    return n;
}

// Whether the character at `at` is escaped: written after a backslash that is not itself escaped,
// to be taken as it is (the arm of a shrug, "\\_").
bool isEscaped(std::string_view text, std::size_t at) {
    std::size_t backslashes = 0;
    while (backslashes < at && text[at - backslashes - 1] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

// Where the run of `length` marks that closes emphasis opened before `from` starts; npos if none.
// An escaped mark closes nothing.
std::size_t closingRun(std::string_view text, std::size_t from, char mark, std::size_t length) {
    for (std::size_t at = text.find(mark, from); at != std::string_view::npos; at = text.find(mark, at)) {
        if (isEscaped(text, at)) {
            ++at;
            continue;
        }
        const std::size_t run = runAt(text, at, mark);
        if (run == length && at > from && flanksOf(text, at, at + run).closes) return at;
        at += run;
    }
    return std::string_view::npos;
}

// A paragraph without emphasis marks: a run of one to three asterisks or underscores that opens
// emphasis and one as long that closes it, on the same line or a later one, go; any other stays,
// and so does an escaped one.
std::string withoutEmphasis(std::string_view text) {
    std::string kept;
    // Runs (by mark and length) found unclosed: a later one cannot be closed either, so a paragraph
    // of many is looked through once for each kind, not once for each run.
    bool unclosed[2][4] = {};
    for (std::size_t i = 0; i < text.size();) {
        const char mark = text[i];
        const bool isMark = (mark == '*' || mark == '_') && !isEscaped(text, i);
        const std::size_t run = isMark ? runAt(text, i, mark) : 0;
        if (run >= 1 && run <= 3 && !unclosed[mark == '_'][run] && flanksOf(text, i, i + run).opens) {
            const std::size_t closes = closingRun(text, i + run, mark, run);
            if (closes != std::string_view::npos) {
                kept += withoutEmphasis(text.substr(i + run, closes - i - run));
                i = closes + run;
                continue;
            }
            unclosed[mark == '_'][run] = true;
        }
        const std::size_t n = std::max<std::size_t>(run, 1);
        kept += text.substr(i, n);
        i += n;
    }
    return kept;
}

// The text without its markup, and without the blank lines that markup leaves or a model puts
// between lines: each line that shows anything, once. Emphasis is taken off a paragraph at a time,
// as it may run over the lines of one: a paragraph ends at a blank line, a line of markup, a
// heading (a paragraph of its own) or where a list item begins.
std::string withoutMarkup(std::string_view text) {
    std::string kept, paragraph;
    const auto endParagraph = [&] {
        const std::string shown = withoutEmphasis(paragraph);
        for (std::size_t start = 0; start < shown.size();) {
            const std::size_t end = std::min(shown.find('\n', start), shown.size());
            const std::string_view line = std::string_view(shown).substr(start, end - start);
            start = end + 1;
            if (!showsAnything(line)) continue;
            if (!kept.empty()) kept += '\n';
            kept += line;
        }
        paragraph.clear();
    };
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = withoutQuoteMarks(text.substr(start, end - start));
        start = end + 1;
        const MarkedLine marked = withoutLineMarks(line);
        const bool shows = !isMarkupLine(line) && showsAnything(marked.text);
        if (!shows || marked.kind != MarkedLine::plain) endParagraph();
        if (!shows) continue;
        if (!paragraph.empty()) paragraph += '\n';
        paragraph += marked.text;
        if (marked.kind == MarkedLine::heading) endParagraph();
    }
    endParagraph();
    return kept;
}

}  // namespace

std::optional<std::string> readableReply(std::string_view reply) {
    const std::string text = withReplacementCharacters(reply);
    const std::optional<Answer> answer = withoutReasoning(text);
    if (!answer) return std::nullopt;
    std::string kept = withoutMarkup(printable(answer->text));
    // Reasoning and nothing after it is no answer, unlike a reply that is empty of its own.
    if (answer->afterReasoning && kept.empty()) return std::nullopt;
    return kept;
}

std::string withReplacementCharacters(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char32_t c : decodeUtf8(bytes)) appendUtf8(text, c);
    return text;
}

std::string utf8FromUtf16(std::u16string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        const bool paired =
            unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (paired) {
            appendUtf8(utf8, 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00));
        } else {
            appendUtf8(utf8, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
        }
    }
    return utf8;
}

}  // namespace quelm
