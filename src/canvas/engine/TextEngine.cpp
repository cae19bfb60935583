#include "canvas/engine/TextEngine.h"

#include "canvas/engine/FontFiles.h"
#include "canvas/engine/LruCache.h"
#include "canvas/engine/TextUnicode.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <new>
#include <unordered_map>
#include <vector>

namespace quelm {

namespace {

constexpr std::size_t kRunCacheCapacity = 1024;
constexpr std::size_t kGlyphCacheCapacity = 8192;
constexpr std::size_t kPictureCacheCapacity = 256;  // colour glyphs, some 70 KB each
// The colour emoji face, tried first for what asks to be shown as an emoji.
constexpr const char* kEmojiFamily = "Noto Color Emoji";
// Horizontal shear for a slanted face when the design has no italic (about 11 degrees).
constexpr double kSyntheticSlant = 0.2;

// The faces tried for each design, in order; names are explicit so every machine renders alike.
// The serif is Noto Serif CJK: its Latin and Greek are a book serif and, with its kana and kanji,
// come in seven weights from ExtraLight, so light text stays light in every script. Inter and
// JetBrains Mono have every weight. The rest cover mathematics and symbols (☽ ✦ ✧).
const std::vector<const char*>& familiesFor(Font::Family family) {
    static const std::vector<const char*> serif = {"Noto Serif CJK JP", "Noto Serif",         "DejaVu Serif",
                                                   "Noto Sans Symbols", "Noto Sans Symbols2", "Noto Sans Math",
                                                   "DejaVu Sans"};
    static const std::vector<const char*> sans = {
        "Inter", "Noto Sans CJK JP", "DejaVu Sans", "Noto Sans Symbols", "Noto Sans Symbols2", "Noto Sans Math"};
    static const std::vector<const char*> mono = {"JetBrains Mono", "DejaVu Sans Mono",  "Noto Sans Mono CJK JP",
                                                  "DejaVu Sans",    "Noto Sans Symbols", "Noto Sans Symbols2",
                                                  "Noto Sans Math"};
    switch (family) {
        case Font::Family::serif: return serif;
        case Font::Family::mono: return mono;
        case Font::Family::sans:
        case Font::Family::rounded: return sans;  // no rounded design is packaged: the system sans
    }
    return sans;
}

const char* genericFamily(Font::Family family) {
    switch (family) {
        case Font::Family::serif: return "serif";
        case Font::Family::mono: return "monospace";
        default: return "sans-serif";
    }
}

int openTypeWeight(Weight w) {
    switch (w) {
        case Weight::ultraLight: return 100;
        case Weight::thin: return 200;
        case Weight::light: return 300;
        case Weight::regular: return 400;
        case Weight::medium: return 500;
        case Weight::semibold: return 600;
        case Weight::bold: return 700;
        case Weight::heavy: return 800;
        case Weight::black: return 900;
    }
    return 400;
}

// Characters a single line cannot show: line breaks and tabs become spaces, other controls go.
bool sanitize(char32_t& c) {
    if (c == '\t' || c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029 || c == 0x85) {
        c = ' ';
        return true;
    }
    return !(c < 0x20 || (c >= 0x7F && c < 0xA0));
}

using detail::ensureRoomForFontconfig;
using detail::FcOwned;
using detail::made;
using detail::outOfMemory;
using detail::owned;
using detail::succeeded;

// An installed face as fontconfig lists it: its characters are known before its file is opened, which
// happens only once a character needs it, so a file that cannot be had holds back only its own text.
struct Face {
    std::string file;
    int index = 0;
    FcCharSet* charset = nullptr;
    std::string family;
    bool broken = false;   // its file is no font that can be drawn: never opened again, nothing taken from it
    FT_Face ft = nullptr;  // from here on, set once the file is open
    hb_font_t* hb = nullptr;
    double unitsPerEm = 1000;
    double ascent = 0;   // ems
    double descent = 0;  // ems, positive
    bool italic = false;
    double strikePixelsPerEm = 0;   // a colour bitmap face's chosen size; 0 for an outline face
    detail::MappedFontFile mapped;  // FreeType reads the face from it; unmapped after the face is done

    Face() = default;
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    ~Face() {
        close();
        if (charset) FcCharSetDestroy(charset);
    }

    void close() {
        hb_font_destroy(hb);
        hb = nullptr;
        if (ft) FT_Done_Face(ft);
        ft = nullptr;
    }
    // Left out for good: what it lists, it cannot draw.
    void markBroken() {
        close();
        mapped.unmap();
        broken = true;
        if (charset) FcCharSetDestroy(charset);
        charset = nullptr;
    }

