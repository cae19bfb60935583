#include "canvas/engine/FontFiles.h"

#include "canvas/engine/TextEngine.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace quelm::detail {

namespace fs = std::filesystem;

namespace {

// std::bad_alloc unless a block of `bytes` can be had now.
void ensureRoom(std::size_t bytes) { std::free(made(std::malloc(bytes))); }

// std::bad_alloc unless `bytes` of address space can be had now. A read-only mapping of a file takes
// address space and commits no memory: a malloc of its size would refuse what the mapping passes.
void ensureAddressSpace(std::uintmax_t bytes) {
    if (bytes > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
    const auto size = static_cast<std::size_t>(bytes);
    void* space = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (space == MAP_FAILED) throw std::bad_alloc();
    ::munmap(space, size);
}

// A failure to open, map or list that may pass: memory (std::bad_alloc) or a descriptor, of the process's
// or of the system's (FontUnavailable, naming `what`) ran out. Any other is for the caller to take.
void throwIfItMayPass(int error, const std::string& what) {
    if (error == ENOMEM) throw std::bad_alloc();
    if (error == EMFILE || error == ENFILE || error == EAGAIN)
        throw FontUnavailable(what + " could not be opened: " + std::strerror(error));
}

// FontUnavailable unless a descriptor can be had now. fontconfig that cannot open its configuration's file
// says so on standard error and goes on with a configuration of its own, for good.
void ensureDescriptorFree() {
    const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throwIfItMayPass(errno, "fontconfig's configuration");
    if (fd >= 0) ::close(fd);
}

// The valid caches of fontconfig's folders of fonts and of the folders in them, kept loaded for the
// configuration's list to take up, and the folders that have none: fontconfig reads the fonts in those.
// A folder that does not exist needs none.
struct FontCaches {
    std::vector<FcOwned<FcCache>> loaded;
    std::vector<std::string> uncached;

    explicit FontCaches(FcConfig* config) {
        const FcOwned<FcStrList> folders = owned(FcConfigGetFontDirs(config));
        while (const FcChar8* folder = FcStrListNext(folders.get())) load(config, folder);
    }

private:
    void load(FcConfig* config, const FcChar8* folder) {
        std::error_code error;
        if (!fs::is_directory(reinterpret_cast<const char*>(folder), error)) return;
        FcOwned<FcCache> cache(FcDirCacheLoad(folder, config, nullptr));
        if (!cache) {
            uncached.emplace_back(reinterpret_cast<const char*>(folder));
            return;
        }
        FcCache* held = loaded.emplace_back(std::move(cache)).get();
        for (int i = 0; i < FcCacheNumSubdir(held); ++i) load(config, FcCacheSubdir(held, i));
    }
};

// FreeType reads a file being probed through its descriptor, a few bytes where it looks.
unsigned long readAt(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
    if (count == 0) return offset <= stream->size ? 0 : 1;  // a seek: 0 when it lands within the file
    unsigned long read = 0;
    while (read < count) {
        const ssize_t got = ::pread(stream->descriptor.value, buffer + read, count - read, off_t(offset + read));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        read += static_cast<unsigned long>(got);
    }
    return read;
}

// Whether FreeType takes the file for a font, as fontconfig's scan does (it asks FreeType of every file).
// Its drivers read only what they look at, here through the descriptor, so a file of any size costs no room.
bool isFont(FT_Library library, const fs::path& file, std::uintmax_t size) {
    if (!library) return true;  // no way to tell: it counts
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A font fontconfig could not open now would be left out of the cache it writes.
        throwIfItMayPass(errno, "font file " + file.string());
        return false;
    }
    FT_StreamRec stream{};
    stream.size = static_cast<unsigned long>(size);
    stream.descriptor.value = fd;
    stream.read = readAt;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &stream;
    FT_Face face = nullptr;
    errno = 0;
    const FT_Error error = FT_Open_Face(library, &args, -1, &face);  // -1: the file's kind, no face read
    const bool noMemory = error != 0 && outOfMemory(error);
    if (face) FT_Done_Face(face);
    ::close(fd);
    if (noMemory) throw std::bad_alloc();
    return error == 0;
}

// The size of the largest font in the folders and the folders in them. A folder that cannot be listed
// for want of memory or a descriptor is thrown: fontconfig would leave its fonts out.
std::uintmax_t largestFont(FT_Library library, const std::vector<std::string>& folders) {
    std::uintmax_t largest = 0;
    for (const std::string& folder : folders) {
        std::error_code error;
        fs::recursive_directory_iterator it(
            folder, fs::directory_options::follow_directory_symlink | fs::directory_options::skip_permission_denied,
            error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it.depth() > 8) it.disable_recursion_pending();  // a folder linked into itself
            const std::uintmax_t size = it->is_regular_file(error) ? it->file_size(error) : 0;
            if (!error && size > largest && isFont(library, it->path(), size)) largest = size;
            error.clear();
        }
        if (error) throwIfItMayPass(error.value(), "folder of fonts " + folder);
    }
    return largest;
}

}  // namespace

void ensureRoomForFontconfig() { ensureRoom(std::size_t(1) << 20); }

bool outOfMemory(FT_Error error) { return error == FT_Err_Out_Of_Memory || errno == ENOMEM; }

// Where a folder of fonts has no valid cache, fontconfig reads each font in it and writes the cache for
// every later program of the user (of the system, for the superuser): a font it could not read for want of
// memory or a descriptor would be left out of that cache for good, and fontconfig does not say when that
// happens. So its reading needs room first, as the reading takes it: FreeType maps each font whole and
// read-only (address space) and makes its face (memory, a few MB for a CJK collection's). Only what
// FreeType takes for a font counts: a large file of another kind is looked at, found no font, and skipped.
// Without that room, memory ran out and nothing is read or written.
FcConfig* loadFontConfiguration(FT_Library library) {
    constexpr std::uintmax_t kScanMargin = std::uintmax_t(16) << 20;
    ensureRoomForFontconfig();  // its reading of the configuration's files checks no allocation
    ensureDescriptorFree();
    FcConfig* config = made(FcInitLoadConfig());
    try {
        const FontCaches caches(config);
        if (!caches.uncached.empty()) {
            ensureAddressSpace(largestFont(library, caches.uncached) + kScanMargin);
            ensureRoom(static_cast<std::size_t>(kScanMargin));
        }
        succeeded(FcConfigBuildFonts(config));
    } catch (...) {
        FcConfigDestroy(config);
        throw;
    }
    return config;
}

MappedFontFile::~MappedFontFile() { unmap(); }

void MappedFontFile::unmap() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

// The mapping is ours rather than FreeType's because FreeType, when it fails, goes on to look for other
// files and leaves errno to say what the last look found: a file there was no room or descriptor for would
// pass for a bad font and be left out for good.
bool MappedFontFile::map(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throwIfItMayPass(errno, "font file " + path);
        return false;
    }
    struct stat status {};
    void* file = MAP_FAILED;
    int mapError = 0;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        file = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        mapError = errno;
    }
    ::close(fd);
    if (file == MAP_FAILED) {
        throwIfItMayPass(mapError, "font file " + path);
        return false;
    }
    data_ = file;
    size_ = static_cast<std::size_t>(status.st_size);
    return true;
}

}  // namespace quelm::detail

namespace quelm {

FontUnavailable::FontUnavailable(const std::string& message) : std::runtime_error(message) {}
FontUnavailable::FontUnavailable(const FontUnavailable&) = default;
FontUnavailable::~FontUnavailable() = default;

}  // namespace quelm
