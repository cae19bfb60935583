#pragma once

#include "host/LayerPresence.h"

namespace quelm {

// Every animation the host runs and every delay it waits, in one place (seconds).
namespace host_timing {

// Animations.
inline constexpr AnimationSpec crossfade{2.0, Curve::easeInOut};
inline constexpr AnimationSpec launchFade{3.5, Curve::easeInOut};
inline constexpr AnimationSpec haiku{0.8, Curve::easeInOut};
inline constexpr AnimationSpec cardCommand{0.5, Curve::easeInOut};
inline constexpr AnimationSpec consentClose{0.35, Curve::easeIn};
inline constexpr AnimationSpec pickerIn{0.6, Curve::easeOut};
inline constexpr AnimationSpec pickerOut{1.2, Curve::easeInOut};
inline constexpr AnimationSpec orbChange{0.6, Curve::easeInOut};
inline constexpr AnimationSpec aboutAppear{0.5, Curve::easeOut};
inline constexpr AnimationSpec aboutDismiss{0.35, Curve::easeIn};

// Delays.
inline constexpr double launchGlowHold = 2.5;      // launch glow starts to fade
inline constexpr double firstPickerDelay = 5.0;    // the picker's first showing after launch...
inline constexpr double firstPickerShowing = 6.0;  // ...and how long it stays
inline constexpr double transitionSettle = 2.5;    // outgoing scene and warming copies released
inline constexpr double neighborWarmDelay = 0.5;   // neighbours of a new scene start warming
inline constexpr double pickerAfterChange = 4.5;   // picker shown after a scene change, two clicks, space
inline constexpr double pickerAtBottomEdge = 5.0;  // picker shown when the pointer nears the bottom edge
inline constexpr double aboutDismissEnd = 0.4;     // About card removed after its own fade

}  // namespace host_timing
}  // namespace quelm