    bool has(char32_t c) const { return charset && FcCharSetHasChar(charset, c); }
    // Whether the face has every character of a cluster a font must have.
    bool hasAll(std::u32string_view cluster) const {
        return std::all_of(cluster.begin(), cluster.end(),
                           [&](char32_t c) { return has(c) || detail::isDefaultIgnorable(c); });
    }
    std::size_t lacking(std::u32string_view cluster) const {
        return static_cast<std::size_t>(std::count_if(
            cluster.begin(), cluster.end(), [&](char32_t c) { return !has(c) && !detail::isDefaultIgnorable(c); }));
    }
    bool colored() const { return strikePixelsPerEm > 0; }
};

// The characters of a cluster a face must have, each once, in order: the cluster's key among
// the faces found for clusters.
std::u32string neededOf(std::u32string_view cluster) {
    std::u32string needed;
    for (char32_t c : cluster) {
        if (!detail::isDefaultIgnorable(c)) needed.push_back(c);
    }
    std::sort(needed.begin(), needed.end());
    needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
    return needed;
}

// The largest of a colour bitmap face's sizes: pictures are scaled down to the text's size.
int largestStrike(FT_Face face) {
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
        if (face->available_sizes[i].y_ppem > face->available_sizes[best].y_ppem) best = i;
    }
    return best;
}

// A colour glyph's picture and where it stands from the pen, in ems.
struct Picture {
    std::shared_ptr<const ColorGlyph> glyph;  // null when the glyph has none
    Rect box;
};

// The faces that serve one (design, weight, italic) request, best first, plus the faces found
// later for characters none of them has.
struct Chain {
    std::vector<int> faces;
    std::unordered_map<std::u32string, int> fallback;  // neededOf(cluster) -> face index, -1 when none has it
    Font::Family family = Font::Family::sans;
    int weight = 400;
    bool italic = false;
};

struct RunKey {
    std::string text;
    Font::Family family;
    Weight weight;
    bool italic;
    double trackingEm;
    TextDirection paragraph;
    std::string context;  // the paragraph the line was broken from, when it orders the line
    std::size_t offset;   // of the line in it
    friend bool operator==(const RunKey&, const RunKey&) = default;
};

struct RunKeyHash {
    std::size_t operator()(const RunKey& k) const {
        std::size_t h = std::hash<std::string>{}(k.text);
        detail::hashCombine(h, static_cast<std::size_t>(k.family));
        detail::hashCombine(h, static_cast<std::size_t>(k.weight));
        detail::hashCombine(h, k.italic ? 1 : 0);
        detail::hashCombine(h, std::hash<double>{}(k.trackingEm));
        detail::hashCombine(h, static_cast<std::size_t>(k.paragraph));
        detail::hashCombine(h, std::hash<std::string>{}(k.context));
        detail::hashCombine(h, k.offset);
        return h;
    }
};

// FreeType outline decomposition into a Path in ems, y downwards. An exception must not cross
// FreeType's C frames: the sink keeps it, stops the decomposition, and it is thrown again after.
struct OutlineSink {
    Path* path;
    double scale;
    bool open = false;
    std::exception_ptr error;
    Point at(const FT_Vector* v) const { return {v->x * scale, -v->y * scale}; }

    template <class Step>
    static int run(void* user, Step step) {
        auto* s = static_cast<OutlineSink*>(user);
        try {
            step(*s);
            return 0;
        } catch (...) {
            s->error = std::current_exception();
            return 1;
        }
    }
};

int moveTo(const FT_Vector* to, void* user) {
    return OutlineSink::run(user, [&](OutlineSink& s) {
        if (s.open) s.path->closeSubpath();
        s.path->move(s.at(to));
        s.open = true;
    });
}
int lineTo(const FT_Vector* to, void* user) {
    return OutlineSink::run(user, [&](OutlineSink& s) { s.path->line(s.at(to)); });
}
int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    return OutlineSink::run(user, [&](OutlineSink& s) { s.path->quadCurve(s.at(to), s.at(control)); });
}
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    return OutlineSink::run(user, [&](OutlineSink& s) { s.path->curve(s.at(to), s.at(c1), s.at(c2)); });
}

std::string patternString(FcPattern* p, const char* object, int n = 0) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(p, object, n, &value) != FcResultMatch || !value) return {};
    return reinterpret_cast<const char*>(value);
}

// The characters a line shows: its breaks and tabs as spaces, other controls left out.
std::u32string shownCharacters(std::string_view utf8) {
    std::u32string text = decodeUtf8(utf8);
    std::erase_if(text, [](char32_t& c) { return !sanitize(c); });
    return text;
}

// Whether `line` is the text of `paragraph` from byte `offset`, cut between whole characters: then
// the paragraph's characters are those before the line's, the line's and those after.
bool isLineOf(std::string_view line, std::string_view paragraph, std::size_t offset) {
    const auto startsCharacter = [&](std::size_t at) {
        return at >= paragraph.size() || (static_cast<unsigned char>(paragraph[at]) & 0xC0) != 0x80;
    };
    return offset <= paragraph.size() && paragraph.substr(offset, line.size()) == line && startsCharacter(offset) &&
           startsCharacter(offset + line.size());
}

