// quelm-render: draws any scene headless at a chosen size, scale and time, with clicks, to PNG;
// or a contact sheet of every scene built so far.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "RenderScene.h"
#include "ToolArgs.h"
#include "ToolMain.h"
#include "ToolOutput.h"
#include "canvas/GraphicsContext.h"
#include "canvas/Text.h"
#include "diorama/Renderer.h"
#include "scenes/common/SceneFactory.h"

using namespace quelm;

namespace {

constexpr const char* kUsage =
    "usage: quelm-render --scene RAW [--size WxH] [--scale S] [--time T] [--click X,Y@T ...] --out FILE.png\n"
    "       quelm-render --contact-sheet [--time T] [--columns N] --out FILE.png\n"
    "  --help  prints this\n"
    "exit status: 0 done; 1 failed (the picture not written); 2 a bad command line\n";

// Writes the PNG through a temporary file, so a failed write never touches what is at `out`.
int writeFrame(const Surface& frame, const std::string& out) {
    const std::string error = tools::writeReplacing(out, [&](std::FILE* file) { return writePng(frame, file); });
    if (error.empty()) return 0;
    std::fprintf(stderr, "quelm-render: %s\n", error.c_str());
    return 1;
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
        // A scene counts as built when the factory returns a view; this probe view is dropped at
        // the end of the loop, and renderScene makes its own.
        if (makeSceneView(kind, probe, clock, queue)) built.push_back(kind);
    }
    if (built.empty()) {
        std::fputs("no scenes are built yet\n", stderr);
        return 1;
    }
    // Rows round up: 10 scenes in 4 columns give (10 + 3) / 4 = 3 rows, the last holding two
    // cells.
    const int rows = (static_cast<int>(built.size()) + columns - 1) / columns;
    // Each cell is 1024 x 0.375 = 384 wide and 768 x 0.375 + 28 = 316 tall; the sheet's scale is
    // 1, so these are also its pixels.
    const double cellW = cell.width * scale, cellH = cell.height * scale + label;
    Surface sheet(static_cast<int>(cellW * columns), static_cast<int>(cellH * rows), 1);
    sheet.clear(Color::grey(0.08));
    GraphicsContext ctx = sheet.context();
    for (std::size_t i = 0; i < built.size(); ++i) {
        // Cells fill row by row: with 4 columns, scene 5 lands at column 1, row 1, that is x 384,
        // y 316.
        const double x = cellW * static_cast<double>(i % columns), y = cellH * static_cast<double>(i / columns);
        Surface frame(static_cast<int>(cellW), static_cast<int>(cell.height * scale), scale);
        renderScene({built[i], cell, scale, time, {}}, frame);
        ctx.drawSurface(frame, Rect{x, y, cellW, cell.height * scale}, 1);
        // The name is centred in the label strip, 14 points below the frame's bottom edge.
        ctx.draw(Text(std::string(built[i].displayName()), Font::sans(13, Weight::medium)).colored(Color::grey(0.85)),
                 Point{x + cellW / 2, y + cell.height * scale + label / 2}, Anchor::center);
    }
    return writeFrame(sheet, out);
}

// Options may come in any order, and a repeated one overrides the earlier, except --click, which
// adds a click each time. --out is checked first, then --contact-sheet is taken before --scene is
// required, so with it only --time, --columns and --out have an effect.
int run(int argc, char** argv) {
    // Stills show the dioramas' whole picture on any driver, so that renders compare, unless
    // QUELM_DIORAMA_PICTURE asks for another.
    if (!std::getenv("QUELM_DIORAMA_PICTURE")) diorama::Renderer::chooseLook(diorama::Renderer::Look::full);
    RenderRequest request;
    std::string out;
    bool sheet = false, haveScene = false;
    std::size_t columns = 4;
    tools::Arguments args(argc, argv);
    while (args.next()) {
        const std::string_view option = args.option();
        if (option == "--contact-sheet") {
            sheet = true;
        } else if (option == "--scene") {
            const std::string_view raw = args.value();
            const auto kind = SceneKind::fromRawValue(raw);
            if (!kind) throw tools::UsageError("unknown scene: " + tools::quotedShort(raw));
            request.kind = *kind;
            haveScene = true;
        } else if (option == "--size") {
            const std::string_view text = args.value();
            const auto sides = tools::parseNumbers(option, text, "x", "WxH");
            for (const double side : sides) {
                // The test is written negated so that NaN, which fails every comparison, is
                // refused too.
                if (!(side > 0 && side <= 8192)) {
                    throw tools::UsageError("--size: each side must be above 0 and at most 8192 points: " +
                                            tools::quotedShort(text));
                }
            }
            request.size = {sides[0], sides[1]};
        } else if (option == "--scale") {
            request.scale = tools::parsePositive(option, args.value(), 4);
        } else if (option == "--time") {
            request.time = tools::parseTime(option, args.value());
        } else if (option == "--columns") {
            columns = tools::parseCount(option, args.value(), 12);
            // Zero columns is refused here because contactSheet divides by the column count to
            // find its rows.
            if (columns < 1) throw tools::UsageError("--columns must be from 1 to 12");
        } else if (option == "--click") {
            const std::string_view text = args.value();
            const auto v = tools::parseNumbers(option, text, ",@", "X,Y@T");
            // The click's time passes the same check as --time; clicks need not be given in order,
            // as renderScene sorts them.
            request.clicks.push_back({{v[0], v[1]}, tools::checkTime(option, v[2], text)});
        } else if (option == "--out") {
            out = std::string(args.value());
        } else {
            args.unknown();
        }
    }
    if (out.empty()) throw tools::UsageError("--out is missing");
    if (sheet) return contactSheet(request.time, static_cast<int>(columns), out);
    if (!haveScene) throw tools::UsageError("--scene is missing");

    const tools::PixelSize pixels = tools::pixelSize(request.size, request.scale);
    Surface frame(pixels.width, pixels.height, request.scale);
    // False means the factory has no view for this scene, so the frame would be only black;
    // nothing is written and the exit status is 1.
    if (!renderScene(request, frame)) {
        std::fprintf(stderr, "quelm-render: scene %s is not built yet\n", std::string(request.kind.rawValue()).c_str());
        return 1;
    }
    return writeFrame(frame, out);
}

}  // namespace

int main(int argc, char** argv) {
    return tools::runTool("quelm-render", kUsage, [&] { return run(argc, argv); });
}
