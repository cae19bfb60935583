/*
 * Maps each SceneKind to a newly allocated concrete scene view and hands it to the caller as a
 * SceneView, the interface the host drives. Every case passes the same interaction object and
 * clock, and five of them also pass the main queue. Nothing is cached, so each call builds an
 * independent view. The view returned has not yet had setViewSize() or appear() called on it; the
 * host does both.
 */
#include "scenes/common/SceneFactory.h"

#include "scenes/nature/AncientRuinsScene.h"
#include "scenes/sky/AuroraBorealisScene.h"
#include "scenes/sky/CaptainStarScene.h"
#include "scenes/nature/CelShadedRainyDayScene.h"
#include "scenes/interiors/CelestialScrollHallScene.h"
#include "scenes/sky/CosmicDriftScene.h"
#include "scenes/nature/DeepOceanScene.h"
#include "scenes/dioramas/JeonjuNight3DScene.h"
#include "scenes/dioramas/LateNightRerun3DScene.h"
#include "scenes/dioramas/MedievalVillage3DScene.h"
#include "scenes/sky/DesertStarscapeScene.h"
#include "scenes/nature/FloatingKingdomScene.h"
#include "scenes/sky/GouraudSolarSystemScene.h"
#include "scenes/nature/LushRuinsScene.h"
#include "scenes/sky/MystifyScene.h"
#include "scenes/nature/NonsenseLullabiesScene.h"
#include "scenes/nature/PaperLanternFestivalScene.h"
#include "scenes/interiors/EnchantedArchivesScene.h"
#include "scenes/interiors/MidnightMotelScene.h"
#include "scenes/interiors/QuietMealScene.h"
#include "scenes/nature/RetroGardenScene.h"
#include "scenes/nature/RetroPS1Scene.h"
#include "scenes/interiors/ConservatoryScene.h"
#include "scenes/interiors/ForgottenLibraryScene.h"
#include "scenes/interiors/LateNightRerunScene.h"
#include "scenes/interiors/SaltLampScene.h"
#include "scenes/sky/VoyagerNebulaScene.h"
#include "scenes/towns/ArtDecoLAScene.h"
#include "scenes/towns/GreetingTheDayScene.h"
#include "scenes/towns/JeonjuNightScene.h"
#include "scenes/towns/MedievalVillageScene.h"
#include "scenes/towns/MinnesotaSmallTownScene.h"
#include "scenes/towns/NightTrainScene.h"
#include "scenes/towns/OntarioCountrysideScene.h"
#include "scenes/towns/ShimizuEveningScene.h"
#include "scenes/towns/UrbanDreamscapeScene.h"

