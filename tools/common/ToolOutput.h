#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "core/Geometry.h"

namespace quelm::tools {

// The most pixels a tool renders at once: 8192 x 8192. Each costs 16 bytes as floats and more in
// the scenes' own layers, so larger frames would not fit the memory of an ordinary machine.
inline constexpr std::int64_t kMaxPixels = std::int64_t{8192} * 8192;

struct PixelSize {
    int width;
    int height;
};

// What the error number `error` means, as the tools' messages say it: "no space left on device".
std::string reason(int error);

// The frame that `points` at `scale` makes, each side rounded to whole pixels. A UsageError when
// a side rounds to no pixel or the frame holds more than kMaxPixels.
PixelSize pixelSize(Size points, double scale);

// Writes the file at `path` by calling `write` on a temporary file beside it (named after it, and cut short where
// that name is near the longest allowed), and renames that into place only if `write` succeeded, so a failed write
// leaves whatever was at `path` as it was. `write` writes through the file it is given, which stays open; it is
// flushed to the disk before the rename. A symbolic link is followed and what it points to is replaced; anything
// there that is not a regular file (a device, a directory) is refused. Returns an error message, empty on success; a
// failed `write` is reported with the reason errno gives after it ("no space left on device").
//
// The folder is held from the start: the temporary file is made, written, renamed and removed in the folder that
// was at that path then, however it is renamed or another put in its place meanwhile. The temporary file is
// removed however `write` ends, an exception included (which goes on), and when a signal whose default is to end
// the tool ends it meanwhile, from the moment the file is made and on whichever thread the signal comes (the tool
// then ends by that signal); a signal the tool ignores or handles itself is
// left as it is. Where it cannot be removed (the folder made read-only), the message says so. One write at a time.
std::string writeReplacing(const std::string& path, const std::function<bool(std::FILE* file)>& write);

}  // namespace quelm::tools
