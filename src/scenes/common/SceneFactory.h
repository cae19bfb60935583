#pragma once

#include <memory>

#include "core/Clock.h"
#include "core/InteractionState.h"
#include "core/MainQueue.h"
#include "core/SceneKind.h"
#include "scenes/common/SceneView.h"

namespace quelm {

// The one place a catalogue entry becomes the view that shows it. Every view gets the same
// interaction object, so every live copy sees every click. Scenes not built yet give none, and
// the host shows black in their place. Scenes that keep time of their own (repeating timers, delayed
// steps) schedule it on `queue`, which runs on the clock's time line; tests and tools pass a queue in
// virtual time.
std::unique_ptr<SceneView> makeSceneView(SceneKind kind, InteractionState& interaction, const Clock& clock,
                                         MainQueue& queue);

}  // namespace quelm
