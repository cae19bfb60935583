/*
 * Supplies the haiku shown when the model gives none, and splits any haiku into its lines. A
 * compile-time table holds one row of three haiku per scene. fallbackHaiku searches that table
 * linearly and returns a span into its static storage, or a one-entry list of the default haiku
 * for a scene without a row. haikuToShow prefers the model's answer and otherwise draws one entry
 * from that span with the caller's generator. haikuLines does not use the table: it cuts any text
 * at each break lineBreakAt recognises and returns views that borrow the input's bytes.
 */
#include "haiku/StoredHaiku.h"

#include <array>
#include <utility>

#include "core/Unicode.h"

namespace quelm {

namespace {

// One scene's stored haiku. Everything is string_view over literals, so the table can be constexpr
// and the spans handed out stay valid for the whole run of the program.
struct HaikuRow {
    // Matched with == in fallbackHaiku. If a scene had two rows, only the first would ever be
    // found.
    SceneKind scene;
    // The fixed size makes every row hold exactly three haiku, checked at compile time. Each haiku
    // separates its three lines with a single '\n' and has no break at the end, so haikuLines
    // gives exactly three lines for it.
    std::array<std::string_view, 3> haiku;
};

// One row per scene, in catalogue order; each haiku about the scene's own subject.
constexpr std::array<HaikuRow, SceneKind::count> kStoredHaiku{{
    {SceneKind::cosmicDrift,
     {"Stars drift through the void\nSilent rivers of pale light\nBreathing with the dark",
      "Nebula exhales\nColors born from ancient dust\nTime forgets itself",
      "Soft light finds its way\nThrough the gentle cosmic dust\nWarmth in endless space"}},
    {SceneKind::retroGarden,
     {"Pixel petals bloom\nSquare butterflies drift and rest\nSunlight warms the path",
      "Tiny blooms unfold\nOne bright pixel at a time\nThe garden is glad",
      "Butterflies wander\nFrom one blossom to the next\nNo need to hurry"}},
    {SceneKind::deepOcean,
     {"Soft lights in the deep\nJellyfish drift like lanterns\nThe dark holds them close",
      "Far below the waves\nSmall creatures glow blue and green\nQuiet as a dream",
      "Gentle glowing shapes\nDrift through water calm and still\nThe sea breathes slowly"}},
    {SceneKind::desertStarscape,
     {"Warm dunes hold the day\nAbove them the stars unfold\nSand and sky at rest",
      "The desert exhales\nA million stars keep watch now\nOver sleeping sand",
      "Soft curves of the dunes\nBeneath the vast quiet sky\nThe night air is kind"}},
    {SceneKind::ancientRuins,
     {"Old stones sleep softly\nAurora light paints them green\nThe fireflies keep watch",
      "Columns softly lit\nBy curtains of gentle light\nTime rests here a while",
      "Moss on ancient stone\nFireflies rise like tiny sparks\nThe old walls dream on"}},
    {SceneKind::saltLamp,
     {"Amber glow breathes slow\nA small lamp warms the dark room\nAll is soft and safe",
      "Pink salt holds the light\nLike an ember kept for you\nThe whole room is warm",
      "Gentle amber light\nRising, falling like a breath\nRest here, all is well"}},
    {SceneKind::conservatory,
     {"Rain taps on the glass\nGreen leaves sway in the warm air\nOld pipes breathe out steam",
      "Ferns reach for the light\nWhile the rain sings on the roof\nA warm place to rest",
      "Droplets on the panes\nSteam curls soft among the plants\nThe glasshouse is calm"}},
    {SceneKind::nightTrain,
     {"The night train rolls on\nMoonlit fields slip gently by\nWarm windows glowing",
      "Rocking through the dark\nA lit carriage hums softly\nSleep comes down the line",
      "Silver hills go by\nThe rails keep a steady beat\nHome is somewhere near"}},
    {SceneKind::greetingTheDay,
     {"The city wakes slow\nNew towers reach for the sun\nA calm day begins",
      "First light on the roofs\nWindows open one by one\nGood morning, new day",
      "Sunrise paints the streets\nBuildings grow toward the light\nReady, and at peace"}},
    {SceneKind::celShadedRainyDay,
     {"Fat raindrops tumble\nOnto petals bright and glad\nPuddles start to smile",
      "Gentle rain falls down\nThe flowers drink and grow tall\nA cosy grey day",
      "Splash in the puddle\nBright blooms nod beneath the rain\nEverything is fresh"}},
    {SceneKind::voyagerNebula,
     {"Teal and magenta\nSwirl in slow and silent clouds\nNew stars softly born",
      "Drifting through the glow\nA nursery of young stars\nWarm in cosmic arms",
      "Clouds of colour turn\nIn the deep and gentle night\nLight is being born"}},
    {SceneKind::retroPS1,
     {"Low-poly mountains\nA cabin glows in the night\nChunky stars shine down",
      "Fireflies in the pines\nTriangles of quiet hills\nThe old console hums",
      "Pixel stars above\nWarm light in the cabin door\nA memory glows"}},
    {SceneKind::auroraBorealis,
     {"Green curtains of light\nDance above the frozen lake\nA warm cabin waits",
      "Violet waves flow\nOver the dark quiet pines\nThe cold night is kind",
      "The northern lights breathe\nThe still lake holds their colours\nOne window glows gold"}},
    {SceneKind::paperLanternFestival,
     {"One lantern rises\nCarrying a kind message\nInto the soft dusk",
      "Still lake, glowing lights\nWarm wishes float to the stars\nThe fireflies drift near",
      "Paper lights ascend\nEach one holds a gentle word\nThe sky keeps them safe"}},
    {SceneKind::forgottenLibrary,
     {"Endless shelves of books\nGolden letters drift upward\nLike embers at dusk",
      "Candlelight flickers\nOn stories waiting softly\nFor someone to read",
      "Moonlight through arches\nFalls on pages old and kind\nThe quiet turns gold"}},
    {SceneKind::lateNightRerun,
     {"Reruns murmur low\nBlue glow flickers on the wall\nEyes begin to close",
      "Plastic stars above\nThe lava lamp rises slow\nRain hums a soft tune",
      "Old shows, soft and warm\nRain taps gently on the glass\nSleep drifts in with ease"}},
    {SceneKind::medievalVillage,
     {"One by one fires fade\nChimney smoke curls to the moon\nThe village sleeps well",
      "Moonlight on thatched roofs\nCandles dim in every home\nGoodnight, little town",
      "The last ember sighs\nOver quiet cottages\nAurora appears"}},
    {SceneKind::urbanDreamscape,
     {"Neon in puddles\nMany cities in one dream\nThe night rain is soft",
      "A train overhead\nHums across the dreaming town\nLights ripple below",
      "Domes beside towers\nRome and Tokyo share the rain\nOne calm city dreams"}},
    {SceneKind::lushRuins,
     {"Moss on carved old stone\nWaterfalls sing through the green\nSunbeams find their way",
      "Warm rays through the leaves\nButterflies rest on the steps\nWater drips, drips, drips",
      "The jungle breathes slow\nAround the sleeping temple\nGreen and gold and calm"}},
    {SceneKind::enchantedArchives,
     {"Paper birds take wing\nBetween the shelves that whisper\nStories learn to fly",
      "Books open like wings\nGolden glyphs circle like stars\nWonder fills the hall",
      "Stained glass scatters light\nIn colours soft as a dream\nThe old archive smiles"}},
    {SceneKind::celestialScrollHall,
     {"Moonlight on the scrolls\nInk rests in the ancient stone\nThe courtyard is still",
      "Kind words softly glow\nLike lanterns in the quiet\nEach stroke holds a wish",
      "A brush waits at rest\nCharacters of peace and joy\nShine in the cool night"}},
    {SceneKind::jeonjuNight,
     {"Hanok roofs at rest\nBeneath a lavender sky\nThe corner shop glows",
      "A cat on the wall\nWatches moths around the lamp\nThe street hums softly",
      "Wires cross the night sky\nA store's warm light spills outside\nThe town dreams in peace"}},
    {SceneKind::quietMeal,
     {"Two friends share a meal\nWarm light behind misted glass\nBlue rain falls outside",
      "Soft words, steaming bowls\nThe evening rain cannot reach\nThis small, glowing room",
      "Laughter through the glass\nRaindrops slide down in blue dusk\nTogether is home"}},
    {SceneKind::artDecoLA,
     {"Golden light descends\nPalm trees frame the boulevard\nNeon hums goodnight",
      "Deco spires catch\nThe last warm breath of the sun\nThe streetcar rolls on",
      "Searchlights trace the sky\nWarm windows in streamline walls\nLos Angeles dreams"}},
    {SceneKind::floatingKingdom,
     {"Islands in the sky\nWaterfalls spill into mist\nGolden and gentle",
      "Tall crystal spires shine\nAbove a sea of soft clouds\nThe dream holds us close",
      "Warm motes drift upward\nLike quiet prayers into light\nAn endless calm dream"}},
    {SceneKind::ontarioCountryside,
     {"Golden wheat rolls on\nTo the distant line of trees\nThe red barn glows warm",
      "A gravel road fades\nInto the soft blue evening\nFireflies blink hello",
      "Last light, amber, slow\nPower lines hum down the road\nSummer takes its time"}},
    {SceneKind::minnesotaSmallTown,
     {"Pink and gold above\nMain Street settles into dusk\nNothing needs to change",
      "The diner sign hums\nStreet lamps wake up one by one\nThe prairie is still",
      "A white steeple stands\nFireflies drift over the fields\nAnd nothing happens"}},
    {SceneKind::shimizuEvening,
     {"Yellow windows glow\nBehind the concrete block wall\nRain whispers, you're home",
      "Soft rain on the street\nPuddles hold the shop's striped light\nThe world is gentle",
      "Wires hum in the rain\nRound bushes drink quietly\nSafe and warm inside"}},
    {SceneKind::mystify,
     {"Glowing lines bounce slow\nAcross a dark, humming screen\nThe house is asleep",
      "Phosphor trails fading\nColours folding into light\nWarmth in simple shapes",
      "The old screen still dreams\nIn ribbons of gentle light\nLate night, all is calm"}},
    {SceneKind::midnightMotel,
     {"Pink neon glows soft\nThrough the thin motel curtains\nSafely nowhere now",
      "Headlights cross the room\nDust motes drift in the lamplight\nThe night road hums low",
      "Wood walls, a warm lamp\nA rotary phone at rest\nThe world can wait here"}},
    {SceneKind::captainStar,
     {"Ochre skies stretch far\nFloating rocks drift without care\nAt the edge of all",
      "A glass outpost gleams\nAlone beneath hazy stars\nPeaceful, vast, and warm",
      "Warm dust drifts and turns\nThrough the empty golden haze\nThe universe rests"}},
    {SceneKind::nonsenseLullabies,
     {"Watercolour moons\nDrift across the warm paper\nA cat yawns goodnight",
      "Little painted homes\nSoft washes bleed into dreams\nThe page hums a song",
      "Stars and birds and blooms\nPaint drips slowly down the page\nHush now, close your eyes"}},
    {SceneKind::gouraudSolarSystem,
     {"A warm star at heart\nSmooth planets glide round and round\nIn their gentle paths",
      "Rings catch the soft light\nTiny moons trace patient loops\nAround giant worlds",
      "Scanlines hum at two\nPolygons turn through the night\nThe old demo glows"}},
    {SceneKind::medievalVillage3D,
     {"A tiny village\nSeen from above like a toy\nWarm windows aglow",
      "The owl circles slow\nOver moonlit thatch and fog\nThe hamlet sleeps sound",
      "Fireflies between roofs\nA steeple stands in soft fog\nThe table world dreams"}},
    {SceneKind::lateNightRerun3D,
     {"Purple walls at night\nThe TV paints them softly\nIn colours that change",
      "Green stars overhead\nThe lava lamp pulses pink\nA thousand sleeps here",
      "Lying in my bed\nThe room I have always known\nSafe in its soft glow"}},
    {SceneKind::jeonjuNight3D,
     {"Sodium light pools\nOn the three-dimensional road\nMoth wings catch the glow",
      "Cat's green eyes in space\nHanok roofs in polygon\nWarm windows float near",
      "Wire sags in vertices\nBetween the modelled houses\nNight hums in three-D"}},
}};

// The fallback for scenes without a row, shaped like a row's list so fallbackHaiku can return it
// as the same kind of span. It has static storage, so the span never outlives it.
constexpr std::array<std::string_view, 1> kDefaultList{defaultHaiku};

}  // namespace

// The search is linear over the table, which has one row per scene. Each possible result has at
// least one entry: a row's three, or the default list's one.
std::span<const std::string_view> fallbackHaiku(SceneKind scene) {
    for (const HaikuRow& row : kStoredHaiku) {
        // The std::array converts to a span over the row itself, not over a copy, so the views
        // inside it point at the literals.
        if (row.scene == scene) return row.haiku;
    }
    // Reached only when no row names `scene`.
    return kDefaultList;
}

// The model's answer takes priority whenever the optional holds a value, even an empty string.
// Only a missing answer falls back to the stored haiku.
std::string haikuToShow(SceneKind scene, std::optional<std::string> answer, SplitMix64& random) {
    // The answer is moved out, so the caller's optional is left holding a moved-from string.
    if (answer) return std::move(*answer);
    const auto choices = fallbackHaiku(scene);
    // An empty list gives "" without drawing, so `random` is used only when there is something to
    // pick. The chosen view is copied into an owned string before it is returned.
    return choices.empty() ? std::string() : std::string(pickElement(random, choices));
}

// Scans forward one byte at a time and asks lineBreakAt at each position whether a break begins
// there. Example: "a\nb" gives ["a", "b"], "a\n" gives ["a", ""], and "" gives [""]. The result
// always has at least one element. The returned views borrow `haiku`'s bytes, so the string they
// come from must outlive them.
std::vector<std::string_view> haikuLines(std::string_view haiku) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < haiku.size();) {
        // A non-zero length is the size in bytes of the break found here. Skipping all of it means
        // a multi-byte break is consumed whole, so it never becomes part of a line and is never
        // matched again partway through.
        if (const std::size_t n = lineBreakAt(haiku.substr(i)).length) {
            lines.push_back(haiku.substr(start, i - start));
            // The next line starts just past the break. Example: at i = 1 in "a\nb", n = 1, so
            // start and i both become 2.
            start = i += n;
        } else {
            ++i;
        }
    }
    // The text after the last break always becomes the final line, even when it is empty. This is
    // why a trailing break yields an empty last element.
    lines.push_back(haiku.substr(start));
    return lines;
}

}  // namespace quelm