// The length of the bidirectional paragraph separator at byte `at`; 0 if none.
std::size_t paragraphSeparatorAt(std::string_view utf8, std::size_t at) {
    return bidiParagraphSeparatorAt(utf8.substr(at));
}

bool holdsParagraphSeparator(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (paragraphSeparatorAt(utf8, i) > 0) return true;
    }
    return false;
}

// The bytes of `context` from the end of the last paragraph separator before `from` (or its start)
// to the first one at or after `to` (or its end): the paragraph that holds what is between them.
std::pair<std::size_t, std::size_t> paragraphAround(std::string_view context, std::size_t from, std::size_t to) {
    std::pair<std::size_t, std::size_t> around{0, context.size()};
    for (std::size_t i = from; i-- > 0;) {
        if (const std::size_t n = paragraphSeparatorAt(context, i); n > 0 && i + n <= from) {
            around.first = i + n;
            break;
        }
    }
    for (std::size_t i = to; i < context.size(); ++i) {
        if (paragraphSeparatorAt(context, i) > 0) {
            around.second = i;
            break;
        }
    }
    return around;
}

// A line as it is shaped: the characters it shows and, when it was broken from a paragraph, the
// paragraph's characters and where the line's stand among them. Only the paragraph that holds the
// line orders it; a line that holds a paragraph's end is shown in the direction of the first.
struct ShownLine {
    std::u32string characters;
    std::u32string paragraph;  // empty when the line is a paragraph of its own
    detail::LineSpan span;
    TextDirection direction = TextDirection::natural;

    ShownLine(std::string_view utf8, TextDirection d, std::string_view context, std::size_t offset)
        : characters(shownCharacters(utf8)), span{0, characters.size()}, direction(d) {
        if (context.empty() || !isLineOf(utf8, context, offset)) {
            if (direction == TextDirection::natural && holdsParagraphSeparator(utf8))
                direction = paragraphDirection(utf8);
            return;
        }
        const auto [begins, ends] = paragraphAround(context, offset, offset + utf8.size());
        const std::string_view around = context.substr(begins, ends - begins);
        if (direction == TextDirection::natural && holdsParagraphSeparator(utf8))
            direction = paragraphDirection(around);
        paragraph = shownCharacters(around.substr(0, offset - begins));
        span.start = paragraph.size();
        paragraph += characters;
        paragraph += shownCharacters(context.substr(offset + utf8.size(), ends - offset - utf8.size()));
    }

    // The line's directional runs in visual order: one left-to-right run for most text.
    std::vector<detail::DirectionalRun> directionalRuns() const {
        const std::u32string_view whole = paragraph.empty() ? std::u32string_view(characters) : paragraph;
        if (!detail::needsReordering(whole, direction)) return {{0, characters.size(), false}};
        return detail::visualRuns(whole, direction, span);
    }
};

// The positions of the line's characters in the order of its runs, less those the bidirectional
// algorithm takes out.
std::vector<std::size_t> orderOf(std::u32string_view line, const std::vector<detail::DirectionalRun>& runs) {
    std::vector<std::size_t> order;
    order.reserve(line.size());
    for (const detail::DirectionalRun& run : runs) {
        for (std::size_t k = 0; k < run.length; ++k) {
            const std::size_t i = run.rightToLeft ? run.start + run.length - 1 - k : run.start + k;
            if (!detail::removedByReordering(line[i])) order.push_back(i);
        }
    }
    return order;
}

}  // namespace

struct TextEngine::Impl {
    mutable std::mutex mutex;
    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    hb_buffer_t* buffer = nullptr;

    std::vector<std::unique_ptr<Face>> faces;
    std::unordered_map<std::string, int> faceByFile;  // "file\nindex" -> face index
    std::vector<std::unique_ptr<Chain>> chains;

    std::unordered_map<std::uint64_t, Path> glyphs;       // (face << 32 | glyph id) -> outline in ems
    std::unordered_map<std::uint64_t, Picture> pictures;  // as glyphs, for colour faces
    int emoji = -2;                                       // the emoji face; -1 none, -2 not looked for
    detail::FontFileWaits* waits = nullptr;               // the calling thread's, for the call's length

    detail::LruCache<RunKey, std::shared_ptr<const TextRun>, RunKeyHash> runs{kRunCacheCapacity};

