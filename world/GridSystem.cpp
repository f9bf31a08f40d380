/*
 * Loads the wall and feature meshes of a piece set from its record and picks the wall mesh, with
 * its rotation, that fits a cell. Load first gives back the meshes of an earlier load, then fills
 * each wall piece and the feature list with the meshes that can be loaded. A lookup turns the
 * corner and edge keys of a cell into a bit mask and compares it with the fixed masks of the
 * pieces, trying all four rotations. The meshes are held from Load until the next Load or the
 * destructor, and the pointers handed out are good for that long.
 */
#include "world/GridSystem.h"

#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "resources/LoadTable.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsMesh.h"

namespace GAME {

RTTI_DEFINE_CLASS(GridSystem, Object)

namespace {

struct PieceKind
{
    // The record field that lists the piece's mesh files.
    char const* key;
    uint8_t mask;
};

// Each piece is listed in one orientation, and GetWallPiece turns the cell's keys to find it. The
// order is the index order of m_wallPieces, whose first entry is also the fallback. The masks have
// to differ, since the first match wins.
constexpr PieceKind kPieceKinds[GridSystem::kNumWallPieces] = {
    {"wallPieceBaseA", 145}, {"wallPieceBaseB", 179}, {"wallPieceBaseC", 245}, {"wallPieceBaseD", 247},
    {"wallPieceBaseE", 160}, {"wallPieceBaseF", 128}, {"wallPieceBaseG", 192}, {"wallPieceBaseH", 224},
    {"wallPieceBaseI", 0},   {"wallPieceBaseJ", 177}, {"wallPieceBaseK", 241}, {"wallPieceBaseL", 209},
    {"wallPieceBaseM", 243}, {"wallPieceBaseN", 255}, {"wallPieceBaseO", 240},
};

// A mesh whose file does not load is given back and left out.
GraphicsMesh const* KeepIfLoads(GraphicsEngine* graphics, GraphicsMesh const* mesh)
{
    if (mesh == nullptr)
        return nullptr;
    mesh->EnsureAvailable();
    if (mesh->IsAvailable())
        return mesh;
    // The mesh was already obtained from the engine, so dropping the pointer alone would leave it
    // held.
    if (graphics != nullptr)
        graphics->UnloadMesh(mesh);
    return nullptr;
}

void PreLoadMesh(GraphicsMesh const* mesh)
{
    if (mesh == nullptr)
        return;
    if (mesh->GetIsLoaded(false)) {
        mesh->MarkAsUsed();
        return;
    }
    if (ResourceLoader* loader = CurrentResourceLoader())
        loader->EnqueueResource(mesh, RESOURCE_PRIORITY_HIGH, true, true);
}

} // namespace

GridSystem::GridSystem() : m_wallPieces(kNumWallPieces)
{
    // The masks are set before any Load, as otherwise all would be 0 and a cell without walls
    // would match the first piece.
    for (int i = 0; i < kNumWallPieces; ++i)
        m_wallPieces[static_cast<size_t>(i)].mask = kPieceKinds[i].mask;
}

GridSystem::~GridSystem()
{
    ReleaseMeshes();
}

void GridSystem::ReleaseMeshes()
{
    // Without a graphics engine the meshes cannot be given back, but the lists are still emptied
    // so that no old pointer stays behind. The masks are kept.
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    for (WallPiece& piece : m_wallPieces) {
        if (graphics != nullptr) {
            for (GraphicsMesh const* mesh : piece.meshes)
                graphics->UnloadMesh(mesh);
        }
        piece.meshes.clear();
    }
    if (graphics != nullptr) {
        for (GraphicsMesh const* mesh : m_features)
            graphics->UnloadMesh(mesh);
    }
    m_features.clear();
}

void GridSystem::Load(LoadTable const& table)
{
    Object::Load(table);
    // A record loaded again replaces what the last load held.
    ReleaseMeshes();
    m_diffuseTexture = table.GetValue("diffuseTextureOverride", "");
    m_bumpTexture = table.GetValue("bumpTextureOverride", "");
    // Emptied first so that no flag of an earlier load remains.
    m_featureTextureOverrides.clear();
    table.GetArrayInt("featureTextureOverride", m_featureTextureOverrides);
    m_wallPieces.resize(kNumWallPieces);
    m_cellSpacing = Vec3(table.GetFloat("cellSpacingX", 8.0f), table.GetFloat("cellSpacingY", 8.0f),
                         table.GetFloat("cellSpacingZ", 8.0f));
    // Pieces append their meshes, so this relies on ReleaseMeshes having emptied the lists.
    for (int i = 0; i < kNumWallPieces; ++i)
        LoadWallPiece(table, m_wallPieces[static_cast<size_t>(i)], kPieceKinds[i].key, kPieceKinds[i].mask);
    unsigned const features = table.GetNumElementsForField("feature");
    for (unsigned i = 0; i < features; ++i) {
        if (GraphicsMesh const* mesh = KeepIfLoads(CurrentGraphicsEngine(), table.LoadMesh("feature", i)))
            m_features.push_back(mesh);
    }
    m_minWallOpacity = table.GetFloat("minWallOpacity", 0.0f);
}

void GridSystem::LoadWallPiece(LoadTable const& table, WallPiece& piece, char const* key, uint8_t mask)
{
    piece.mask = mask;
    mem::vector<std::string> files;
    table.GetArrayValue(key, files);
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    // The piece keeps its mask but has no meshes, and GetMeshForCell then returns null for it.
    if (graphics == nullptr)
        return;
    for (std::string const& file : files) {
        if (GraphicsMesh const* mesh =
                KeepIfLoads(graphics, static_cast<GraphicsMesh const*>(graphics->LoadMesh(file))))
            piece.meshes.push_back(mesh);
    }
}

void GridSystem::PreLoad() const
{
    for (WallPiece const& piece : m_wallPieces) {
        for (GraphicsMesh const* mesh : piece.meshes)
            PreLoadMesh(mesh);
    }
    for (GraphicsMesh const* mesh : m_features)
        PreLoadMesh(mesh);
}

GridSystem::WallPiece const& GridSystem::GetWallPiece(char const* cornerKey, char const* edgeKey, int& rotation) const
{
    // Both keys must have four characters. For corners "1100" and edges "1000", i = 0 gives 0xC8,
    // which no piece has; i = 1 gives 0x91 = 145, piece A, with rotation (4 - 1) % 4 = 3.
    for (int i = 0; i < 4; ++i) {
        unsigned mask = 0;
        for (int n = 0; n < 4; ++n) {
            int const at = (i + n) % 4;
            if (cornerKey[at] == '1')
                mask |= 0x80u >> n;
            if (edgeKey[at] == '1')
                mask |= 0x08u >> n;
        }
        for (WallPiece const& piece : m_wallPieces) {
            if (piece.mask == mask) {
                rotation = (4 - i) % 4;
                return piece;
            }
        }
    }
    // Reached, for example, by an edge whose corners are both unset. The list has its fifteen
    // entries from the constructor on, so front is valid.
    return m_wallPieces.front();
}

unsigned GridSystem::GetNumVariationsForCell(char const* cornerKey, char const* edgeKey) const
{
    int rotation = 0;
    return static_cast<unsigned>(GetWallPiece(cornerKey, edgeKey, rotation).meshes.size());
}

GraphicsMesh const* GridSystem::GetMeshForCell(char const* cornerKey, char const* edgeKey, unsigned variation,
                                               int& rotation) const
{
    // Set here because GetWallPiece leaves the rotation alone when no mask fits.
    rotation = 0;
    WallPiece const& piece = GetWallPiece(cornerKey, edgeKey, rotation);
    if (piece.meshes.empty())
        return nullptr;
    return variation < piece.meshes.size() ? piece.meshes[variation] : piece.meshes.front();
}

std::string GridSystem::GetFeatureName(unsigned index) const
{
    if (index >= m_features.size() || m_features[index] == nullptr)
        return std::string();
    return m_features[index]->GetFileNameString();
}

GraphicsMesh const* GridSystem::GetFeatureMesh(unsigned index) const
{
    return index < m_features.size() ? m_features[index] : nullptr;
}

bool GridSystem::GetFeatureTexturesOverriden(unsigned index) const
{
    // An index beyond the list of flags counts as not overridden, so a record may leave the field
    // out.
    return index < m_featureTextureOverrides.size() && m_featureTextureOverrides[index] != 0;
}

} // namespace GAME
