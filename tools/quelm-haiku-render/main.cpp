// quelm-haiku-render: a scene's frame with one of its stored haiku on the card, fully faded in, to
// PNG; a scene not built yet shows the card over black.
#include <cstdio>
#include <string>
#include <string_view>

#include "RenderScene.h"
#include "ToolArgs.h"
#include "ToolMain.h"
#include "ToolOutput.h"
#include "canvas/GraphicsContext.h"
#include "haiku/HaikuCard.h"
#include "haiku/StoredHaiku.h"

using namespace quelm;

namespace {

constexpr const char* kUsage =
    "usage: quelm-haiku-render --scene RAW [--haiku 0|1|2] [--scale S] [--time T] --out FILE.png\n";

int run(int argc, char** argv) {
    RenderRequest request;
    std::size_t index = 0;
    std::string out;
    tools::Arguments args(argc, argv);
    while (args.next()) {
        const std::string_view option = args.option();
        if (option == "--scene") {
            const std::string_view raw = args.value();
            const auto kind = SceneKind::fromRawValue(raw);
            if (!kind) throw tools::UsageError("unknown scene: " + tools::quotedShort(raw));
            request.kind = *kind;
        } else if (option == "--haiku") {
            index = tools::parseCount(option, args.value(), 2);
        } else if (option == "--scale") {
            request.scale = tools::parsePositive(option, args.value(), 4);
        } else if (option == "--time") {
            request.time = tools::parseTime(option, args.value());
        } else if (option == "--out") {
            out = std::string(args.value());
        } else {
            args.unknown();
        }
    }
    if (out.empty()) throw tools::UsageError("--out is missing");
    const auto haiku = fallbackHaiku(request.kind);
    if (index >= haiku.size())
        throw tools::UsageError("--haiku: this scene has no stored haiku " + std::to_string(index));

    const tools::PixelSize pixels = tools::pixelSize(request.size, request.scale);
    Surface frame(pixels.width, pixels.height, request.scale);
    renderScene(request, frame);
    GraphicsContext ctx = frame.context();
    haikuCard::draw(ctx, request.size, haiku[index], 1);
    // Through a temporary file, so a failed write never touches what is at `out`.
    const std::string error =
        tools::writeReplacing(out, [&](const std::string& temporary) { return writePng(frame, temporary); });
    if (error.empty()) return 0;
    std::fprintf(stderr, "quelm-haiku-render: %s\n", error.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    return tools::runTool("quelm-haiku-render", kUsage, [&] { return run(argc, argv); });
}