    Impl() {
        try {
            errno = 0;
            if (const FT_Error error = FT_Init_FreeType(&library); error != 0) {
                library = nullptr;
                if (outOfMemory(error)) throw std::bad_alloc();
            }
            // Without a configuration fontconfig falls back on one of its own: none at all is memory
            // that ran out.
            config = detail::loadFontConfiguration(library);
            warmFontconfig();
            buffer = hb_buffer_create();
            if (!hb_buffer_allocation_successful(buffer)) throw std::bad_alloc();
        } catch (...) {
            release();
            throw;
        }
    }

    ~Impl() { release(); }

    // fontconfig makes a few globals of its own at their first use (the default languages, the program's
    // name) and does not check those allocations: a failed one is a crash, later, in any call. They are
    // made here, once, with memory there for them.
    void warmFontconfig() {
        ensureRoomForFontconfig();
        FcStrSetDestroy(made(FcGetDefaultLangs()));
        const FcOwned<FcPattern> pattern = owned(FcPatternCreate());
        succeeded(FcConfigSubstitute(config, pattern.get(), FcMatchPattern));
        FcDefaultSubstitute(pattern.get());
    }

    void release() {
        faces.clear();
        hb_buffer_destroy(buffer);
        buffer = nullptr;
        if (config) FcConfigDestroy(config);
        config = nullptr;
        if (library) FT_Done_FreeType(library);
        library = nullptr;
    }

    // The face a matched fontconfig pattern names, recorded once and not yet opened; -1 when it names no file.
    int faceFor(FcPattern* match) {
        std::string file = patternString(match, FC_FILE);
        int index = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        if (file.empty() || !library) return -1;
        std::string key = file + "\n" + std::to_string(index);
        if (auto it = faceByFile.find(key); it != faceByFile.end()) return it->second;

        auto face = std::make_unique<Face>();
        face->file = std::move(file);
        face->index = index;
        face->family = patternString(match, FC_FAMILY);
        FcCharSet* charset = nullptr;
        if (FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch && charset) {
            face->charset = FcCharSetCopy(charset);
        }
        faces.push_back(std::move(face));
        const int id = static_cast<int>(faces.size()) - 1;
        faceByFile[key] = id;
        return id;
    }

    // Whether the face can draw, opening its file the first time: false, for good, when the file is no font.
    // What may pass is thrown (std::bad_alloc, FontUnavailable) and the file is opened again later; while the
    // thread waits for the file, it is not asked for at all.
    bool usable(int id) {
        Face& face = *faces[id];
        if (face.ft) return true;
        if (face.broken) return false;
        if (waits && !waits->mayOpen(face.file)) throw FontUnavailable("font file " + face.file + " is waited for");
        try {
            if (!open(face)) {
                face.markBroken();
                return false;
            }
        } catch (const FontUnavailable&) {
            face.close();
            if (waits) waits->refused(face.file);
            throw;
        } catch (...) {
            face.close();
            throw;
        }
        if (waits) waits->opened(face.file);
        return true;
    }