namespace quelm {

// The returned unique_ptr owns the view, and deleting it through the SceneView pointer runs the
// concrete destructor because SceneView's destructor is virtual. The interaction object, clock and
// queue are passed by reference, so the caller must keep them alive. A CanvasScene, for example,
// stores the first two and unsubscribes from the interaction object when it is destroyed.
std::unique_ptr<SceneView> makeSceneView(SceneKind kind, InteractionState& interaction, const Clock& clock,
                                         [[maybe_unused]] MainQueue& queue) {
    // One case per entry and no default: a new entry without a case fails to build.
    switch (kind) {
        // A view built on CanvasScene reads clock.now() here, in its constructor, as its start
        // date, so its scene time counts from this call rather than from appear().
        case SceneKind::cosmicDrift: return std::make_unique<CosmicDriftScene>(interaction, clock);
        case SceneKind::retroGarden: return std::make_unique<RetroGardenScene>(interaction, clock);
        case SceneKind::deepOcean: return std::make_unique<DeepOceanScene>(interaction, clock);
        case SceneKind::desertStarscape: return std::make_unique<DesertStarscapeScene>(interaction, clock);
        case SceneKind::ancientRuins: return std::make_unique<AncientRuinsScene>(interaction, clock);
        case SceneKind::saltLamp: return std::make_unique<SaltLampScene>(interaction, clock);
        case SceneKind::conservatory: return std::make_unique<ConservatoryScene>(interaction, clock);
        case SceneKind::nightTrain: return std::make_unique<NightTrainScene>(interaction, clock);
        // Takes the queue as a third argument, like the medieval village and the three scenes from
        // the dioramas directory below.
        case SceneKind::greetingTheDay: return std::make_unique<GreetingTheDayScene>(interaction, clock, queue);
        case SceneKind::celShadedRainyDay: return std::make_unique<CelShadedRainyDayScene>(interaction, clock);
        case SceneKind::voyagerNebula: return std::make_unique<VoyagerNebulaScene>(interaction, clock);
        case SceneKind::retroPS1: return std::make_unique<RetroPS1Scene>(interaction, clock);
        case SceneKind::auroraBorealis: return std::make_unique<AuroraBorealisScene>(interaction, clock);
        case SceneKind::paperLanternFestival: return std::make_unique<PaperLanternFestivalScene>(interaction, clock);
        case SceneKind::forgottenLibrary: return std::make_unique<ForgottenLibraryScene>(interaction, clock);
        case SceneKind::lateNightRerun: return std::make_unique<LateNightRerunScene>(interaction, clock);
        case SceneKind::medievalVillage: return std::make_unique<MedievalVillageScene>(interaction, clock, queue);
        case SceneKind::urbanDreamscape: return std::make_unique<UrbanDreamscapeScene>(interaction, clock);
        case SceneKind::lushRuins: return std::make_unique<LushRuinsScene>(interaction, clock);
        case SceneKind::enchantedArchives: return std::make_unique<EnchantedArchivesScene>(interaction, clock);
        case SceneKind::celestialScrollHall: return std::make_unique<CelestialScrollHallScene>(interaction, clock);
        // The jeonjuNight and lateNightRerun kinds each have a 3D counterpart below, which is a
        // separate SceneKind and class.
        case SceneKind::jeonjuNight: return std::make_unique<JeonjuNightScene>(interaction, clock);
        case SceneKind::quietMeal: return std::make_unique<QuietMealScene>(interaction, clock);
        case SceneKind::artDecoLA: return std::make_unique<ArtDecoLAScene>(interaction, clock);
        case SceneKind::floatingKingdom: return std::make_unique<FloatingKingdomScene>(interaction, clock);
        case SceneKind::ontarioCountryside: return std::make_unique<OntarioCountrysideScene>(interaction, clock);
        case SceneKind::minnesotaSmallTown: return std::make_unique<MinnesotaSmallTownScene>(interaction, clock);
        case SceneKind::shimizuEvening: return std::make_unique<ShimizuEveningScene>(interaction, clock);
        case SceneKind::mystify: return std::make_unique<MystifyScene>(interaction, clock);
        case SceneKind::midnightMotel: return std::make_unique<MidnightMotelScene>(interaction, clock);
        case SceneKind::captainStar: return std::make_unique<CaptainStarScene>(interaction, clock);
        case SceneKind::nonsenseLullabies: return std::make_unique<NonsenseLullabiesScene>(interaction, clock);
        case SceneKind::gouraudSolarSystem: return std::make_unique<GouraudSolarSystemScene>(interaction, clock);
        // A view built on DioramaScene copies the draw-ahead setting when it is constructed, so
        // DioramaScene::drawFramesAhead must be set before this call to affect it. Its queue
        // carries delayed graph changes that can run after the view is gone.
        case SceneKind::medievalVillage3D: return std::make_unique<MedievalVillage3DScene>(interaction, clock, queue);
        case SceneKind::lateNightRerun3D: return std::make_unique<LateNightRerun3DScene>(interaction, clock, queue);
        case SceneKind::jeonjuNight3D: return std::make_unique<JeonjuNight3DScene>(interaction, clock, queue);
    }
    // Reached only when `kind` matches none of the cases above; the caller then gets no view.
    return nullptr;
}

}  // namespace quelm
