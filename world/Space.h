#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Frustum.h"
#include "core/Intersection.h"
#include "core/Ray.h"
#include "core/Sphere.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "physics/PhysicsSurface.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include <xmmintrin.h>

namespace GAME {

template <class T> class SpaceNode;

// What a kept object carries for the tree: its node and its neighbours in
// the node's chain.
template <class T> struct SpaceLink
{
    SpaceNode<T>* node = nullptr;
    T* prev = nullptr;
    T* next = nullptr;
};

// Plane bits of a frustum query: bit i stands for plane i still to test.
using PlaneMask = uint64_t;

// The plane bits of every plane the frustum uses.
inline PlaneMask AllPlanesOf(Frustum const& frustum)
{
    uint32_t const planes = frustum.GetPlaneCount();
    return planes >= 64 ? ~PlaneMask(0) : (PlaneMask(1) << planes) - 1;
}

// 0 outside, 1 intersecting, 2 inside the planes of `mask` (bits of planes
// the frustum uses: AllPlanesOf, or fewer); planes the box lies wholly in
// front of are cleared from it. Inline: a frustum query makes one call per
// node it reaches, and visits only the planes still to test, in order.
inline int ClassifyBoxAgainstFrustum(Vec3 const& centre, Vec3 const& half, Frustum const& frustum, PlaneMask& mask)
{
    int result = 2;
    for (PlaneMask left = mask; left != 0; left &= left - 1) {
        int const i = std::countr_zero(left);
        Plane const& plane = frustum.planes[i];
        Vec3 const far = FarthestCorner(plane.normal, centre, half);
        if (plane.GetDistance(far) < 0.0f)
            return 0;
        Vec3 const nearCorner = centre * 2.0f - far;
        if (plane.GetDistance(nearCorner) < 0.0f)
            result = 1;
        else
            mask &= ~(PlaneMask(1) << i);
    }
    return result;
}

// The surface filter of the queries that take every surface.
constexpr PhysicsSurface kNoSurfaceFilter = PHYSICS_SURFACE_NONE;

namespace SpaceDetail {
constexpr int kMaxDepth = 8;
constexpr float kLooseness = 1.09f;
// 0.5 / kLooseness: a child covers its quadrant kLooseness times enlarged.
constexpr float kQuadrantOffset = 0.4587156f;

inline float SquaredDistanceToBox(Vec3 const& p, Vec3 const& centre, Vec3 const& half)
{
    // Zero first, so that NaN counts as 0. g++ makes each max, followed by
    // its square, a branch around the multiplication: for the small boxes of
    // objects, which lie apart from the centre in most axes, the processor
    // predicts them well; the tree's tests of its nodes, where it cannot,
    // are SpaceNode::TestSphere.
    float const x = std::max(0.0f, std::fabs(p.x - centre.x) - half.x);
    float const y = std::max(0.0f, std::fabs(p.y - centre.y) - half.y);
    float const z = std::max(0.0f, std::fabs(p.z - centre.z) - half.z);
    return x * x + y * y + z * z;
}

// x, y and z in the first three lanes, 0 in the fourth; reads the three
// floats alone.
inline __m128 Lanes(Vec3 const& v)
{
    return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<__m64 const*>(&v.x)), _mm_load_ss(&v.z));
}

inline __m128 Abs(__m128 v)
{
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}

// A query sphere as the lanes the node tests take: x, z and the squared
// radius in all four, for four children at once; the centre as Lanes, for
// one node.
struct SphereLanes
{
    explicit SphereLanes(Sphere const& sphere_)
        : sphere(sphere_), r2(sphere_.radius * sphere_.radius), x(_mm_set1_ps(sphere_.center.x)),
          z(_mm_set1_ps(sphere_.center.z)), r2s(_mm_set1_ps(r2)), centre(Lanes(sphere_.center))
    {}

    Sphere sphere;
    float r2;
    __m128 x, z, r2s, centre;
};

// A query box in four lanes per value (x and z, all the box query tests).
struct BoxLanes
{
    explicit BoxLanes(ABBox const& box_)
        : box(box_), x(_mm_set1_ps(box_.center.x)), z(_mm_set1_ps(box_.center.z)), halfX(_mm_set1_ps(box_.half.x)),
          halfZ(_mm_set1_ps(box_.half.z))
    {}

    ABBox box;
    __m128 x, z, halfX, halfZ;
};
} // namespace SpaceDetail