    // Reads the face from its file; false when it is no font that can be drawn.
    bool open(Face& face) {
        if (!face.mapped.data() && !face.mapped.map(face.file)) return false;
        errno = 0;
        const auto* bytes = static_cast<const FT_Byte*>(face.mapped.data());
        const auto size = static_cast<FT_Long>(face.mapped.size());
        if (const FT_Error error = FT_New_Memory_Face(library, bytes, size, face.index, &face.ft); error != 0) {
            face.ft = nullptr;
            if (outOfMemory(error)) throw std::bad_alloc();  // the face may open later
            return false;
        }
        const bool colorBitmaps = FT_HAS_COLOR(face.ft) && FT_HAS_FIXED_SIZES(face.ft);
        if (!FT_IS_SCALABLE(face.ft) && !colorBitmaps) return false;
        if (!FT_IS_SCALABLE(face.ft)) {
            const int strike = largestStrike(face.ft);
            errno = 0;
            if (const FT_Error error = FT_Select_Size(face.ft, strike); error != 0) {
                if (outOfMemory(error)) throw std::bad_alloc();
                return false;
            }
            face.strikePixelsPerEm = face.ft->available_sizes[strike].y_ppem / 64.0;
        }
        face.hb = hb_ft_font_create_referenced(face.ft);
        if (face.hb == hb_font_get_empty() || hb_font_get_face(face.hb) == hb_face_get_empty()) throw std::bad_alloc();
        hb_ot_font_set_funcs(face.hb);
        // A bitmap face leaves FreeType without units; its tables still have them.
        const unsigned units =
            face.ft->units_per_EM > 0 ? face.ft->units_per_EM : hb_face_get_upem(hb_font_get_face(face.hb));
        face.unitsPerEm = units > 0 ? units : 1000;
        const int upem = static_cast<int>(face.unitsPerEm);
        hb_font_set_scale(face.hb, upem, upem);
        hb_font_extents_t extents{};
        hb_font_get_h_extents(face.hb, &extents);
        face.ascent = extents.ascender / face.unitsPerEm;
        face.descent = -extents.descender / face.unitsPerEm;
        // From the face itself: fontconfig marks a roman face it would slant as oblique.
        face.italic = (face.ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        return true;
    }

    // The first face of the chain that can draw: whose missing glyph stands for what no face has.
    int primaryFace(Chain& chain) {
        for (int id : chain.faces) {
            if (usable(id)) return id;
        }
        return -1;
    }

    // The installed face of `family` nearest the weight, the slant decided first; -1 when that
    // family is not installed. Listing the family is much cheaper than a full fontconfig match.
    int named(const char* family, int weight, bool italic) {
        if (!config) return -1;
        ensureRoomForFontconfig();
        const FcOwned<FcPattern> pattern = owned(FcPatternCreate());
        succeeded(FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family)));
        succeeded(FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue));
        const FcOwned<FcObjectSet> objects = owned(
            FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_CHARSET, FC_VARIABLE, nullptr));
        // An empty set when the family is not installed; none at all when memory ran out.
        const FcOwned<FcFontSet> set = owned(FcFontList(config, pattern.get(), objects.get()));
        FcPattern* best = nullptr;
        double bestScore = 0;
        std::string bestKey;
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* p = set->fonts[i];
            FcBool variable = FcFalse;
            double fcWeight = 0;
            int slant = FC_SLANT_ROMAN;
            if (FcPatternGetBool(p, FC_VARIABLE, 0, &variable) == FcResultMatch && variable)
                continue;  // its instances are listed
            if (FcPatternGetDouble(p, FC_WEIGHT, 0, &fcWeight) != FcResultMatch) continue;
            FcPatternGetInteger(p, FC_SLANT, 0, &slant);
            const double w = FcWeightToOpenTypeDouble(fcWeight);
            // Slant first, then the nearest weight; between two equally near, the lighter for light
            // requests and the heavier for heavy ones; then the file, so every machine agrees.
            double score = ((slant != FC_SLANT_ROMAN) != italic ? 10000 : 0) + std::abs(w - weight) * 2;
            if ((w < weight) != (weight < 450)) score += 1;
            int index = 0;
            FcPatternGetInteger(p, FC_INDEX, 0, &index);
            const std::string key = patternString(p, FC_FILE) + "\n" + std::to_string(index);
            if (!best || score < bestScore || (score == bestScore && key < bestKey)) {
                best = p;
                bestScore = score;
                bestKey = key;
            }
        }
        return best ? faceFor(best) : -1;
    }

    // Any installed face with all of `mustHave`, for characters the named families lack.
    int anyWith(const FcCharSet* mustHave, Font::Family design, int weight, bool italic) {
        if (!config) return -1;
        ensureRoomForFontconfig();
        const FcOwned<FcPattern> pattern = owned(FcPatternCreate());
        FcPattern* p = pattern.get();
        succeeded(FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(genericFamily(design))));
        succeeded(FcPatternAddDouble(p, FC_WEIGHT, FcWeightFromOpenTypeDouble(weight)));
        succeeded(FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN));
        succeeded(FcPatternAddBool(p, FC_SCALABLE, FcTrue));
        succeeded(FcPatternAddCharSet(p, FC_CHARSET, mustHave));
        succeeded(FcConfigSubstitute(config, p, FcMatchPattern));
        FcDefaultSubstitute(p);
        FcResult result = FcResultNoMatch;
        FcPattern* found = FcFontMatch(config, p, &result);
        // Nothing found is no match; nothing made of a match found is memory that ran out.
        if (!found && (result == FcResultMatch || result == FcResultOutOfMemory)) throw std::bad_alloc();
        if (!found) return -1;
        const FcOwned<FcPattern> match(found);
        return faceFor(found);
    }

    Chain& chainFor(const Font& font) {
        const int weight = openTypeWeight(font.weight);
        for (auto& c : chains) {
            if (c->family == font.family && c->weight == weight && c->italic == font.italic) return *c;
        }
        auto chain = std::make_unique<Chain>();
        chain->family = font.family;
        chain->weight = weight;
        chain->italic = font.italic;
        for (const char* family : familiesFor(font.family)) {
            int id = named(family, weight, font.italic);
            if (id >= 0 && std::find(chain->faces.begin(), chain->faces.end(), id) == chain->faces.end()) {
                chain->faces.push_back(id);
            }
        }
        chains.push_back(std::move(chain));
        return *chains.back();
    }

    int emojiFace() {
        if (emoji == -2) emoji = named(kEmojiFamily, 400, false);
        return emoji;
    }

    // The face that draws a whole cluster, so that a letter and its marks come from one font: the
    // emoji face for what asks to be an emoji, else the first of the chain that has it all, else
    // any installed face that has it all (asked of fontconfig once per set of characters), else -1.
    int faceForCluster(Chain& chain, std::u32string_view cluster) {
        if (detail::prefersEmojiPresentation(cluster)) {
            const int id = emojiFace();
            if (id >= 0 && faces[id]->hasAll(cluster) && usable(id)) return id;
        }
        for (int id : chain.faces) {
            if (faces[id]->hasAll(cluster) && usable(id)) return id;
        }
        std::u32string needed = neededOf(cluster);
        if (needed.empty()) return primaryFace(chain);
        auto found = chain.fallback.find(needed);
        if (found == chain.fallback.end()) {
            const FcOwned<FcCharSet> wanted = owned(FcCharSetCreate());
            for (char32_t c : needed) succeeded(FcCharSetAddChar(wanted.get(), c));
            int id = anyWith(wanted.get(), chain.family, chain.weight, chain.italic);
            if (id >= 0 && !faces[id]->hasAll(needed)) id = -1;
            // Kept before the face is opened: while its file cannot be had, fontconfig is not asked again.
            found = chain.fallback.emplace(std::move(needed), id).first;
        }
        if (found->second >= 0 && !usable(found->second)) found->second = -1;
        return found->second;
    }

    // The face for a cluster no face has whole: the one for its first character, marks shown as
    // that face's own missing glyph.
    int faceForLetterOf(Chain& chain, std::u32string_view cluster) {
        const int id = cluster.size() > 1 ? faceForCluster(chain, cluster.substr(0, 1)) : -1;
        if (id >= 0) return id;
        return primaryFace(chain);
    }

    const Path& glyphOutline(int faceId, unsigned glyph) {
        const std::uint64_t key = (static_cast<std::uint64_t>(faceId) << 32) | glyph;
        if (auto it = glyphs.find(key); it != glyphs.end()) return it->second;
        if (glyphs.size() >= kGlyphCacheCapacity) glyphs.clear();
        Path path;
        Face& face = *faces[faceId];
        errno = 0;
        const FT_Error error = FT_Load_Glyph(face.ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        if (error != 0 && outOfMemory(error)) throw std::bad_alloc();
        if (error == 0 && face.ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            static const FT_Outline_Funcs funcs = {moveTo, lineTo, conicTo, cubicTo, 0, 0};
            OutlineSink sink{&path, 1.0 / face.unitsPerEm};
            FT_Outline_Decompose(&face.ft->glyph->outline, &funcs, &sink);
            if (sink.error) std::rethrow_exception(sink.error);
            if (sink.open) path.closeSubpath();
        }
        return glyphs.emplace(key, std::move(path)).first->second;  // kept only once whole
    }

    // The picture of a colour face's glyph, scaled from the face's strike to ems.
    const Picture& glyphPicture(int faceId, unsigned glyph) {
        const std::uint64_t key = (static_cast<std::uint64_t>(faceId) << 32) | glyph;
        if (auto it = pictures.find(key); it != pictures.end()) return it->second;
        if (pictures.size() >= kPictureCacheCapacity) pictures.clear();
        Face& face = *faces[faceId];
        Picture picture;
        errno = 0;
        const FT_Error error = FT_Load_Glyph(face.ft, glyph, FT_LOAD_COLOR);
        if (error != 0 && outOfMemory(error)) throw std::bad_alloc();
        const FT_GlyphSlot slot = face.ft->glyph;
        if (error == 0 && slot->format == FT_GLYPH_FORMAT_BITMAP && slot->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA &&
            slot->bitmap.width > 0 && slot->bitmap.rows > 0) {
            static std::atomic<std::uint64_t> nextPictureId{1};
            auto picked = std::make_shared<ColorGlyph>();
            picked->width = static_cast<int>(slot->bitmap.width);
            picked->height = static_cast<int>(slot->bitmap.rows);
            picked->rgba = rgbaOf(slot->bitmap);
            picked->id = nextPictureId++;
            const double em = 1.0 / face.strikePixelsPerEm;
            picture.box = Rect{slot->bitmap_left * em, -slot->bitmap_top * em, picked->width * em, picked->height * em};
            picture.glyph = std::move(picked);
        }
        return pictures.emplace(key, std::move(picture)).first->second;  // kept only once whole
    }

    // FreeType's premultiplied BGRA rows, top first, as premultiplied RGBA.
    static std::vector<std::uint8_t> rgbaOf(const FT_Bitmap& bitmap) {
        const std::size_t width = bitmap.width, rows = bitmap.rows;
        const std::size_t stride = static_cast<std::size_t>(std::abs(bitmap.pitch));
        std::vector<std::uint8_t> rgba(width * rows * 4);
        for (std::size_t y = 0; y < rows; ++y) {
            // A negative pitch stores the rows from the bottom.
            const unsigned char* row = bitmap.buffer + (bitmap.pitch >= 0 ? y : rows - 1 - y) * stride;
            std::uint8_t* out = rgba.data() + y * width * 4;
            for (std::size_t x = 0; x < width; ++x) {
                out[x * 4 + 0] = row[x * 4 + 2];
                out[x * 4 + 1] = row[x * 4 + 1];
                out[x * 4 + 2] = row[x * 4 + 0];
                out[x * 4 + 3] = row[x * 4 + 3];
            }
        }
        return rgba;
    }

    struct Segment {
        int face;
        std::size_t start;
        std::size_t length;
    };

    // Splits the text into stretches drawn by one face, a grapheme cluster at a time. Spaces,
    // punctuation and marks left alone stay with the face before them when it has them, so a run
    // does not hop between fonts needlessly.
    std::vector<Segment> segment(Chain& chain, const std::u32string& text, int& missing) {
        std::vector<Segment> segments;
        hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
        int current = -1;
        std::size_t start = 0;
        for (std::size_t end : detail::graphemeEnds(text)) {
            const std::u32string_view cluster(text.data() + start, end - start);
            const char32_t c = cluster.front();
            const hb_script_t script = hb_unicode_script(unicode, c);
            const bool neutral =
                script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
            const bool attaches = script == HB_SCRIPT_INHERITED || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F);
            const bool emoji = detail::prefersEmojiPresentation(cluster);
            int face;
            // What is not an emoji does not stay with the emoji face: its spaces are emoji-wide.
            const bool stays = current >= 0 && !emoji && !faces[current]->colored();
            if (stays && (attaches || (neutral && faces[current]->hasAll(cluster)))) {
                face = current;
            } else {
                face = faceForCluster(chain, cluster);
                if (face < 0) face = faceForLetterOf(chain, cluster);
                if (!attaches)
                    missing += static_cast<int>(face < 0 ? neededOf(cluster).size() : faces[face]->lacking(cluster));
            }
            if (face >= 0) addToSegments(segments, face, start, end - start);  // no font at all: nothing to draw
            if (face >= 0) current = face;
            start = end;
        }
        return segments;
    }

    static void addToSegments(std::vector<Segment>& segments, int face, std::size_t start, std::size_t length) {
        if (!segments.empty() && segments.back().face == face &&
            segments.back().start + segments.back().length == start) {
            segments.back().length += length;
        } else {
            segments.push_back({face, start, length});
        }
    }

    // The parts of the segments within one directional run, in the order the run shows them.
    static std::vector<Segment> partsWithin(const std::vector<Segment>& segments, const detail::DirectionalRun& run) {
        std::vector<Segment> parts;
        const std::size_t runEnd = run.start + run.length;
        for (const Segment& seg : segments) {
            const std::size_t from = std::max(seg.start, run.start), to = std::min(seg.start + seg.length, runEnd);
            if (from < to) parts.push_back({seg.face, from, to - from});
        }
        if (run.rightToLeft) std::reverse(parts.begin(), parts.end());
        return parts;
    }

    struct Pen {
        double x = 0;
        bool firstGlyph = true;
    };

    // Shapes one face's stretch of a directional run in the run's direction and adds its glyphs,
    // left to right, at the pen.
    void shapeSegment(const std::u32string& text, const Segment& seg, bool rightToLeft, const Font& font,
                      double trackingEm, Pen& pen, TextRun& run) {
        Face& face = *faces[seg.face];
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.data()), static_cast<int>(text.size()),
                            static_cast<unsigned>(seg.start), static_cast<int>(seg.length));
        hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(face.hb, buffer, nullptr, 0);
        if (!hb_buffer_allocation_successful(buffer)) throw std::bad_alloc();
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        const double unit = 1.0 / face.unitsPerEm;
        const double slant = font.italic && !face.italic ? kSyntheticSlant : 0.0;
        for (unsigned g = 0; g < count; ++g) {
            const bool newCluster = g == 0 || info[g].cluster != info[g - 1].cluster;
            if (!pen.firstGlyph && newCluster) pen.x += trackingEm;
            pen.firstGlyph = false;
            const double x = pen.x + pos[g].x_offset * unit;
            const double y = -pos[g].y_offset * unit;
            if (face.colored()) {
                const Picture& picture = glyphPicture(seg.face, info[g].codepoint);
                if (picture.glyph)
                    run.pictures.push_back({picture.glyph, Rect{picture.box.x + x, picture.box.y + y, picture.box.width,
                                                                picture.box.height}});
            } else if (const Path& glyph = glyphOutline(seg.face, info[g].codepoint); !glyph.isEmpty()) {
                run.outline.addPath(glyph, Transform{1, 0, -slant, 1, x - slant * y, y});
            }
            pen.x += pos[g].x_advance * unit;
        }
        run.ascent = std::max(run.ascent, face.ascent);
        run.descent = std::max(run.descent, face.descent);
    }

    std::shared_ptr<const TextRun> shape(const ShownLine& line, const Font& font, double trackingEm) {
        const std::u32string& text = line.characters;
        Chain& chain = chainFor(font);
        auto run = std::make_shared<TextRun>();
        static std::atomic<std::uint64_t> nextRunId{1};  // unique across engines
        run->id = nextRunId++;
        const std::vector<Segment> segments = segment(chain, text, run->missingCharacters);

        Pen pen;
        for (const detail::DirectionalRun& directional : line.directionalRuns()) {
            for (const Segment& part : partsWithin(segments, directional)) {
                shapeSegment(text, part, directional.rightToLeft, font, trackingEm, pen, *run);
            }
        }
        if (segments.empty()) {
            if (const int id = primaryFace(chain); id >= 0) {
                run->ascent = faces[id]->ascent;
                run->descent = faces[id]->descent;
            }
        }
        run->advance = pen.x;
        return run;
    }

    static RunKey keyOf(std::string_view utf8, const Font& font, TextDirection paragraph, std::string_view context,
                        std::size_t offset) {
        double trackingEm = 0;
        if (font.tracking != 0 && std::isfinite(font.tracking) && font.size > 0 && std::isfinite(font.size)) {
            trackingEm = font.tracking / font.size;
        }
        // A context that is not the line's paragraph is none: the line keys as it is shaped.
        if (!isLineOf(utf8, context, offset)) {
            context = {};
            offset = 0;
        }
        return RunKey{std::string(utf8), font.family, font.weight,          font.italic,
                      trackingEm,        paragraph,   std::string(context), offset};
    }

    std::shared_ptr<const TextRun> layout(std::string_view utf8, const Font& font, TextDirection paragraph,
                                          std::string_view context, std::size_t offset) {
        RunKey key = keyOf(utf8, font, paragraph, context, offset);
        if (const auto* cached = runs.find(key)) return *cached;
        auto run = shape(ShownLine(utf8, paragraph, key.context, key.offset), font, key.trackingEm);
        runs.insert(key, run);
        return run;
    }
};

