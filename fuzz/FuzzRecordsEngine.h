#pragma once

#include "core/ABBox.h"
#include "core/IntVec3.h"
#include "engine/Engine.h"
#include "resources/DatabaseArchive.h"
#include "tests/support/ArzWriter.h"
#include "world/Entity.h"
#include "world/Level.h"
#include "world/Region.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace GAME::Fuzz {

// An engine that skips start-up, with a database of the records a target's
// inputs name and a region (without a world) for their levels; made once per
// process through ProcessEngine.
class RecordsEngine : public Engine
{
public:
    // `addRecords` fills the database (ArzWriter records).
    template <class AddRecords> explicit RecordsEngine(AddRecords const& addRecords)
    {
        Test::ArzWriter writer(false);
        addRecords(writer);
        m_bytes = writer.Build();
        if (!m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())))
            std::abort();
        m_databaseArchive = &m_database;
    }
    ~RecordsEngine() override
    {
        m_databaseArchive = nullptr;
        Shutdown();
    }

    // Aborts unless every entity the level lists is in its space, in the
    // region and counted.
    void CheckEntities(Level& level)
    {
        mem::vector<Entity*> entities;
        level.GetEntities(entities, ENTITY_LIST_ALL);
        if (entities.size() != level.GetNumEntities())
            std::abort();
        for (Entity* entity : entities) {
            if (!entity->IsInSpace() || entity->GetRegion() != &region || !level.HasEntity(*entity))
                std::abort();
        }
    }

    Region region{nullptr, 0, "levels/fuzz.lvl", ABBox(Vec3(), Vec3(512, 512, 512)), IntVec3(), RegionId{1, 0, 0, 0},
                  0,       0};

private:
    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_database;
};

} // namespace GAME::Fuzz