// One node of the loose quad tree over x and z: a box that grows to hold its
// objects, up to four quadrant children and the chain of objects that fit no
// child. Owns its children, not its objects. T provides
// `SpaceLink<T>& GetSpaceLink()`, `ABBox GetSpaceBox() const` and
// `bool GetSpaceAltBox(ABBox&) const` (false without one); the ray queries
// also use `IsVisible`, `GetIntersection` and `CheckLOS`.
template <class T> class alignas(64) SpaceNode
{
public:
    SpaceNode(SpaceNode* parent, Vec3 const& centre, Vec3 const& half, int depth)
        : m_centre(centre), m_half(half), m_parent(parent), m_depth(depth)
    {}
    SpaceNode(SpaceNode const&) = delete;
    SpaceNode& operator=(SpaceNode const&) = delete;

    // Every node on the way down grows to hold the box; the object is
    // linked once, into the deepest node whose quadrant holds it.
    void Insert(T* object)
    {
        ABBox const box = object->GetSpaceBox();
        SpaceNode* node = this;
        node->GrowTo(box);
        while (SpaceNode* child = node->QuadrantHolding(box)) {
            node = child;
            node->GrowTo(box);
        }
        node->Link(object);
        node->HoldHeight(box);
    }

    // Unlinks the object and prunes the nodes left empty (never the root);
    // returns the node that held it.
    SpaceNode* Remove(T* object)
    {
        Unlink(object);
        if (m_first == nullptr && !HasChildren() && m_parent != nullptr)
            m_parent->PruneEmpty(this);
        return this;
    }

    // Pushes a kept object further down when it now fits a quadrant.
    void PushDown(T* object)
    {
        ABBox const box = object->GetSpaceBox();
        if (SpaceNode* child = QuadrantHolding(box)) {
            Unlink(object);
            child->Insert(object);
            return;
        }
        HoldHeight(box);
    }

    // Whether the object's box lies within this node's box in x and z.
    bool HoldsInXZ(ABBox const& box) const
    {
        return box.center.x - box.half.x >= m_centre.x - m_half.x &&
               box.center.x + box.half.x <= m_centre.x + m_half.x &&
               box.center.z - box.half.z >= m_centre.z - m_half.z && box.center.z + box.half.z <= m_centre.z + m_half.z;
    }

    // Every object of the subtree: this node's chain, then the children's in
    // quadrant order. Also what a frustum query takes of a subtree wholly
    // inside it, without a test.
    void GetAll(mem::vector<T*>& out) const
    {
        for (T* o = m_first; o != nullptr; o = o->GetSpaceLink().next)
            out.push_back(o);
        for (unsigned left = Slots(); left != 0; left &= left - 1)
            m_descend[std::countr_zero(left)]->GetAll(out);
    }

    // State 2 takes a subtree without tests; 1 tests each object.
    void QueryFrustum(mem::vector<T*>& out, Frustum const& frustum, int state, PlaneMask mask, bool useAltBox,
                      bool exact) const
    {
        if (state != 2) {
            state = ClassifyBoxAgainstFrustum(m_centre, m_half, frustum, mask);
            if (state == 0)
                return;
        }
        CollectFrustum(out, frustum, state, mask, useAltBox, exact);
    }

    void QuerySphere(mem::vector<T*>& out, Sphere const& sphere, bool useAltBox) const
    {
        SpaceDetail::SphereLanes const q(sphere);
        if (TestSphere(q) != 0)
            CollectSphere(out, q, useAltBox);
    }

    void QueryBox(mem::vector<T*>& out, ABBox const& query, bool useAltBox) const
    {
        if (Reaches(query))
            CollectBox(out, SpaceDetail::BoxLanes(query), useAltBox);
    }

    // The nearest visible object the ray hits within `maxDistance`, other
    // than `excluded`; null when none. `hit` holds the nearest hit.
    template <class Surface>
    T* GetIntersection(Ray const& ray, Intersection& hit, Surface surface, float maxDistance, T const* excluded,
                       bool flag) const
    {
        T* nearest = nullptr;
        for (T* o = m_first; o != nullptr; o = o->GetSpaceLink().next) {
            if (o == excluded || !o->IsVisible())
                continue;
            if (!(o->GetSpaceBox().IntersectRay(ray) < std::min(hit.distance, maxDistance)))
                continue;
            Intersection scratch;
            o->GetIntersection(ray, scratch, surface, flag);
            if (scratch.distance < hit.distance) {
                hit = scratch;
                nearest = o;
            }
        }
        for (auto const& child : m_children) {
            if (child &&
                ABBox(child->m_centre, child->m_half).IntersectRay(ray) < std::min(hit.distance, maxDistance)) {
                if (T* found = child->GetIntersection(ray, hit, surface, maxDistance, excluded, flag))
                    nearest = found;
            }
        }
        return nearest;
    }

    // The nearest hit among the objects that pass `filter`; null when none.
    template <class Filter, class Surface>
    T* PickFiltered(Ray const& ray, Intersection& hit, Filter const& filter, Surface surface) const
    {
        T* nearest = nullptr;
        for (T* o = m_first; o != nullptr; o = o->GetSpaceLink().next) {
            if (!filter(o))
                continue;
            Intersection scratch;
            o->GetIntersection(ray, scratch, surface, false);
            if (scratch.distance < hit.distance) {
                hit = scratch;
                nearest = o;
            }
        }
        for (auto const& child : m_children) {
            if (child && ABBox(child->m_centre, child->m_half).IntersectRay(ray) < hit.distance) {
                if (T* found = child->PickFiltered(ray, hit, filter, surface))
                    nearest = found;
            }
        }
        return nearest;
    }

    // Every object the ray hits within `maxDistance`.
    void GetAllIntersections(Ray const& ray, mem::vector<T*>& out, bool useAltBox, float maxDistance) const
    {
        for (T* o = m_first; o != nullptr; o = o->GetSpaceLink().next) {
            if (!(ChosenBox(*o, useAltBox).IntersectRay(ray) <= maxDistance))
                continue;
            Intersection scratch;
            o->GetIntersection(ray, scratch, kNoSurfaceFilter, false);
            if (scratch.distance < maxDistance)
                out.push_back(o);
        }
        for (auto const& child : m_children) {
            if (child && ABBox(child->m_centre, child->m_half).IntersectRay(ray) <= maxDistance)
                child->GetAllIntersections(ray, out, useAltBox, maxDistance);
        }
    }

    // Every object the ray passes within `radius` of, within `maxDistance`.
    void GetEntitiesAroundRay(Ray const& ray, mem::vector<T*>& out, bool useAltBox, float maxDistance,
                              float radius) const
    {
        Vec3 const widen(radius, radius, radius);
        for (T* o = m_first; o != nullptr; o = o->GetSpaceLink().next) {
            ABBox box = ChosenBox(*o, useAltBox);
            box.half += widen;
            if (!(box.IntersectRay(ray) <= maxDistance))
                continue;
            Intersection scratch;
            o->GetIntersection(ray, radius, scratch, kNoSurfaceFilter);
            if (scratch.distance < maxDistance)
                out.push_back(o);
        }
        for (auto const& child : m_children) {
            if (child && ABBox(child->m_centre, child->m_half + widen).IntersectRay(ray) <= maxDistance)
                child->GetEntitiesAroundRay(ray, out, useAltBox, maxDistance, radius);
        }
    }

    // False as soon as an object blocks the ray within `maxDistance`.
    bool CheckLOS(Ray const& ray, float maxDistance) const
    {
        for (T* o = m_first; o != nullptr; o = o->GetSpaceLink().next) {
            ABBox const box = ChosenBox(*o, true);
            if (box.IntersectRay(ray) <= maxDistance && !o->CheckLOS(ray, maxDistance))
                return false;
        }
        for (auto const& child : m_children) {
            if (child && ABBox(child->m_centre, child->m_half).IntersectRay(ray) <= maxDistance &&
                !child->CheckLOS(ray, maxDistance))
                return false;
        }
        return true;
    }

    SpaceNode* GetParent() const { return m_parent; }
    SpaceNode* GetChild(int index) const { return m_children[index].get(); }
    bool HasChildren() const { return m_children[0] || m_children[1] || m_children[2] || m_children[3]; }
    Vec3 const& GetCentre() const { return m_centre; }
    Vec3 const& GetHalfExtents() const { return m_half; }
    T* GetFirst() const { return m_first; }
    int GetDepth() const { return m_depth; }

private:
    // The queries test a node's four children at once, from the node's
    // copies of their boxes in x and z (its second cache line) and without
    // branches: a visit per set bit leaves fewer branches the processor
    // cannot predict than a test per child would, and a child the sphere or
    // box query rules out costs neither a call nor a read of its node. Max
    // with zero second, so that NaN counts as 0, as in SquaredDistanceToBox.

    // Bit i: slot i leads to a node the sphere may reach: the node's
    // distance in x and z alone is below the radius. Takes every node
    // TestSphere reaches: the same sum without the square of y.
    unsigned NearSphereInXZ(SpaceDetail::SphereLanes const& q) const
    {
        using SpaceDetail::Abs;
        __m128 const zero = _mm_setzero_ps();
        __m128 const nx =
            _mm_max_ps(_mm_sub_ps(Abs(_mm_sub_ps(q.x, _mm_load_ps(m_slotCentreX))), _mm_load_ps(m_slotHalfX)), zero);
        __m128 const nz =
            _mm_max_ps(_mm_sub_ps(Abs(_mm_sub_ps(q.z, _mm_load_ps(m_slotCentreZ))), _mm_load_ps(m_slotHalfZ)), zero);
        __m128 const nearest = _mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(nz, nz));
        return unsigned(_mm_movemask_ps(_mm_cmplt_ps(nearest, q.r2s)));
    }

    // Bit i: slot i leads to a node the box overlaps in x and z (all the
    // box query tests of a node).
    unsigned OverlapsBox(SpaceDetail::BoxLanes const& q) const
    {
        using SpaceDetail::Abs;
        __m128 const apartX = _mm_cmpgt_ps(Abs(_mm_sub_ps(q.x, _mm_load_ps(m_slotCentreX))),
                                           _mm_add_ps(q.halfX, _mm_load_ps(m_slotHalfX)));
        __m128 const apartZ = _mm_cmpgt_ps(Abs(_mm_sub_ps(q.z, _mm_load_ps(m_slotCentreZ))),
                                           _mm_add_ps(q.halfZ, _mm_load_ps(m_slotHalfZ)));
        return ~unsigned(_mm_movemask_ps(_mm_or_ps(apartX, apartZ)));
    }

    // Bit 0: the node's squared distance to the centre is below the squared
    // radius; bit 1 besides: the node's farthest corner is within the
    // sphere. The sums of SquaredDistanceToBox in its order, x and y first,
    // in the first lane, those of the farthest corner in the second; without
    // branches (g++ makes SquaredDistanceToBox's std::max, followed by a
    // square, a branch around the multiplication).
    unsigned TestSphere(SpaceDetail::SphereLanes const& q) const
    {
        __m128 const half = SpaceDetail::Lanes(m_half);
        __m128 const d = SpaceDetail::Abs(_mm_sub_ps(q.centre, SpaceDetail::Lanes(m_centre)));
        __m128 const n = _mm_max_ps(_mm_sub_ps(d, half), _mm_setzero_ps());
        __m128 const f = _mm_add_ps(d, half);
        __m128 const nn = _mm_mul_ps(n, n);
        __m128 const ff = _mm_mul_ps(f, f);
        __m128 const xy = _mm_unpacklo_ps(nn, ff);
        __m128 const sums = _mm_add_ps(_mm_add_ps(xy, _mm_movehl_ps(xy, xy)), _mm_unpackhi_ps(nn, ff));
        unsigned const below = unsigned(_mm_movemask_ps(_mm_cmplt_ps(sums, q.r2s)));
        unsigned const atMost = unsigned(_mm_movemask_ps(_mm_cmple_ps(sums, q.r2s)));
        return (below & 1u) != 0 ? 1u | (atMost & 2u) : 0u;
    }

    bool Reaches(ABBox const& query) const
    {
        return !(std::fabs(query.center.x - m_centre.x) > query.half.x + m_half.x ||
                 std::fabs(query.center.z - m_centre.z) > query.half.z + m_half.z);
    }

    // This node is within the frustum (state 2) or crosses it (state 1,
    // `mask` holding the planes still to test).
    void CollectFrustum(mem::vector<T*>& out, Frustum const& frustum, int state, PlaneMask mask, bool useAltBox,
                        bool exact) const
    {
        if (state == 2) {
            GetAll(out);
            return;
        }
        CollectObjectsInFrustum(out, frustum, useAltBox, exact);
        unsigned const slots = Slots();
        if (slots == 0)
            return;
        PlaneMask masks[4];
        unsigned inside;
        for (unsigned left = ClassifyChildren(frustum, mask, masks, inside) & slots; left != 0; left &= left - 1) {
            int const i = std::countr_zero(left);
            m_descend[i]->CollectFrustum(out, frustum, (inside >> i) & 1u ? 2 : 1, masks[i], useAltBox, exact);
        }
    }

    // ClassifyBoxAgainstFrustum of the four slots' nodes at once, plane by
    // plane, in the same sums: bit i is set for a node not outside, and in
    // `inside` for one within every plane of `mask`; masks[i] gets the
    // planes still to test below it. x and z come from the slots, y from the
    // nodes (a slot without one reads this node's).
    unsigned ClassifyChildren(Frustum const& frustum, PlaneMask mask, PlaneMask masks[4], unsigned& inside) const
    {
        SpaceNode const* nodes[4];
        for (int i = 0; i < 4; ++i)
            nodes[i] = m_descend[i] != nullptr ? m_descend[i] : this;
        __m128 const centreX = _mm_load_ps(m_slotCentreX);
        __m128 const centreY =
            _mm_setr_ps(nodes[0]->m_centre.y, nodes[1]->m_centre.y, nodes[2]->m_centre.y, nodes[3]->m_centre.y);
        __m128 const centreZ = _mm_load_ps(m_slotCentreZ);
        __m128 const halfX = _mm_load_ps(m_slotHalfX);
        __m128 const halfY =
            _mm_setr_ps(nodes[0]->m_half.y, nodes[1]->m_half.y, nodes[2]->m_half.y, nodes[3]->m_half.y);
        __m128 const halfZ = _mm_load_ps(m_slotHalfZ);
        __m128 const zero = _mm_setzero_ps();
        __m128 const two = _mm_set1_ps(2.0f);
        // The sign bit where the normal is not >= 0: the farthest corner
        // takes centre - half there.
        auto const farthest = [&](__m128 normal, __m128 centre, __m128 half) {
            return _mm_add_ps(centre, _mm_xor_ps(half, _mm_andnot_ps(_mm_cmpge_ps(normal, zero), _mm_set1_ps(-0.0f))));
        };
        auto const distance = [](__m128 nx, __m128 ny, __m128 nz, __m128 d, __m128 x, __m128 y, __m128 z) {
            return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, x), _mm_mul_ps(ny, y)), _mm_mul_ps(nz, z)), d);
        };
        unsigned outside = 0;
        unsigned crossing = 0;
        PlaneMask behind[4] = {0, 0, 0, 0};
        for (PlaneMask left = mask; left != 0; left &= left - 1) {
            int const i = std::countr_zero(left);
            Plane const& plane = frustum.planes[i];
            __m128 const nx = _mm_set1_ps(plane.normal.x);
            __m128 const ny = _mm_set1_ps(plane.normal.y);
            __m128 const nz = _mm_set1_ps(plane.normal.z);
            __m128 const d = _mm_set1_ps(plane.d);
            __m128 const farX = farthest(nx, centreX, halfX);
            __m128 const farY = farthest(ny, centreY, halfY);
            __m128 const farZ = farthest(nz, centreZ, halfZ);
            __m128 const nearX = _mm_sub_ps(_mm_mul_ps(centreX, two), farX);
            __m128 const nearY = _mm_sub_ps(_mm_mul_ps(centreY, two), farY);
            __m128 const nearZ = _mm_sub_ps(_mm_mul_ps(centreZ, two), farZ);
            outside |= unsigned(_mm_movemask_ps(_mm_cmplt_ps(distance(nx, ny, nz, d, farX, farY, farZ), zero)));
            unsigned const back =
                unsigned(_mm_movemask_ps(_mm_cmplt_ps(distance(nx, ny, nz, d, nearX, nearY, nearZ), zero)));
            crossing |= back;
            for (int j = 0; j < 4; ++j)
                behind[j] |= PlaneMask((back >> j) & 1u) << i;
        }
        for (int j = 0; j < 4; ++j)
            masks[j] = behind[j];
        unsigned const reached = ~outside & 15u;
        inside = reached & ~crossing;
        return reached;
    }

    // The objects of this node's chain that the frustum takes.
    void CollectObjectsInFrustum(mem::vector<T*>& out, Frustum const& frustum, bool useAltBox, bool exact) const
    {
        for (T* o = m_first; o != nullptr; o = o->GetSpaceLink().next) {
            ABBox const box = ChosenBox(*o, useAltBox);
            bool taken;
            if (exact) {
                ABBox const own = o->GetSpaceBox();
                taken = IsBoxInFrustum(own.center, own.half, frustum) && IsBoxInFrustumExact(box, frustum);
            } else {
                taken = IsBoxInFrustum(box.center, box.half, frustum);
            }
            if (taken)
                out.push_back(o);
        }
    }

    void CollectSphere(mem::vector<T*>& out, SpaceDetail::SphereLanes const& q, bool useAltBox) const
    {
        for (T* o = m_first; o != nullptr; o = o->GetSpaceLink().next) {
            ABBox const box = ChosenBox(*o, useAltBox);
            if (SpaceDetail::SquaredDistanceToBox(q.sphere.center, box.center, box.half) <= q.r2)
                out.push_back(o);
        }
        // A node without children leaves its slots unread.
        unsigned const slots = Slots();
        if (slots == 0)
            return;
        for (unsigned left = NearSphereInXZ(q) & slots; left != 0; left &= left - 1) {
            SpaceNode const* child = m_descend[std::countr_zero(left)];
            unsigned const test = child->TestSphere(q);
            if (test == 0)
                continue;
            // A subtree wholly within the sphere is taken without tests, as
            // the frustum query takes one wholly inside; not for alternative
            // boxes, which the nodes need not hold.
            if (!useAltBox && test == 3u)
                child->GetAll(out);
            else
                child->CollectSphere(out, q, useAltBox);
        }
    }

    void CollectBox(mem::vector<T*>& out, SpaceDetail::BoxLanes const& q, bool useAltBox) const
    {
        ABBox const& query = q.box;
        for (T* o = m_first; o != nullptr; o = o->GetSpaceLink().next) {
            ABBox const box = ChosenBox(*o, useAltBox);
            if (std::fabs(query.center.x - box.center.x) <= query.half.x + box.half.x &&
                std::fabs(query.center.y - box.center.y) <= query.half.y + box.half.y &&
                std::fabs(query.center.z - box.center.z) <= query.half.z + box.half.z)
                out.push_back(o);
        }
        unsigned const slots = Slots();
        if (slots == 0)
            return;
        for (unsigned left = OverlapsBox(q) & slots; left != 0; left &= left - 1)
            m_descend[std::countr_zero(left)]->CollectBox(out, q, useAltBox);
    }

    // The child of the quadrant that holds the box in x and z, made when
    // missing; null at the deepest level or when no quadrant holds it.
    SpaceNode* QuadrantHolding(ABBox const& box)
    {
        if (m_depth >= SpaceDetail::kMaxDepth)
            return nullptr;
        int const q = (box.center.x > m_centre.x ? 1 : 0) + (box.center.z > m_centre.z ? 2 : 0);
        Vec3 const qHalf = m_half * 0.5f;
        Vec3 const qCentre(m_centre.x + ((q & 1) ? 1.0f : -1.0f) * SpaceDetail::kQuadrantOffset * m_half.x, 0.0f,
                           m_centre.z + ((q & 2) ? 1.0f : -1.0f) * SpaceDetail::kQuadrantOffset * m_half.z);
        // Written as the test of holding, so that a NaN holds nowhere.
        bool const holds =
            box.center.x - box.half.x >= qCentre.x - qHalf.x && box.center.x + box.half.x <= qCentre.x + qHalf.x &&
            box.center.z - box.half.z >= qCentre.z - qHalf.z && box.center.z + box.half.z <= qCentre.z + qHalf.z;
        if (!holds)
            return nullptr;
        if (!m_children[q]) {
            m_children[q] = std::make_unique<SpaceNode>(this, qCentre, qHalf, m_depth + 1);
            SetSlot(q, m_children[q].get());
            Retarget(this);
        }
        return m_children[q].get();
    }

    static ABBox ChosenBox(T const& object, bool useAltBox)
    {
        ABBox alt;
        if (useAltBox && object.GetSpaceAltBox(alt))
            return alt;
        return object.GetSpaceBox();
    }

    void GrowTo(ABBox const& box)
    {
        Vec3 const lo(std::min(m_centre.x - m_half.x, box.center.x - box.half.x),
                      std::min(m_centre.y - m_half.y, box.center.y - box.half.y),
                      std::min(m_centre.z - m_half.z, box.center.z - box.half.z));
        Vec3 const hi(std::max(m_centre.x + m_half.x, box.center.x + box.half.x),
                      std::max(m_centre.y + m_half.y, box.center.y + box.half.y),
                      std::max(m_centre.z + m_half.z, box.center.z + box.half.z));
        SetBox((lo + hi) * 0.5f, (hi - lo) * 0.5f);
    }

    // Stretches this node's height over the box's, and its parents' over
    // this node's. After GrowTo a rounding of its centre and half can still
    // leave the box's top or bottom outside.
    void HoldHeight(ABBox const& box)
    {
        float const top = box.center.y + box.half.y;
        float const bottom = box.center.y - box.half.y;
        if (top > m_centre.y + m_half.y || bottom < m_centre.y - m_half.y) {
            SetHeight(std::min(bottom, m_centre.y - m_half.y), std::max(top, m_centre.y + m_half.y));
            for (SpaceNode* up = m_parent; up != nullptr; up = up->m_parent) {
                if (!up->ExpandHeight(m_centre.y - m_half.y, m_centre.y + m_half.y))
                    break;
            }
        }
    }

    // The slots hold x and z alone: a change of height leaves them.
    void SetHeight(float bottom, float top)
    {
        m_centre.y = (bottom + top) * 0.5f;
        m_half.y = (top - bottom) * 0.5f;
    }

    // Every other change of a node's box goes through here, so that the
    // slots leading queries to the node keep its box.
    void SetBox(Vec3 const& centre, Vec3 const& half)
    {
        // Bits, not values: the slots copy bits, and one test of them all
        // costs less than four comparisons of floats.
        auto const differ = [](float a, float b) { return std::bit_cast<uint32_t>(a) ^ std::bit_cast<uint32_t>(b); };
        bool const changedInXZ = (differ(centre.x, m_centre.x) | differ(centre.z, m_centre.z) |
                                  differ(half.x, m_half.x) | differ(half.z, m_half.z)) != 0;
        m_centre = centre;
        m_half = half;
        if (!changedInXZ)
            return;
        for (SpaceNode *node = this, *up = m_parent; up != nullptr; node = up, up = up->m_parent) {
            int const slot = up->SlotOf(node);
            if (up->m_descend[slot] != this)
                return;
            up->SetSlot(slot, this);
        }
    }

    // Bit i: m_descend[i] is set. Compares rather than a loop, which the
    // compiler makes a branch per slot.
    unsigned Slots() const
    {
        return unsigned(m_descend[0] != nullptr) | unsigned(m_descend[1] != nullptr) << 1 |
               unsigned(m_descend[2] != nullptr) << 2 | unsigned(m_descend[3] != nullptr) << 3;
    }

    // Points the slot at `target` (null for none) and copies its box.
    void SetSlot(int slot, SpaceNode* target)
    {
        m_descend[slot] = target;
        if (target == nullptr)
            return;
        m_slotCentreX[slot] = target->m_centre.x;
        m_slotCentreZ[slot] = target->m_centre.z;
        m_slotHalfX[slot] = target->m_half.x;
        m_slotHalfZ[slot] = target->m_half.z;
    }

    int SlotOf(SpaceNode const* child) const
    {
        int slot = 0;
        while (m_children[slot].get() != child)
            ++slot;
        return slot;
    }

    // True when the range changed.
    bool ExpandHeight(float bottom, float top)
    {
        float const oldBottom = m_centre.y - m_half.y;
        float const oldTop = m_centre.y + m_half.y;
        if (bottom >= oldBottom && top <= oldTop)
            return false;
        SetHeight(std::min(bottom, oldBottom), std::max(top, oldTop));
        return true;
    }

    void Link(T* object)
    {
        SpaceLink<T>& link = object->GetSpaceLink();
        link.node = this;
        link.prev = nullptr;
        link.next = m_first;
        if (m_first != nullptr)
            m_first->GetSpaceLink().prev = object;
        m_first = object;
        Retarget(this);
    }

    void Unlink(T* object)
    {
        SpaceLink<T>& link = object->GetSpaceLink();
        if (link.prev != nullptr)
            link.prev->GetSpaceLink().next = link.next;
        if (link.next != nullptr)
            link.next->GetSpaceLink().prev = link.prev;
        if (m_first == object)
            m_first = link.next;
        link = SpaceLink<T>();
        Retarget(this);
    }

    // The node a query goes to in place of this one: a node with no objects
    // and one child holds nothing its child's box does not, so the queries
    // pass over chains of such nodes (common under sparse objects) without
    // reading them.
    SpaceNode* Target()
    {
        if (m_first != nullptr)
            return this;
        int only = -1;
        for (int i = 0; i < 4; ++i) {
            if (m_children[i]) {
                if (only >= 0)
                    return this;
                only = i;
            }
        }
        return only < 0 ? this : m_descend[only];
    }

    // Brings the parents' query links up to date after `node` changed.
    static void Retarget(SpaceNode* node)
    {
        for (SpaceNode* up = node->m_parent; up != nullptr; node = up, up = up->m_parent) {
            SpaceNode* const target = node->Target();
            int const slot = up->SlotOf(node);
            if (up->m_descend[slot] == target)
                return;
            up->SetSlot(slot, target);
        }
    }

    void PruneEmpty(SpaceNode* child)
    {
        for (int i = 0; i < 4; ++i) {
            if (m_children[i].get() == child) {
                m_children[i].reset();
                SetSlot(i, nullptr);
            }
        }
        if (m_first == nullptr && !HasChildren() && m_parent != nullptr)
            m_parent->PruneEmpty(this);
        else
            Retarget(this);
    }

    // What a query reads of a node fills its first two cache lines (the
    // node is aligned to one): the box, chain and links, then the slots.
    Vec3 m_centre;
    Vec3 m_half;
    T* m_first = nullptr;
    // Per quadrant: the child's Target, null without a child.
    SpaceNode* m_descend[4] = {};
    // Lane i: the box of m_descend[i]'s node in x and z (SetBox and SetSlot
    // keep them).
    alignas(64) float m_slotCentreX[4] = {};
    float m_slotCentreZ[4] = {};
    float m_slotHalfX[4] = {};
    float m_slotHalfZ[4] = {};
    std::unique_ptr<SpaceNode> m_children[4];
    SpaceNode* m_parent;
    int m_depth;
};

