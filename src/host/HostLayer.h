#pragma once

namespace quelm {

// The host's layers, bottom to top; the numbers are their places in the stack.
enum class HostLayer : int {
    background = 1,
    outgoingScene,
    currentScene,
    launchGlow,
    warmingCopies,
    vignette,
    haiku,
    picker,
    peerDots,
    pointerTracker,
    aboutCard,
    consentCard,
    invitationCard,
};

}  // namespace quelm
