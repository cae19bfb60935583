#pragma once

#include <optional>

#include "canvas/Surface.h"
#include "canvas/Text.h"
#include "core/Geometry.h"
#include "host/AboutCard.h"
#include "host/SharingCards.h"

namespace quelm {

// The host's text-bearing overlays laid out for one window size, each at its first use; kept for
// drawing, clicks and accessibility until the size changes. One that text was left out of is laid out
// again at its next use, until its text is all there, apart from the others.
class OverlayLayout {
public:
    explicit OverlayLayout(Size viewSize) : size_(viewSize) {}

    Size size() const { return size_; }
    const KeptLayout<CardLayout>& card(CardKind kind) {
        return keepLaidOut(kind == CardKind::consent ? consent_ : invitation_,
                           [&] { return layoutCard(kind, measurer(), size_); });
    }
    const KeptLayout<AboutLayout>& about() {
        return keepLaidOut(about_, [&] { return layoutAbout(measurer(), size_); });
    }

private:
    static const GraphicsContext& measurer() {
        static Surface surface(1, 1);
        static GraphicsContext context = surface.context();
        return context;
    }

    Size size_;
    std::optional<KeptLayout<CardLayout>> consent_;
    std::optional<KeptLayout<CardLayout>> invitation_;
    std::optional<KeptLayout<AboutLayout>> about_;
};

}  // namespace quelm
