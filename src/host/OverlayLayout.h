#pragma once

#include "canvas/Surface.h"
#include "core/Geometry.h"
#include "host/AboutCard.h"
#include "host/SharingCards.h"

namespace quelm {

// The host's text-bearing overlays laid out for one window size; kept for drawing, clicks and
// accessibility until the size changes.
struct OverlayLayout {
    explicit OverlayLayout(Size viewSize)
        : size(viewSize),
          consent(layoutCard(CardKind::consent, measurer(), viewSize)),
          invitation(layoutCard(CardKind::invitation, measurer(), viewSize)),
          about(layoutAbout(measurer(), viewSize)) {}

    Size size;
    CardLayout consent;
    CardLayout invitation;
    AboutLayout about;

private:
    static const GraphicsContext& measurer() {
        static Surface surface(1, 1);
        static GraphicsContext context = surface.context();
        return context;
    }
};

}  // namespace quelm
