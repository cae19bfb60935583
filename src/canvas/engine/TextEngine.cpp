#include "canvas/engine/TextEngine.h"

#include "canvas/engine/LruCache.h"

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
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace quelm {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::size_t kRunCacheCapacity = 1024;
constexpr std::size_t kGlyphCacheCapacity = 8192;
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

// fontconfig, FreeType and HarfBuzz answer an allocation that failed with a null, a false or an inert
// object. Each is turned into std::bad_alloc: the caller learns that memory ran out, and nothing half
// made is kept (a face left out of a chain, a character taken for one no face has).
template <class T>
T* made(T* p) {
    if (!p) throw std::bad_alloc();
    return p;
}
void succeeded(FcBool ok) {
    if (!ok) throw std::bad_alloc();
}

struct FcRelease {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
    void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
    void operator()(FcObjectSet* o) const { FcObjectSetDestroy(o); }
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
// fontconfig leaves some of its own allocations unchecked, in listing and matching too: it is called
// only where a megabyte can still be had, and memory that has run out is reported before it is reached.
void ensureRoomForFontconfig() {
    constexpr std::size_t kRoom = std::size_t(1) << 20;
    std::free(made(std::malloc(kRoom)));
}

template <class T>
using FcOwned = std::unique_ptr<T, FcRelease>;
template <class T>
FcOwned<T> owned(T* p) {
    return FcOwned<T>(made(p));
}

struct Face {
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    FcCharSet* charset = nullptr;
    std::string family;
    double unitsPerEm = 1000;
    double ascent = 0;   // ems
    double descent = 0;  // ems, positive
    bool italic = false;

    Face() = default;
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    ~Face() {
        hb_font_destroy(hb);
        if (charset) FcCharSetDestroy(charset);
        if (ft) FT_Done_Face(ft);
    }

    bool has(char32_t c) const { return charset && FcCharSetHasChar(charset, c); }
};

// The faces that serve one (design, weight, italic) request, best first, plus the faces found
// later for characters none of them has.
struct Chain {
    std::vector<int> faces;
    std::unordered_map<char32_t, int> fallback;  // character -> face index, -1 when none has it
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
    friend bool operator==(const RunKey&, const RunKey&) = default;
};

struct RunKeyHash {
    std::size_t operator()(const RunKey& k) const {
        std::size_t h = std::hash<std::string>{}(k.text);
        detail::hashCombine(h, static_cast<std::size_t>(k.family));
        detail::hashCombine(h, static_cast<std::size_t>(k.weight));
        detail::hashCombine(h, k.italic ? 1 : 0);
        detail::hashCombine(h, std::hash<double>{}(k.trackingEm));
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

// Whether a FreeType call failed for want of memory: its own error, or one it gives for a file it could
// neither map nor read into memory.
bool outOfMemory(FT_Error error) { return error == FT_Err_Out_Of_Memory || errno == ENOMEM; }

std::string patternString(FcPattern* p, const char* object, int n = 0) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(p, object, n, &value) != FcResultMatch || !value) return {};
    return reinterpret_cast<const char*>(value);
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

    std::unordered_map<std::uint64_t, Path> glyphs;  // (face << 32 | glyph id) -> outline in ems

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
            config = made(FcInitLoadConfigAndFonts());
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

    // Opens (once) the face a matched fontconfig pattern names; -1 when it cannot be read.
    int faceFor(FcPattern* match) {
        std::string file = patternString(match, FC_FILE);
        int index = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        if (file.empty() || !library) return -1;
        std::string key = file + "\n" + std::to_string(index);
        if (auto it = faceByFile.find(key); it != faceByFile.end()) return it->second;

        auto face = std::make_unique<Face>();
        errno = 0;
        if (const FT_Error error = FT_New_Face(library, file.c_str(), index, &face->ft); error != 0) {
            face->ft = nullptr;
            if (outOfMemory(error)) throw std::bad_alloc();  // the face may open later
            faceByFile[key] = -1;
            return -1;
        }
        if (!FT_IS_SCALABLE(face->ft)) {
            faceByFile[key] = -1;
            return -1;
        }
        face->unitsPerEm = face->ft->units_per_EM > 0 ? face->ft->units_per_EM : 1000;
        face->hb = hb_ft_font_create_referenced(face->ft);
        if (face->hb == hb_font_get_empty() || hb_font_get_face(face->hb) == hb_face_get_empty())
            throw std::bad_alloc();
        hb_ot_font_set_funcs(face->hb);
        const int upem = static_cast<int>(face->unitsPerEm);
        hb_font_set_scale(face->hb, upem, upem);
        hb_font_extents_t extents{};
        hb_font_get_h_extents(face->hb, &extents);
        face->ascent = extents.ascender / face->unitsPerEm;
        face->descent = -extents.descender / face->unitsPerEm;
        FcCharSet* charset = nullptr;
        if (FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch && charset) {
            face->charset = FcCharSetCopy(charset);
        }
        face->family = patternString(match, FC_FAMILY);
        // From the face itself: fontconfig marks a roman face it would slant as oblique.
        face->italic = (face->ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;

        faces.push_back(std::move(face));
        const int id = static_cast<int>(faces.size()) - 1;
        faceByFile[key] = id;
        return id;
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

    // The face that draws c: the first of the chain that has it, else any installed face that has
    // it (asked of fontconfig once per character), else -1.
    int faceForChar(Chain& chain, char32_t c) {
        for (int id : chain.faces) {
            if (faces[id]->has(c)) return id;
        }
        if (auto it = chain.fallback.find(c); it != chain.fallback.end()) return it->second;
        const FcOwned<FcCharSet> wanted = owned(FcCharSetCreate());
        succeeded(FcCharSetAddChar(wanted.get(), c));
        int id = anyWith(wanted.get(), chain.family, chain.weight, chain.italic);
        if (id >= 0 && !faces[id]->has(c)) id = -1;
        chain.fallback[c] = id;
        return id;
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

    struct Segment {
        int face;
        std::size_t start;
        std::size_t length;
    };

    // Splits the text into stretches drawn by one face. Spaces, punctuation and marks stay with
    // the face before them when it has them, so a run does not hop between fonts needlessly.
    std::vector<Segment> segment(Chain& chain, const std::u32string& text, int& missing) {
        std::vector<Segment> segments;
        hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
        int current = -1;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char32_t c = text[i];
            const hb_script_t script = hb_unicode_script(unicode, c);
            const bool neutral =
                script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
            const bool attaches = script == HB_SCRIPT_INHERITED || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F);
            int face;
            if (current >= 0 && (attaches || (neutral && faces[current]->has(c)))) {
                face = current;
            } else {
                face = faceForChar(chain, c);
                if (face < 0) {
                    if (!attaches) ++missing;
                    face = chain.faces.empty() ? -1 : chain.faces.front();
                }
            }
            if (face < 0) continue;  // no font at all: nothing to draw
            if (!segments.empty() && segments.back().face == face &&
                segments.back().start + segments.back().length == i) {
                ++segments.back().length;
            } else {
                segments.push_back({face, i, 1});
            }
            current = face;
        }
        return segments;
    }

    std::shared_ptr<const TextRun> shape(const std::u32string& text, const Font& font, double trackingEm) {
        Chain& chain = chainFor(font);
        auto run = std::make_shared<TextRun>();
        static std::atomic<std::uint64_t> nextRunId{1};  // unique across engines
        run->id = nextRunId++;
        const std::vector<Segment> segments = segment(chain, text, run->missingCharacters);

        double pen = 0;
        bool firstGlyph = true;
        for (const Segment& seg : segments) {
            Face& face = *faces[seg.face];
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.data()),
                                static_cast<int>(text.size()), static_cast<unsigned>(seg.start),
                                static_cast<int>(seg.length));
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
                if (!firstGlyph && newCluster) pen += trackingEm;
                firstGlyph = false;
                const Path& glyph = glyphOutline(seg.face, info[g].codepoint);
                if (!glyph.isEmpty()) {
                    const double x = pen + pos[g].x_offset * unit;
                    const double y = -pos[g].y_offset * unit;
                    run->outline.addPath(glyph, Transform{1, 0, -slant, 1, x - slant * y, y});
                }
                pen += pos[g].x_advance * unit;
            }
            run->ascent = std::max(run->ascent, face.ascent);
            run->descent = std::max(run->descent, face.descent);
        }
        if (segments.empty() && !chain.faces.empty()) {
            const Face& primary = *faces[chain.faces.front()];
            run->ascent = primary.ascent;
            run->descent = primary.descent;
        }
        run->advance = pen;
        return run;
    }

    std::shared_ptr<const TextRun> layout(std::string_view utf8, const Font& font) {
        double trackingEm = 0;
        if (font.tracking != 0 && std::isfinite(font.tracking) && font.size > 0 && std::isfinite(font.size)) {
            trackingEm = font.tracking / font.size;
        }
        RunKey key{std::string(utf8), font.family, font.weight, font.italic, trackingEm};
        if (const auto* cached = runs.find(key)) return *cached;
        std::u32string text = decodeUtf8(utf8);
        std::erase_if(text, [](char32_t& c) { return !sanitize(c); });
        auto run = shape(text, font, trackingEm);
        runs.insert(key, run);
        return run;
    }
};

