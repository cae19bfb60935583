// quelm-haiku-render: a scene's frame with one of its stored haiku on the card, fully faded in, to
// PNG; a scene not built yet shows the card over black. With --model the haiku is the one the card
// would show now, asked of the local language model, and is printed too; with --reply, the card of
// a reply a model might give, read from a file.
#include <QCoreApplication>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "RenderScene.h"
#include "StandardOutput.h"
#include "ToolArgs.h"
#include "ToolMain.h"
#include "ToolOutput.h"
#include "canvas/GraphicsContext.h"
#include "core/SystemRandom.h"
#include "haiku/HaikuCard.h"
#include "haiku/HaikuGenerator.h"
#include "haiku/LocalLanguageModel.h"
#include "haiku/ModelReply.h"
#include "haiku/StoredHaiku.h"

using namespace quelm;

namespace {

constexpr const char* kUsage =
    "usage: quelm-haiku-render --scene RAW [--haiku 0|1|2 | --model | --reply FILE] [--scale S] [--time T]\n"
    "                          --out FILE.png\n"
    "  --model  asks the local language model for the haiku as the card does (a stored one when it\n"
    "           gives none) and prints it; --out may then be left out\n"
    "  --reply  takes the text of a regular file, at most 16384 bytes, as the model's reply and shows\n"
    "           it as the card would\n"
    "  --help   prints this\n"
    "exit status: 0 done; 1 failed (the picture not written or the haiku not printed); 2 a bad command\n"
    "line; 3 with --model, the model gave no haiku: a stored one was printed (and drawn), and standard\n"
    "error says why, with the runner's address\n";

// The exit status of a run that printed (and drew) a stored haiku because the model gave none.
constexpr int kStoredHaiku = 3;

// A session whose model answers with a text, as the local runner's session passes it on.
class ReplySession final : public LanguageModelSession {
public:
    explicit ReplySession(std::string reply) : reply_(std::move(reply)) {}

    std::string respond(const std::string&, const GenerationOptions&, std::stop_token) override {
        std::optional<std::string> readable = readableReply(reply_);
        if (!readable) throw LanguageModelError(LanguageModelError::Reason::failed);
        return std::move(*readable);
    }

private:
    std::string reply_;
};

// The text of the regular file at `path`, read as the runner's reply is: no more than its bound.
// Anything else (a FIFO, a device, a directory) is refused without waiting on it or reading it.
std::string readReply(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot read " + tools::quotedShort(path) + ": " + tools::reason(errno));
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw std::runtime_error("cannot read " + tools::quotedShort(path) + ": " + tools::reason(errno));
    if (!S_ISREG(status.st_mode))
        throw std::runtime_error(tools::quotedShort(path) + " is not a regular file; nothing was read");
    constexpr std::size_t bound = LocalLanguageModel::maximumReplyBytes;
    std::string reply(bound + 1, '\0');
    std::size_t size = 0;
    while (size < reply.size()) {
        const ssize_t n = ::read(fd, reply.data() + size, reply.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot read " + tools::quotedShort(path) + ": " + tools::reason(errno));
        if (n == 0) break;
        size += std::size_t(n);
    }
    if (size > bound) {
        throw std::runtime_error(tools::quotedShort(path) + " is longer than a model's reply may be (" +
                                 std::to_string(bound) + " bytes)");
    }
    reply.resize(size);
    return reply;
}

// What the card shows when the model answers with the text of the file at `path`.
std::string haikuForReply(SceneKind scene, const std::string& path) {
    const std::string reply = readReply(path);
    HaikuGenerator generator([reply] { return std::make_unique<ReplySession>(reply); });
    SplitMix64 random = systemRandom();
    return haikuCard::showable(haikuToShow(scene, generator.generateNow(scene), random));
}

// The haiku the card would show now, and why the model gave none when it is a stored one.
struct AskedHaiku {
    std::string haiku;
    std::string failure;  // empty when the model gave the haiku
};

// The haiku the card would show now: the model's answer, or one of the scene's stored haiku.
AskedHaiku askModel(SceneKind scene) {
    int argc = 1;
    char name[] = "quelm-haiku-render";
    char* argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);  // the model's requests run in its event loop
    SplitMix64 random = systemRandom();
    HaikuGenerator::Attempt attempt = HaikuGenerator().attemptNow(scene);
    if (attempt.haiku) return {std::move(*attempt.haiku), {}};
    if (attempt.failure.empty()) attempt.failure = "the language model failed";
    return {haikuToShow(scene, std::nullopt, random), std::move(attempt.failure)};
}

// The haiku and its line break on standard output; an error message when they could not be
// printed whole, else nothing.
std::string printHaiku(const std::string& haiku) {
    const std::string error = tools::printToStandardOutput(haiku + "\n");
    return error.empty() ? error : "could not print the haiku: " + error;
}

int run(int argc, char** argv) {
    RenderRequest request;
    std::optional<std::size_t> index;
    bool model = false;
    std::optional<std::string> reply;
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
        } else if (option == "--model") {
            model = true;
        } else if (option == "--reply") {
            reply = std::string(args.value());
            if (reply->empty()) throw tools::UsageError("--reply needs a file name, not an empty one");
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
    if (out.empty() && !model) throw tools::UsageError("--out is missing");
    if (int(model) + int(index.has_value()) + int(reply.has_value()) > 1)
        throw tools::UsageError("--haiku, --model and --reply: one of them only");
    std::string haiku;
    int status = 0;
    if (reply) {
        haiku = haikuForReply(request.kind, *reply);
    } else if (model) {
        const AskedHaiku asked = askModel(request.kind);
        haiku = asked.haiku;
        if (!asked.failure.empty()) {
            std::fprintf(stderr, "quelm-haiku-render: the language model gave no haiku, so a stored one is shown: %s\n",
                         asked.failure.c_str());
            status = kStoredHaiku;
        }
        if (const std::string error = printHaiku(haiku); !error.empty()) {
            std::fprintf(stderr, "quelm-haiku-render: %s\n", error.c_str());
            return 1;
        }
        if (out.empty()) return status;
    } else {
        const auto stored = fallbackHaiku(request.kind);
        const std::size_t chosen = index.value_or(0);
        if (chosen >= stored.size())
            throw tools::UsageError("--haiku: this scene has no stored haiku " + std::to_string(chosen));
        haiku = stored[chosen];
    }

    const tools::PixelSize pixels = tools::pixelSize(request.size, request.scale);
    Surface frame(pixels.width, pixels.height, request.scale);
    renderScene(request, frame);
    GraphicsContext ctx = frame.context();
    haikuCard::draw(ctx, request.size, haiku, 1);
    // Through a temporary file, so a failed write never touches what is at `out`.
    const std::string error = tools::writeReplacing(out, [&](std::FILE* file) { return writePng(frame, file); });
    if (error.empty()) return status;
    std::fprintf(stderr, "quelm-haiku-render: %s\n", error.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    return tools::runTool("quelm-haiku-render", kUsage, [&] { return run(argc, argv); });
}
