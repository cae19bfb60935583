#pragma once

#include <chrono>
#include <memory>

#include "diorama/Renderer.h"
#include "diorama/Scene.h"

namespace quelm::diorama {

// The frames of one diorama view, drawn on the process's one diorama thread. That thread alone makes
// the views' renderers and talks to OpenGL, so the thread that asks for frames never waits for the
// context to be made, for a program to compile or for a frame to be drawn. The graph is held there while it
// is advanced and drawn; changes handed to it meanwhile are applied before the next advance.
class ViewFrames {
public:
    // `forRows` scales up and measures the frames drawn ahead (see `Renderer::render`).
    ViewFrames(std::shared_ptr<SharedGraph> graph, float exposure, Renderer::ForRows forRows);
    // The renderer is let go on the diorama thread, once a frame under way is done; nothing waits for it.
    ~ViewFrames();
    ViewFrames(const ViewFrames&) = delete;
    ViewFrames& operator=(const ViewFrames&) = delete;

    // Asks for the frame at `now`, width x height pixels; it replaces an earlier one not yet begun.
    void request(double now, int width, int height);
    // Readies the context, the programs and what the driver compiles on a view's first frames, by drawing
    // a frame of one pixel at `now` that no one sees; the renderer it took goes at once.
    void prepare(double now);
    // Turns the latest frame drawn ahead, kept as bytes, into `rgba` (as `Renderer::render` lays it out)
    // through `forRows`; false, leaving `rgba` alone, while none of that size is drawn.
    bool takeLatest(int width, int height, float* rgba, const Renderer::ForRows& forRows);
    // The latest frame drawn ahead at another size, stretched into `rgba` (see `Frame::stretchedToPixels`);
    // false, leaving `rgba` alone, while there is none at all.
    bool stretchLatest(int width, int height, float* rgba, const Renderer::ForRows& forRows);
    // Whether a frame of that size is drawn ahead, for takeLatest to take.
    bool hasFrame(int width, int height) const;
    // Draws the frame at `now` into `rgba` through `forRows` and waits for it: the pixels a frame drawn
    // ahead has, for tools and tests. False, leaving `rgba` black or alone, with the reason reported (see
    // `GlContext::failure`), without OpenGL or where the driver did not finish the frame in time (see
    // `setFrameDeadline`); what the drawing threw (memory that ran out) is thrown here.
    bool renderNow(double now, int width, int height, float* rgba, const Renderer::ForRows& forRows);
    // How long renderNow waits for a frame (five minutes unless changed, for tests).
    static void setFrameDeadline(std::chrono::steady_clock::duration deadline);
    // Whether the latest frame drawn ahead failed (memory ran out): the frame shown last stands in, until one
    // asked for later is drawn.
    bool failed() const;
    // False once the diorama thread found no usable OpenGL for this view.
    bool available() const;
    // Whether its renderer draws the light picture of a software rasteriser (false until it is made).
    bool light() const;
    // Whether no frame of the view is being drawn or waits to be (for tests).
    bool idle() const;
    // Whether the view holds a renderer: one not asked for frames for a second lets it go (for tests).
    bool holdsRenderer() const;

    // Forgets the frames asked for and waits until the diorama thread has nothing under way: a process
    // must not exit while the driver draws, as what the driver uses may be gone by then.
    static void finishDrawing();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quelm::diorama
