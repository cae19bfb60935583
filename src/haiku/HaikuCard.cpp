#include "haiku/HaikuCard.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <utility>

#include "canvas/GraphicsContext.h"
#include "canvas/Text.h"
#include "core/Unicode.h"
#include "haiku/StoredHaiku.h"

namespace quelm::haikuCard {

namespace {

// Narrower than this the card would not hold a word: there is no card.
constexpr double kMinTextWidth = 4 * fontSize;

Font cardFont() { return Font::serif(fontSize, Weight::light); }

std::string cutAt(std::string_view text, std::size_t at) {
    std::string_view kept = text.substr(0, at);
    while (kept.ends_with(' ')) kept.remove_suffix(1);
    return std::string(kept) + std::string(ellipsis);
}

QString withoutTrailingBlanks(QString line) {
    while (line.endsWith(u' ')) line.chop(1);
    return line;
}

QString ellipsisMark() { return QString::fromUtf8(ellipsis.data(), static_cast<qsizetype>(ellipsis.size())); }

// A paragraph of the haiku as shown, with the direction its lines are shown in.
struct Paragraph {
    QString text;
    TextDirection direction = TextDirection::natural;
};

// A line as wrapped, with the paragraph it is part of and where in it the line begins: the whole
// paragraph orders the line's neutrals and numbers.
struct WrappedLine {
    QString text;
    Paragraph paragraph;
    qsizetype start = 0;
};

// The line of `paragraph` from `start` to `end`, its blanks at the end left out, followed by
// `suffix`; a paragraph cut with a suffix ends with the line as shown.
WrappedLine lineOf(const Paragraph& paragraph, qsizetype start, qsizetype end, const QString& suffix = {}) {
    WrappedLine line{withoutTrailingBlanks(paragraph.text.mid(start, end - start)) + suffix, paragraph, start};
    if (!suffix.isEmpty()) line.paragraph.text = paragraph.text.left(start) + line.text;
    return line;
}

Text inItsParagraph(std::string line, const LineSource& source) {
    return Text(std::move(line), cardFont()).directed(source.direction).inParagraph(source.paragraph, source.offset);
}

LineSource sourceOf(const WrappedLine& line) {
    const auto offset = static_cast<std::size_t>(line.paragraph.text.left(line.start).toUtf8().size());
    return {line.paragraph.text.toStdString(), offset, line.paragraph.direction};
}

// The line as the card draws it.
Text shown(const WrappedLine& line) { return inItsParagraph(line.text.toStdString(), sourceOf(line)); }

// The places after `start` where a line of `text` may end, in order, the text's end last.
std::vector<qsizetype> endsAfter(QTextBoundaryFinder::BoundaryType type, const QString& text, qsizetype start) {
    QTextBoundaryFinder finder(type, text);
    finder.setPosition(start);
    std::vector<qsizetype> ends;
    for (qsizetype end = finder.toNextBoundary(); end > start; end = finder.toNextBoundary()) ends.push_back(end);
    if (ends.empty() || ends.back() != text.size()) ends.push_back(text.size());
    return ends;
}

// Fits lines to the card's width with few measures: a line's width is first taken as the sum of
// its pieces' (each piece, a word or a character, shaped once however often it recurs), and only
// the line found that way is measured whole.
class LineFitter {
public:
    LineFitter(const GraphicsContext& measurer, double width)
        : measurer_(measurer), width_(width), blank_(widthOf(QStringLiteral(" "))) {}

    bool fits(const WrappedLine& line) const { return measurer_.measure(shown(line)).width <= width_; }

    // How many of the pieces of `paragraph` from `start` to each of `ends` in turn one line holds,
    // followed by `suffix`; 0 when not even the first fits.
    std::size_t piecesThatFit(const Paragraph& paragraph, qsizetype start, const std::vector<qsizetype>& ends,
                              const QString& suffix = {}) const {
        std::size_t count = 0;
        double used = widthOf(suffix);
        for (qsizetype from = start; count < ends.size(); from = ends[count++]) {
            const QString piece = paragraph.text.mid(from, ends[count] - from);
            const QString word = withoutTrailingBlanks(piece);
            const double width = widthOf(word);
            if (used + width > width_) break;
            used += width + blank_ * static_cast<double>(piece.size() - word.size());
        }
        // Shaped whole, a line may come out a little wider than its pieces summed.
        while (count > 0 && !fits(lineOf(paragraph, start, ends[count - 1], suffix))) --count;
        return count;
    }