// The loose quad tree over x and z in which a level keeps its entities (and
// the terrain and water their elements). Main thread only; queries append to
// the caller's list and allocate nothing else.
template <class T> class Space
{
public:
    // `centre` and `halfSize` are x and z.
    Space(Vec2 const& centre, Vec2 const& halfSize)
        : m_root(std::make_unique<SpaceNode<T>>(
              nullptr, Vec3(centre.x, 0.0f, centre.y),
              Vec3(SpaceDetail::kLooseness * halfSize.x, 0.0f, SpaceDetail::kLooseness * halfSize.y), 0))
    {}

    void Insert(T* object)
    {
        m_root->Insert(object);
        ++m_count;
    }
    void Remove(T* object)
    {
        if (SpaceNode<T>* node = object->GetSpaceLink().node) {
            node->Remove(object);
            --m_count;
        }
    }
    // Re-places an object whose box changed.
    void Move(T* object)
    {
        SpaceNode<T>* node = object->GetSpaceLink().node;
        if (node == nullptr)
            return;
        if (node->HoldsInXZ(object->GetSpaceBox())) {
            node->PushDown(object);
            return;
        }
        node->Remove(object);
        m_root->Insert(object);
    }

    void GetAll(mem::vector<T*>& out) const
    {
        out.reserve(out.size() + m_count);
        m_root->GetAll(out);
    }

    // With more than one frustum every object comes once, in address order;
    // bit j of `marks` is set for output object j when the first frustum
    // holds it.
    void GetEntitiesInFrustums(mem::vector<T*>& out, Frustum const* frustums, unsigned count, bool useAltBox,
                               bool exact, mem::vector<bool>* marks)
    {
        if (count == 0)
            return;
        size_t const first = out.size();
        if (count == 1) {
            if (frustums[0].GetPlaneCount() > 0)
                m_root->QueryFrustum(out, frustums[0], 1, AllPlanesOf(frustums[0]), useAltBox, exact);
            if (marks != nullptr)
                marks->assign(out.size(), true);
            return;
        }
        for (unsigned i = 0; i < count; ++i) {
            if (frustums[i].GetPlaneCount() == 0)
                continue;
            m_root->QueryFrustum(m_merge, frustums[i], 1, AllPlanesOf(frustums[i]), useAltBox, exact);
            if (i == 0)
                m_firstFrustum.assign(m_merge.begin(), m_merge.end());
        }
        std::sort(m_merge.begin(), m_merge.end());
        m_merge.erase(std::unique(m_merge.begin(), m_merge.end()), m_merge.end());
        out.insert(out.end(), m_merge.begin(), m_merge.end());
        if (marks != nullptr) {
            std::sort(m_firstFrustum.begin(), m_firstFrustum.end());
            marks->assign(out.size(), false);
            for (size_t j = first; j < out.size(); ++j)
                (*marks)[j] = std::binary_search(m_firstFrustum.begin(), m_firstFrustum.end(), out[j]);
        }
        m_merge.clear();
        m_firstFrustum.clear();
    }

    void QuerySphere(mem::vector<T*>& out, Sphere const& sphere, bool useAltBox) const
    {
        m_root->QuerySphere(out, sphere, useAltBox);
    }
    void QueryBox(mem::vector<T*>& out, ABBox const& box, bool useAltBox) const
    {
        m_root->QueryBox(out, box, useAltBox);
    }

    SpaceNode<T>* GetRoot() const { return m_root.get(); }
    uint32_t GetCount() const { return m_count; }

private:
    uint32_t m_count = 0;
    std::unique_ptr<SpaceNode<T>> m_root;
    mem::vector<T*> m_merge;
    mem::vector<T*> m_firstFrustum;
};

} // namespace GAME
