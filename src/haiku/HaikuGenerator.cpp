/*
 * Builds a prompt for a scene, asks a language model session for a reply, and trims it. generate
 * starts a jthread that runs generateNow and hands the result to the completion on that thread.
 * generateNow keeps only the haiku from attemptNow, which makes the session, sends the prompt with
 * the stop token and turns any exception into a failure account. Each attempt replaces session_
 * with a new session from model_, so no session sees two prompts. A scene without a row in the
 * subject table is given defaultSubject.
 */
#include "haiku/HaikuGenerator.h"

#include <array>
#include <utility>

namespace quelm {

namespace {

// Lookup scans these rows by their scene value, so the order of rows does not decide which subject
// a scene gets; the first row whose scene matches wins.
struct SubjectRow {
    SceneKind scene;
    std::string_view subject;
};

// What each scene's haiku is about, in catalogue order.
// clang-format off
constexpr std::array<SubjectRow, SceneKind::count> kSubjects{{
    {SceneKind::cosmicDrift, "gently drifting through warm nebulae and twinkling stars"},
    {SceneKind::retroGarden, "a peaceful pixel-art garden with flowers and butterflies"},
    {SceneKind::deepOcean, "bioluminescent creatures glowing softly in the deep ocean"},
    {SceneKind::desertStarscape, "warm desert dunes beneath a vast starry sky"},
    {SceneKind::ancientRuins, "ancient stone ruins bathed in soft aurora light with fireflies"},
    {SceneKind::saltLamp, "the warm amber glow of a himalayan salt lamp"},
    {SceneKind::conservatory, "rain on greenhouse windows with plants swaying and steam from old pipes"},
    {SceneKind::nightTrain, "a gentle night train journey through moonlit countryside with warm glowing windows"},
    {SceneKind::greetingTheDay, "a city waking up at sunrise with buildings growing and a feeling of calm readiness"},
    {SceneKind::celShadedRainyDay, "bright flowers thriving in gentle rain, fat raindrops on petals, puddles forming, a cosy rainy day in a cartoon world"},
    {SceneKind::voyagerNebula, "drifting through a magnificent nebula in deep space, swirling colours of teal and magenta, stellar nurseries glowing warmly"},
    {SceneKind::retroPS1, "a nostalgic PS1/N64 nighttime scene with low-poly mountains, a glowing cabin, fireflies, and chunky pixel stars"},
    {SceneKind::auroraBorealis, "the northern lights dancing in green and violet curtains over a frozen lake with silhouetted pine trees and a distant warm cabin"},
    {SceneKind::paperLanternFestival, "a serene lake at dusk, each click releasing a single warm lantern carrying a kind message into the quiet night sky, fireflies drifting gently"},
    {SceneKind::forgottenLibrary, "an infinite twilight library with towering bookshelves, candlelight, floating golden letters drifting upward like embers, and moonlight through arched windows"},
    {SceneKind::lateNightRerun, "falling asleep to late-night TV reruns in a cozy 90s bedroom, CRT glow, lava lamp, glow-in-the-dark stars on the ceiling, rain on the window"},
    {SceneKind::medievalVillage, "a peaceful medieval village settling down for the night, fires extinguished one by one, chimney smoke, moonlight on thatched roofs, aurora appearing as the village sleeps"},
    {SceneKind::urbanDreamscape, "a dreamy cel-shaded city blending Paris, Tokyo, Rome, Istanbul, and New York at night, neon signs reflecting in rain puddles, an elevated train passing, PS1-style lo-fi aesthetic"},
    {SceneKind::lushRuins, "ancient moss-covered temple ruins in a lush humid tropical jungle, waterfalls cascading over carved stone, god rays through dense canopy, butterflies, dripping water, Borobudur-inspired"},
    {SceneKind::enchantedArchives, "a wild magical library where books fly open and paper origami birds soar between living shelves, lightning arcs between bookcases, stained glass rosette windows cast kaleidoscopic light, golden glyphs orbit in galaxies"},
    {SceneKind::celestialScrollHall, "a moonlit Chinese study hall with calligraphy scrolls, ink stones, and positive characters glowing softly like lanterns in a quiet courtyard"},
    {SceneKind::jeonjuNight, "a quiet Korean neighbourhood at night in the 1990s, hanok rooftops, a convenience store glowing, telephone wires against a lavender sky, a cat on a wall, moths around a street lamp"},
    {SceneKind::quietMeal, "two friends sharing a quiet meal in a small restaurant, seen through the window from outside on a rainy evening, warmth inside, blue dusk outside, the simple joy of being together"},
    {SceneKind::artDecoLA, "a golden hour art deco Los Angeles boulevard with palm tree silhouettes, streamline moderne buildings, warm neon signs, a vintage red Pacific Electric streetcar, and searchlight beams sweeping a coral and violet sky"},
    {SceneKind::floatingKingdom, "a sky kingdom floating above luminous clouds, crystalline spires catching ancient light, waterfalls cascading off floating islands into golden mist, motes of warm magical energy drifting upward like prayers, the peaceful heart of an eternal dream"},
    {SceneKind::ontarioCountryside, "a warm summer evening in the rural countryside of southern Ontario in the early 1990s, golden wheat fields rolling toward a distant treeline, an old red barn and silo, a gravel road vanishing to the horizon, fireflies blinking in the blue hour, power lines tracing the road, the last amber light on everything"},
    {SceneKind::minnesotaSmallTown, "a calm summer evening in a tiny Minnesota prairie town, an enormous pink and gold sky over Main Street, a white church steeple, a water tower, a grain elevator, a diner with a flickering neon sign, street lamps coming on, fireflies over the flat quiet land, nothing happens and that is the whole point"},
    {SceneKind::shimizuEvening, "a quiet rainy evening in a small Japanese residential neighbourhood in Shizuoka, warm yellow windows glowing behind a concrete block wall, rain falling on a street with puddles, a corner shop with a striped awning, utility poles and wires, rounded bushes, the gentle sound of rain on everything, a feeling of being safely home while the world is soft and wet outside"},
    {SceneKind::mystify, "glowing coloured lines bouncing gently across a dark CRT screen, leaving fading phosphor trails, the hypnotic comfort of a Windows 95 screensaver running late at night in a quiet house, warmth in geometry, nostalgia in every pixel"},
    {SceneKind::midnightMotel, "a quiet motel room somewhere in America in 1968, wood-paneled walls, a neon vacancy sign bleeding pink light through thin curtains, a warm table lamp, a rotary phone on the nightstand, a patterned bedspread, headlights from the highway sweeping across the ceiling, dust motes floating in the lamplight, the gentle solitude of being safely nowhere"},
    {SceneKind::captainStar, "a barren desert planet at the very edge of the universe, yellow and ochre skies stretching forever, floating rocks defying gravity, a lone glass and crystal outpost catching distant starlight, dust motes drifting through warm emptiness, stars visible through the haze, cosmic desolation that is somehow peaceful and beautiful"},
    {SceneKind::nonsenseLullabies, "a hand-painted watercolour world like a page from a beloved picture book, soft washes of colour bleeding into warm paper, simple nursery shapes drifting gently — moons, stars, cats, little houses, birds, flowers — paint drips running slowly down the page, the gentle nonsense of lullabies and bedtime stories"},
    {SceneKind::gouraudSolarSystem, "an imaginary solar system rendered in retro Gouraud-shaded 3D, a warm star at the centre, smooth-lit planets with specular highlights orbiting in ellipses, ring systems catching the light, tiny moons tracing paths around gas giants, faint scanlines and orbital grid lines giving it the feel of a late-nineties tech demo running at two in the morning"},
    {SceneKind::medievalVillage3D, "a low-poly three-dimensional medieval village diorama viewed from above like a tabletop model, warm amber window lights, moonlit thatched roofs, firefly particles drifting between cottages, a church steeple, fog rolling in, the camera orbiting slowly as if you were an owl circling the sleeping hamlet"},
    {SceneKind::lateNightRerun3D, "a three-dimensional nineties bedroom seen from the perspective of lying in bed, a CRT television casting shifting colored light across purple walls, green glow-in-the-dark stars on the ceiling, a lava lamp pulsing pink on the nightstand, the cozy geometry of a room you fell asleep in a thousand times"},
    {SceneKind::jeonjuNight3D, "a three-dimensional quiet Korean neighbourhood at night, hanok houses with warm lit windows, a sodium vapour street lamp casting warm orange light onto the road, moths orbiting the lamp, a cat sitting on a wall with green eyes, telephone wires against the deep blue sky, the crescent moon"},
}};
// clang-format on

// White space and line breaks as UTF-8: ASCII blanks and controls, then the Unicode spaces and
// separators a model may put around its reply (no-break space, ideographic space and the like).
// clang-format off
constexpr std::array<std::string_view, 25> kBlanks{
    " ", "\t", "\n", "\v", "\f", "\r",
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F",
    "\u3000",
};
// clang-format on

// The length of the blank that `text` starts (or, with `atEnd`, ends) with; 0 if none.
std::size_t blankAt(std::string_view text, bool atEnd) {
    // Chooses between ends_with and starts_with for each candidate, so one list serves both ends
    // of the text.
    const auto matches = [&](std::string_view blank) {
        return atEnd ? text.ends_with(blank) : text.starts_with(blank);
    };
    for (std::string_view blank : kBlanks) {
        if (matches(blank)) return blank.size();
    }
    return 0;
}

std::string trimmed(std::string_view text) {
    while (std::size_t n = blankAt(text, false)) text.remove_prefix(n);
    while (std::size_t n = blankAt(text, true)) text.remove_suffix(n);
    // The result owns its bytes, so it outlives whatever the view was taken from.
    return std::string(text);
}

// `text` as a string; an empty one where memory has run out, so that a failure's account never
// throws in turn.
std::string accountOf(const char* text) noexcept {
    // Building a std::string from the message may throw bad_alloc. Catching it here keeps the
    // noexcept promise instead of ending the program.
    try {
        return text;
    } catch (...) {
        return {};
    }
}

}  // namespace

// model_ is the factory for sessions. An empty one is not rejected here; attemptNow reports it as
// a failure.
HaikuGenerator::HaikuGenerator(LanguageModel model) : model_(std::move(model)) {}

// Members are destroyed in reverse order of declaration, so worker_ stops and joins before
// session_ and model_, which its thread uses, are destroyed.
HaikuGenerator::~HaikuGenerator() = default;  // the jthread asks its request to stop, then joins

// Assigning a new jthread over one that is still joinable asks the old thread to stop and waits
// for it to finish. A second call therefore blocks until the first request has ended.
void HaikuGenerator::generate(SceneKind scene, Completion completion) {
    // The lambda holds this, which stays valid because the destructor joins the thread first. The
    // stop_token is the jthread's own, so cancel() and the destructor both reach the model through
    // it.
    worker_ = std::jthread([this, scene, completion = std::move(completion)](std::stop_token stop) {
        completion(generateNow(scene, stop));
    });
}

// Before generate, the jthread has no stop state, and this call returns without effect.
void HaikuGenerator::cancel() { worker_.request_stop(); }

// Drops the failure text from attemptNow; callers get only the haiku or nullopt.
std::optional<std::string> HaikuGenerator::generateNow(SceneKind scene, std::stop_token stop) {
    // Whatever went wrong, the card falls back on its stored haiku; nothing is reported.
    return attemptNow(scene, std::move(stop)).haiku;
}

// Every exception, from making the session, building the prompt, asking the model or trimming,
// ends in an Attempt with no haiku. The generic catch turns exceptions that are not std::exception
// into a fixed account.
HaikuGenerator::Attempt HaikuGenerator::attemptNow(SceneKind scene, std::stop_token stop) {
    try {
        session_ = model_ ? model_() : nullptr;
        // An empty factory and a factory that returns null are both reported here.
        if (!session_) return {std::nullopt, "no language model was made"};
        // A reply made only of blanks becomes an engaged optional holding "", not nullopt, so the
        // caller sees an empty haiku rather than a failure.
        return {trimmed(session_->respond(prompt(scene), GenerationOptions{}, stop)), {}};
    } catch (const std::exception& error) {
        return {std::nullopt, accountOf(error.what())};
    } catch (...) {
        return {std::nullopt, accountOf("the language model failed")};
    }
}

// Linear scan of the table. A scene with no row gets defaultSubject instead of an empty subject.
std::string_view HaikuGenerator::subject(SceneKind scene) {
    for (const SubjectRow& row : kSubjects) {
        if (row.scene == scene) return row.subject;
    }
    return defaultSubject;
}

// Concatenates opening, subject and closing. For saltLamp the prompt reads "...about: the warm
// amber glow of a himalayan salt lamp. It must be innocent...", and the closing supplies the full
// stop after the subject.
std::string HaikuGenerator::prompt(SceneKind scene) {
    std::string text(promptOpening);
    text += subject(scene);
    text += promptClosing;
    return text;
}

}  // namespace quelm
