#pragma once

#include "core/ObjectManager.h"
#include "core/RegionId.h"
#include "scene/GraphicsMesh.h"
#include "scene/GraphicsMeshInstance.h"
#include "tests/scene/MeshFixture.h"
#include "tests/support/GridRecords.h"
#include "world/GridRegion.h"
#include "world/Region.h"

#include <memory>
#include <string>

namespace GAME::Test {

// Grid piece sets on the headless graphics engine:
// "records/default/defaultgridsystem.dbr": every piece X of A to O shows
// "grid/x.msh", piece A also "grid/a2.msh"; features "grid/f1.msh",
// "grid/missing.msh" (no file) and "grid/f3.msh", the first with its
// textures overridden; texture overrides "grid/base.tex" and "grid/bump.tex";
// minimum wall opacity 0.25.
// "records/grid/door.dbr": piece A shows "grid/door.msh" (one portal and a
// "ChokePoint"), spacing (4, 4, 4).
// "records/grid/small.dbr": piece I shows "grid/i.msh", spacing (4, 4, 4).
// "records/grid/plain.dbr": an Object, not a piece set.
// A derived fixture adds records of its own with AddRecords.
// A region without a world, "grid", holds the grids the tests make.
class GridFixture : public MeshFixture
{
protected:
    static constexpr char const* kDefault = "records/default/defaultgridsystem.dbr";
    static constexpr char const* kDoor = "records/grid/door.dbr";
    static constexpr char const* kSmall = "records/grid/small.dbr";

    virtual void AddRecords(GridRecords&) {}

    void SetUp() override
    {
        MeshFixture::SetUp();
        ObjectManager::Destroy();
        std::string const letters = "abcdefghijklmno";
        for (char letter : letters)
            WriteData(std::string("grid/") + letter + ".msh", MakeGridPieceMesh());
        for (char const* name : {"grid/a2.msh", "grid/f1.msh", "grid/f3.msh"})
            WriteData(name, MakeGridPieceMesh());
        WriteData("grid/door.msh", MakeGridPieceMesh(true, true));
        m_records
            .Add(kDefault,
                 [&letters](ArzRecord& record) {
                     for (char letter : letters) {
                         std::string const key = std::string("wallPieceBase") + char(letter - 'a' + 'A');
                         if (letter == 'a')
                             record.String(key, {"grid/a.msh", "grid/a2.msh"});
                         else
                             record.String(key, {std::string("grid/") + letter + ".msh"});
                     }
                     record.String("feature", {"grid/f1.msh", "grid/missing.msh", "grid/f3.msh"})
                         .Int("featureTextureOverride", {1})
                         .String("diffuseTextureOverride", {"grid/base.tex"})
                         .String("bumpTextureOverride", {"grid/bump.tex"})
                         .Float("minWallOpacity", {0.25f});
                 })
            .Add(kDoor,
                 [](ArzRecord& record) {
                     record.String("wallPieceBaseA", {"grid/door.msh"})
                         .Float("cellSpacingX", {4.0f})
                         .Float("cellSpacingY", {4.0f})
                         .Float("cellSpacingZ", {4.0f});
                 })
            .Add(kSmall,
                 [](ArzRecord& record) {
                     record.String("wallPieceBaseI", {"grid/i.msh"})
                         .Float("cellSpacingX", {4.0f})
                         .Float("cellSpacingY", {4.0f})
                         .Float("cellSpacingZ", {4.0f});
                 })
            .Add("records/grid/plain.dbr", nullptr, "Object");
        AddRecords(m_records);
        m_records.Install(m_engine);
        m_region = std::make_unique<Region>(nullptr, 0, "grid", ABBox(Vec3(0, 0, 0), Vec3(512, 512, 512)), IntVec3(),
                                            RegionId(), 0, 0);
    }
    void TearDown() override
    {
        m_region.reset();
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
        MeshFixture::TearDown();
    }

    // The file name of the mesh the cell shows, empty for none.
    static std::string CellMesh(GridRegion const& grid, int x, int y, int z)
    {
        GridRegion::Cell const* cell = grid.GetCell(x, y, z);
        if (cell == nullptr || cell->meshInstance == nullptr || cell->meshInstance->GetMesh() == nullptr)
            return "";
        return cell->meshInstance->GetMesh()->GetFileNameString();
    }

    GridRecords m_records;
    std::unique_ptr<Region> m_region;
};

} // namespace GAME::Test
