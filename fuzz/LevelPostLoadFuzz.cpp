// Loads the fuzzer's bytes as a level file on the headless render device and
// carries it through what follows a load: its render data (the ground's
// textures and geometry), the post-load steps (all at once for the game, one
// by one for the editor) and the entities' entry into the world. Every entity
// the level lists must still be in its space, in its region, and counted.

#include "core/ObjectManager.h"
#include "core/UniqueIdMap.h"
#include "fuzz/FuzzEngine.h"
#include "fuzz/FuzzRecordsEngine.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "tests/support/LevelFixture.h"
#include "world/Level.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// The props and ground types the seeds name, and a graphics engine on the
// headless device.
class LevelPostLoadEngine : public GAME::Fuzz::RecordsEngine
{
public:
    LevelPostLoadEngine()
        : RecordsEngine([](GAME::Test::ArzWriter& writer) {
              writer.AddRecord("records/level/rock.dbr").String("Class", {"Prop"});
              writer.AddRecord("records/level/saver.dbr").String("Class", {"SaverProp"});
              writer.AddRecord("records/terrain/grass.dbr").String("Class", {"TerrainType"});
              writer.AddRecord("records/terrain/dirt.dbr").String("Class", {"TerrainType"});
          })
    {
        if (!m_graphics->CreateDevice("headless", false))
            std::abort();
        m_graphics->SetGeneration(GAME::RGI_DIRECTX11);
        SetGraphicsEngine(m_graphics.get());
    }
    ~LevelPostLoadEngine() override { SetGraphicsEngine(nullptr); }

private:
    std::unique_ptr<GAME::GraphicsEngine> m_graphics = std::make_unique<GAME::GraphicsEngine>();
};

LevelPostLoadEngine& MakeEngine()
{
    return GAME::Fuzz::ProcessEngine<LevelPostLoadEngine>([] {
        GAME::Test::RegisterLevelTestClasses();
        return new LevelPostLoadEngine;
    });
}

void LoadAndFinish(LevelPostLoadEngine& engine, uint8_t const* data, size_t size, bool editor)
{
    engine.SetEditorMode(editor);
    GAME::Level level(&engine.region);
    if (level.Load(data, static_cast<int>(size), editor, false)) {
        level.LoadRenderData();
        if (editor) {
            // The steps are few: a level that never finishes is a fault.
            for (int step = 0; !level.PostLoad(true); ++step) {
                if (step > 16)
                    std::abort();
            }
        } else if (!level.PostLoad(false)) {
            std::abort();
        }
        level.PostLoadEntities();
        engine.CheckEntities(level);
    }
    level.Unload(false);
    GAME::ObjectManager::Get()->DestroyPendingObjects(GAME::ObjectManager::kDestroyAll);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    LevelPostLoadEngine& engine = MakeEngine();
    LoadAndFinish(engine, data, size, false);
    LoadAndFinish(engine, data, size, true);
    engine.SetEditorMode(false);
    GAME::UniqueIdMap::Destroy();
    return 0;
}
