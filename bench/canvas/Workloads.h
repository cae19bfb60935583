#pragma once

// The fixed workloads of the canvas benchmark, shared by the canvas and the QPainter columns.

#include <vector>

#include "canvas/Color.h"
#include "core/Geometry.h"

namespace quelm::bench {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

struct Disc {
    Point center;
    double radius;
    Color color;
};

struct Cubic {
    Point from, control1, control2, to;
    Color color;
};

std::vector<Disc> radialGlows();          // W1: twenty discs, radius 150 to 250
std::vector<Disc> smallDiscs(int count);  // W2: radius 0.5 to 2.5
std::vector<Disc> blurredEllipses();      // W3: eight large ellipses (radius as half-width)
std::vector<Rect> squares();              // W4: 2,560 axis-aligned 4-point squares
std::vector<Cubic> strokedCubics();       // W5: 500 cubic curves

// The pool size the canvas uses, from --canvas_threads=N (default: the hardware's).
int canvasThreads();

}  // namespace quelm::bench