    // Where the longest run of whole characters of `paragraph` from `start` that one line holds,
    // followed by `suffix`, ends, for a cluster (a letter with hundreds of marks) wider than the line;
    // `start` when not even one character fits.
    qsizetype charactersThatFit(const Paragraph& paragraph, qsizetype start, const QString& suffix) const {
        const QString& text = paragraph.text;
        std::vector<qsizetype> ends{start};
        for (qsizetype i = start; i < text.size();) {
            i += text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            ends.push_back(i);
        }
        // Wider with each character: the longest that fits is found in a few measures.
        std::size_t fitting = 0, wider = ends.size();
        while (wider - fitting > 1) {
            const std::size_t middle = (fitting + wider) / 2;
            (fits(lineOf(paragraph, start, ends[middle], suffix)) ? fitting : wider) = middle;
        }
        return ends[fitting];
    }

private:
    double widthOf(const QString& text) const {
        if (text.isEmpty()) return 0;
        return measurer_.measure(Text(text.toStdString(), cardFont())).width;
    }

    const GraphicsContext& measurer_;
    double width_;
    double blank_;
};

// `line` with an ellipsis at its end, cut between two characters so that both fit: its paragraph
// then ends with it.
void addEllipsis(const LineFitter& fitter, WrappedLine& line) {
    const QString mark = ellipsisMark();
    if (line.text.endsWith(mark) && fitter.fits(line)) return;  // cut before it was laid out
    const Paragraph shownSoFar{line.paragraph.text.left(line.start) + line.text, line.paragraph.direction};
    const std::vector<qsizetype> ends = endsAfter(QTextBoundaryFinder::Grapheme, shownSoFar.text, line.start);
    const std::size_t count = fitter.piecesThatFit(shownSoFar, line.start, ends, mark);
    const qsizetype kept = count > 0 ? ends[count - 1] : fitter.charactersThatFit(shownSoFar, line.start, mark);
    line = lineOf(shownSoFar, line.start, kept, mark);
}

// Where the line from `start` ends: where a line may end or, in a word wider than the card, between
// two clusters or, in a cluster wider than the card, between two characters.
qsizetype lineEnd(const LineFitter& fitter, const Paragraph& paragraph, qsizetype start) {
    std::vector<qsizetype> ends = endsAfter(QTextBoundaryFinder::Line, paragraph.text, start);
    std::size_t count = fitter.piecesThatFit(paragraph, start, ends);
    if (count > 0) return ends[count - 1];
    ends = endsAfter(QTextBoundaryFinder::Grapheme, paragraph.text, start);
    count = fitter.piecesThatFit(paragraph, start, ends);
    if (count > 0) return ends[count - 1];
    const qsizetype end = fitter.charactersThatFit(paragraph, start, {});
    return end > start ? end : ends.front();  // the first cluster whole
}

// Adds the lines of `text` to `lines`, broken in the paragraph's logical order, each shown in the
// paragraph's direction; false when there was no room left for all of them.
bool wrap(const LineFitter& fitter, const QString& text, std::vector<WrappedLine>& lines) {
    const Paragraph paragraph{text, paragraphDirection(text.toStdString())};
    qsizetype start = 0;
    do {
        if (lines.size() >= maxLines) return false;
        const qsizetype end = lineEnd(fitter, paragraph, start);
        lines.push_back(lineOf(paragraph, start, end));
        start = end;
    } while (start < text.size());
    return true;
}

// The text's lines wrapped to the card's width, at most maxLines, the last with an ellipsis when
// the text goes on.
std::vector<WrappedLine> wrappedLines(const LineFitter& fitter, std::string_view text) {
    std::vector<WrappedLine> lines;
    for (std::string_view paragraph : haikuLines(text)) {
        if (!wrap(fitter, QString::fromUtf8(paragraph.data(), static_cast<qsizetype>(paragraph.size())), lines)) {
            addEllipsis(fitter, lines.back());
            break;
        }
    }
    return lines;
}

// How many lines of `lineHeight` the area holds above the card's bottom margin.
std::size_t linesTheAreaHolds(Size area, double lineHeight) {
    const double room = area.height - bottomMargin - areaMargin - 2 * verticalPadding;
    if (!(lineHeight > 0) || !(room > 0)) return 0;
    return static_cast<std::size_t>(std::floor(room / lineHeight));
}

// The lines as drawn, with their height and the card around them.
Layout measured(const GraphicsContext& measurer, Size area, const std::vector<WrappedLine>& lines) {
    Layout layout;
    double textWidth = 0;
    for (const WrappedLine& line : lines) {
        layout.lines.push_back(line.text.toStdString());
        layout.sources.push_back(sourceOf(line));
        const Size size = measurer.measure(lineText(layout, layout.lines.size() - 1));
        textWidth = std::max(textWidth, size.width);
        layout.lineHeight = std::max(layout.lineHeight, size.height);
    }
    const double width = textWidth + 2 * horizontalPadding;
    const double height = layout.lineHeight * static_cast<double>(lines.size()) + 2 * verticalPadding;
    layout.card = Rect{(area.width - width) / 2, area.height - bottomMargin - height, width, height};
    return layout;
}

void drawMaterial(GraphicsContext ctx, const Path& shape) {
    ctx.opacity *= materialOpacity;
    ctx.fillBackdropBlur(shape, materialBlur);
    ctx.fill(shape, Color::white().opacity(materialTint));
}

// The lines, each centered, kept to the card: marks stacked high above a letter or hanging far below
// it go no further.
void drawLines(GraphicsContext ctx, const Layout& layout) {
    const Color color = Color::white().opacity(textOpacity);
    const double centerX = layout.card.x + layout.card.width / 2;
    double centerY = layout.card.y + verticalPadding + layout.lineHeight / 2;
    ctx.clip(layout.card);
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        ctx.draw(lineText(layout, i).colored(color), Point{centerX, centerY}, Anchor::center);
        centerY += layout.lineHeight;
    }
}

}  // namespace

