#pragma once

// fontconfig's configuration and the room it asks for, and the font files the faces are read from.

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <memory>
#include <new>
#include <string>

namespace quelm::detail {

// fontconfig, FreeType and HarfBuzz answer an allocation that failed with a null, a false or an inert
// object. Each is turned into std::bad_alloc: the caller learns that memory ran out, and nothing half
// made is kept (a face left out of a chain, a character taken for one no face has).
template <class T>
T* made(T* p) {
    if (!p) throw std::bad_alloc();
    return p;
}
inline void succeeded(FcBool ok) {
    if (!ok) throw std::bad_alloc();
}

struct FcRelease {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
    void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
    void operator()(FcObjectSet* o) const { FcObjectSetDestroy(o); }
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
    void operator()(FcStrList* l) const { FcStrListDone(l); }
    void operator()(FcCache* c) const { FcDirCacheUnload(c); }
};
template <class T>
using FcOwned = std::unique_ptr<T, FcRelease>;
template <class T>
FcOwned<T> owned(T* p) {
    return FcOwned<T>(made(p));
}

// fontconfig leaves some of its own allocations unchecked, in reading its configuration, listing and
// matching: it is called only where a megabyte can still be had, and memory that has run out is reported
// before it is reached.
void ensureRoomForFontconfig();

// Whether a FreeType call failed for want of memory: its own error, or another after an allocation of its
// own failed.
bool outOfMemory(FT_Error error);

// fontconfig's configuration with its fonts listed (see FontFiles.cpp for the room this asks first).
// Throws std::bad_alloc, or FontUnavailable when a folder of fonts could not be read for want of a descriptor.
FcConfig* loadFontConfiguration(FT_Library library);

// A font file mapped whole and read-only: FreeType reads a face from it.
class MappedFontFile {
public:
    MappedFontFile() = default;
    ~MappedFontFile();
    MappedFontFile(const MappedFontFile&) = delete;
    MappedFontFile& operator=(const MappedFontFile&) = delete;

    // Maps the file; false, for good, when it cannot be a font (gone, not a regular file, empty,
    // unreadable). What may pass is thrown, so the face is tried again later: no room for it as
    // std::bad_alloc, no descriptor free as FontUnavailable.
    bool map(const std::string& path);
    void unmap();

    const void* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace quelm::detail
