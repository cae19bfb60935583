#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "canvas/Text.h"

namespace quelm {

// A layout of text kept from one frame to the next, and whether all of its text is in it: one laid out
// while this thread left text out (see TextLeftOutWhileUnavailable) stands for the frames until the
// engine is asked again, and is laid out again at each use until its text is all there. The haiku card
// and the host's cards keep theirs alike (the host includes this header; it needs nothing of haiku).
template <class Layout>
struct KeptLayout {
    Layout layout;
    bool whole = false;
};

// `kept`, first laid out by `layOut` unless it already holds a layout with all its text.
template <class Layout, class LayOut>
const KeptLayout<Layout>& keepLaidOut(std::optional<KeptLayout<Layout>>& kept, LayOut&& layOut) {
    if (!kept || !kept->whole) {
        const std::uint64_t leftOut = textsLeftOut();
        Layout layout = std::forward<LayOut>(layOut)();
        kept = KeptLayout<Layout>{std::move(layout), textsLeftOut() == leftOut};
    }
    return *kept;
}

}  // namespace quelm