std::string showable(std::string_view text) {
    std::size_t lines = 1, characters = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t lineBreak = lineBreakAt(text.substr(i)).length;
        if (lineBreak > 0 && ++lines > maxLines) return cutAt(text, i);
        if (!isUtf8Continuation(text[i]) && ++characters > maxCharacters) return cutAt(text, i);
        i += std::max<std::size_t>(lineBreak, 1);
    }
    return std::string(text);
}

void prepare(std::string_view haiku) {
    const GraphicsContext measurer;
    (void)measurer.measure(Text("", cardFont()));
    // A window's first size: the card has its widest there, as in any window of the least size or more,
    // and the same lines.
    (void)layOut(measurer, {1024, 768}, haiku);
}

Layout layOut(const GraphicsContext& measurer, Size area, std::string_view haiku) {
    const double width = std::min(maxTextWidth, area.width - 2 * (areaMargin + horizontalPadding));
    if (haiku.empty() || !(width >= kMinTextWidth)) return {};
    const LineFitter fitter(measurer, width);
    std::vector<WrappedLine> lines = wrappedLines(fitter, showable(haiku));
    const std::size_t held = linesTheAreaHolds(area, measured(measurer, area, lines).lineHeight);
    if (lines.size() > held) {
        lines.resize(held);
        if (!lines.empty()) addEllipsis(fitter, lines.back());
    }
    if (lines.empty()) return {};
    return measured(measurer, area, lines);
}

Text lineText(const Layout& layout, std::size_t i) {
    return inItsParagraph(layout.lines[i], i < layout.sources.size() ? layout.sources[i] : LineSource{});
}

void draw(GraphicsContext& ctx, const Layout& layout, double opacity) {
    if (layout.lines.empty() || opacity <= 0) return;
    GraphicsContext card = ctx;
    card.opacity *= std::min(opacity, 1.0);
    drawMaterial(card, Path::roundedRect(layout.card, cornerRadius));
    drawLines(card, layout);
}

Rect frame(const GraphicsContext& ctx, Size area, std::string_view haiku) { return layOut(ctx, area, haiku).card; }

void draw(GraphicsContext& ctx, Size area, std::string_view haiku, double opacity) {
    if (haiku.empty() || opacity <= 0) return;
    draw(ctx, layOut(ctx, area, haiku), opacity);
}

}  // namespace quelm::haikuCard
