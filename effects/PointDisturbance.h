#pragma once

#include "world/Entity.h"

namespace GAME {

// A placed entity that pushes the grass around itself now and then: at
// random waits between its periods, with a random radius and strength,
// away from itself, along its z axis, or from points that circle it. The
// pushes go through the world, so they also ripple water. Main thread, like
// every entity.
class PointDisturbance : public Entity
{
    RTTI_DECLARE_CLASS(PointDisturbance)

public:
    enum Mode : int
    {
        MODE_RADIAL = 0,
        MODE_DIRECTIONAL = 1,
        MODE_CIRCLE = 2,
    };

    PointDisturbance();

    void Load(LoadTable const& table) override;
    // A box of the maximum radius about the origin.
    void UpdateBoundingBox() override;
    // Only the editor picks it: the sphere of the maximum radius.
    void GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface filter, bool exact) const override;
    using Entity::GetIntersection;

    // The record's mode word, compared exactly; anything else is radial.
    static int ResolveEnum_Mode(char const* word);

    int GetMode() const { return m_mode; }
    int GetMinimumPeriod() const { return m_minPeriod; }
    int GetMaximumPeriod() const { return m_maxPeriod; }
    float GetMinimumRadius() const { return m_minRadius; }
    float GetMaximumRadius() const { return m_maxRadius; }
    float GetMinimumStrength() const { return m_minStrength; }
    float GetMaximumStrength() const { return m_maxStrength; }
    bool GetFallOff() const { return m_fallOff; }
    bool GetRandomizePosition() const { return m_randomizePosition; }
    float GetRandomizeRadius() const { return m_randomizeRadius; }
    // Radians.
    float GetStep() const { return m_step; }
    float GetAngle() const { return m_angle; }
    // Milliseconds until the next push.
    int GetTimer() const { return m_timer; }

protected:
    ~PointDisturbance() override;
    void UpdateSelf(int dt) override;

private:
    void Push();
    void DrawForEditor();

    int m_mode = MODE_CIRCLE;
    int m_minPeriod = 10000;
    int m_maxPeriod = 10000;
    float m_minRadius = 0.0f;
    float m_maxRadius = 0.0f;
    float m_minStrength = 0.0f;
    float m_maxStrength = 0.0f;
    bool m_fallOff = true;
    bool m_randomizePosition = true;
    float m_randomizeRadius = 0.0f;
    float m_step = 0.0f;
    float m_angle;
    int m_timer = 0;
};

} // namespace GAME
