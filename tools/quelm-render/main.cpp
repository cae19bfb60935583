// quelm-render: draws any scene headless at a chosen size, scale and time, with clicks, to PNG;
// or a contact sheet of every scene built so far.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "RenderScene.h"
#include "canvas/GraphicsContext.h"
#include "canvas/Text.h"
#include "scenes/common/SceneFactory.h"

using namespace quelm;

namespace {

int usage() {
    std::fputs(
        "usage: quelm-render --scene RAW [--size WxH] [--scale S] [--time T] [--click X,Y@T ...] --out FILE.png\n"
        "       quelm-render --contact-sheet [--time T] [--columns N] --out FILE.png\n",
        stderr);
    return 2;
}

bool parseSize(std::string_view s, Size& size) {
    return std::sscanf(std::string(s).c_str(), "%lfx%lf", &size.width, &size.height) == 2 && size.width > 0 &&
           size.height > 0 && size.width <= 8192 && size.height <= 8192;
}

bool parseClick(std::string_view s, Click& click) {
    return std::sscanf(std::string(s).c_str(), "%lf,%lf@%lf", &click.location.x, &click.location.y, &click.time) == 3;
}

bool parseNumber(std::string_view s, double& value) {
    char* end = nullptr;
    const std::string text(s);
    value = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(value);
}

int contactSheet(double time, int columns, const std::string& out) {
    const Size cell{1024, 768};
    const double scale = 0.375;  // 384 x 288 pixels a scene
    const double label = 28;
    std::vector<SceneKind> built;
    for (SceneKind kind : SceneKind::allCases()) {
        InteractionState probe;
        ManualClock clock;
        ManualMainQueue queue(clock);
        if (makeSceneView(kind, probe, clock, queue)) built.push_back(kind);
    }
    if (built.empty()) {
        std::fputs("no scenes are built yet\n", stderr);
        return 1;
    }
    const int rows = (static_cast<int>(built.size()) + columns - 1) / columns;
    const double cellW = cell.width * scale, cellH = cell.height * scale + label;
    Surface sheet(static_cast<int>(cellW * columns), static_cast<int>(cellH * rows), 1);
    sheet.clear(Color::grey(0.08));
    GraphicsContext ctx = sheet.context();
    for (std::size_t i = 0; i < built.size(); ++i) {
        const double x = cellW * static_cast<double>(i % columns), y = cellH * static_cast<double>(i / columns);
        Surface frame(static_cast<int>(cellW), static_cast<int>(cell.height * scale), scale);
        renderScene({built[i], cell, scale, time, {}}, frame);
        ctx.drawSurface(frame, Rect{x, y, cellW, cell.height * scale}, 1);
        ctx.draw(Text(std::string(built[i].displayName()), Font::sans(13, Weight::medium)).colored(Color::grey(0.85)),
                 Point{x + cellW / 2, y + cell.height * scale + label / 2}, Anchor::center);
    }
    return writePng(sheet, out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    RenderRequest request;
    std::string out;
    bool sheet = false, haveScene = false;
    double columns = 4;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--contact-sheet") {
            sheet = true;
        } else if (arg == "--scene" && hasValue) {
            auto kind = SceneKind::fromRawValue(argv[++i]);
            if (!kind) {
                std::fprintf(stderr, "unknown scene: %s\n", argv[i]);
                return 2;
            }
            request.kind = *kind;
            haveScene = true;
        } else if (arg == "--size" && hasValue) {
            if (!parseSize(argv[++i], request.size)) return usage();
        } else if (arg == "--scale" && hasValue) {
            if (!parseNumber(argv[++i], request.scale) || request.scale <= 0 || request.scale > 4) return usage();
        } else if (arg == "--time" && hasValue) {
            if (!parseNumber(argv[++i], request.time)) return usage();
        } else if (arg == "--columns" && hasValue) {
            if (!parseNumber(argv[++i], columns) || columns < 1 || columns > 12) return usage();
        } else if (arg == "--click" && hasValue) {
            Click click;
            if (!parseClick(argv[++i], click)) return usage();
            request.clicks.push_back(click);
        } else if (arg == "--out" && hasValue) {
            out = argv[++i];
        } else {
            return usage();
        }
    }
    if (out.empty()) return usage();
    if (sheet) return contactSheet(request.time, static_cast<int>(columns), out);
    if (!haveScene) return usage();

    Surface frame(static_cast<int>(std::lround(request.size.width * request.scale)),
                  static_cast<int>(std::lround(request.size.height * request.scale)), request.scale);
    if (!renderScene(request, frame)) {
        std::fprintf(stderr, "scene %s is not built yet\n", std::string(request.kind.rawValue()).c_str());
        return 1;
    }
    if (!writePng(frame, out)) {
        std::fprintf(stderr, "could not write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