namespace {
std::atomic<TextEngine*> gShared{nullptr};
}  // namespace

TextEngine& TextEngine::shared() {
    static TextEngine engine;  // a start that threw is tried again at the next call
    gShared.store(&engine, std::memory_order_release);
    return engine;
}

TextEngine* TextEngine::sharedIfStarted() { return gShared.load(std::memory_order_acquire); }

TextEngine::TextEngine() : impl_(std::make_unique<Impl>()) {}
TextEngine::~TextEngine() = default;

std::shared_ptr<const TextRun> TextEngine::layout(std::string_view utf8, const Font& font, TextDirection paragraph) {
    std::lock_guard lock(impl_->mutex);
    return impl_->layout(utf8, font, paragraph, {}, 0);
}

std::shared_ptr<const TextRun> TextEngine::layout(const Text& line, detail::FontFileWaits* waits) {
    std::lock_guard lock(impl_->mutex);
    impl_->waits = waits;
    struct Forget {
        Impl& impl;
        ~Forget() { impl.waits = nullptr; }
    } forget{*impl_};
    return impl_->layout(line.string, line.font, line.direction, line.paragraph, line.paragraphOffset);
}

std::shared_ptr<const TextRun> TextEngine::cachedLayout(const Text& line) {
    std::lock_guard lock(impl_->mutex);
    const RunKey key = Impl::keyOf(line.string, line.font, line.direction, line.paragraph, line.paragraphOffset);
    const auto* cached = impl_->runs.find(key);
    return cached ? *cached : nullptr;
}

void TextEngine::prepare(const Font& font) {
    std::lock_guard lock(impl_->mutex);
    impl_->primaryFace(impl_->chainFor(font));
}

std::string TextEngine::familyFor(char32_t c, const Font& font) {
    std::lock_guard lock(impl_->mutex);
    Chain& chain = impl_->chainFor(font);
    const int id = impl_->faceForCluster(chain, std::u32string_view(&c, 1));
    return id < 0 ? std::string() : impl_->faces[id]->family;
}

std::size_t TextEngine::cachedRunCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->runs.size();
}

std::vector<std::size_t> visualOrder(std::u32string_view line, TextDirection paragraph) {
    return orderOf(line, detail::visualRuns(line, paragraph));
}

std::vector<std::size_t> visualOrder(const Text& line) {
    const ShownLine shown(line.string, line.direction, line.paragraph, line.paragraphOffset);
    return orderOf(shown.characters, shown.directionalRuns());
}

TextDirection paragraphDirection(std::string_view utf8) { return detail::paragraphDirection(decodeUtf8(utf8)); }

}  // namespace quelm