TextEngine& TextEngine::shared() {
    static TextEngine engine;
    return engine;
}

TextEngine::TextEngine() : impl_(std::make_unique<Impl>()) {}
TextEngine::~TextEngine() = default;

std::shared_ptr<const TextRun> TextEngine::layout(std::string_view utf8, const Font& font) {
    std::lock_guard lock(impl_->mutex);
    return impl_->layout(utf8, font);
}

void TextEngine::prepare(const Font& font) {
    std::lock_guard lock(impl_->mutex);
    impl_->chainFor(font);
}

std::string TextEngine::familyFor(char32_t c, const Font& font) {
    std::lock_guard lock(impl_->mutex);
    Chain& chain = impl_->chainFor(font);
    const int id = impl_->faceForChar(chain, c);
    return id < 0 ? std::string() : impl_->faces[id]->family;
}

std::size_t TextEngine::cachedRunCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->runs.size();
}

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int need = 0;
        char32_t c = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            c = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            c = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        ++i;
        bool complete = true;
        for (int k = 0; k < need; ++k) {
            const auto next = i < n ? static_cast<unsigned char>(s[i]) : 0;
            if (i >= n || next < lo || next > hi) {
                complete = false;  // the offending byte starts the next sequence
                break;
            }
            c = (c << 6) | (next & 0x3F);
            lo = 0x80;
            hi = 0xBF;
            ++i;
        }
        out.push_back(complete ? c : kReplacement);
    }
    return out;
}

}  // namespace quelm
