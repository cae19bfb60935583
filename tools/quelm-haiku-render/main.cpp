// quelm-haiku-render: a scene's frame with one of its stored haiku on the card, fully faded in, to
// PNG; a scene not built yet shows the card over black.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "RenderScene.h"
#include "canvas/GraphicsContext.h"
#include "haiku/HaikuCard.h"
#include "haiku/StoredHaiku.h"

using namespace quelm;

namespace {

int usage() {
    std::fputs("usage: quelm-haiku-render --scene RAW [--haiku 0|1|2] [--scale S] [--time T] --out FILE.png\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    RenderRequest request;
    std::size_t index = 0;
    std::string out;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i], value = argv[i + 1];
        if (flag == "--scene") {
            const auto kind = SceneKind::fromRawValue(value);
            if (!kind) return usage();
            request.kind = *kind;
        } else if (flag == "--haiku") {
            index = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (flag == "--scale") {
            request.scale = std::strtod(argv[i + 1], nullptr);
        } else if (flag == "--time") {
            request.time = std::strtod(argv[i + 1], nullptr);
        } else if (flag == "--out") {
            out = value;
        } else {
            return usage();
        }
    }
    const auto haiku = fallbackHaiku(request.kind);
    if (out.empty() || index >= haiku.size() || !(request.scale > 0 && request.scale <= 4)) return usage();

    Surface frame(static_cast<int>(request.size.width * request.scale),
                  static_cast<int>(request.size.height * request.scale), request.scale);
    renderScene(request, frame);
    GraphicsContext ctx = frame.context();
    haikuCard::draw(ctx, request.size, haiku[index], 1);
    if (!writePng(frame, out)) {
        std::fprintf(stderr, "could not write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
