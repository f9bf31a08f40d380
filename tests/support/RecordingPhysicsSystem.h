#pragma once

#include "physics/PhysicsSystem2.h"

#include <vector>

namespace GAME::Test {

// A physics system that builds nothing and keeps every body description it
// is handed, for tests of what an owner's PhysicsSetup asks for. Main
// thread only.
class RecordingPhysicsSystem final : public PhysicsSystem2
{
public:
    PhysicsRigidBody2* CreateCompoundRigidBody(Name name, CompoundBodyDescription const& description) override;
    PhysicsRigidBody2* CreateRigidBody(Name name, MeshBodyDescription const& description) override;
    PhysicsConstraint2* CreateJoint(Name, JointConstraintDescription const&) override { return nullptr; }
    PhysicsConstraint2* CreateAnchor(Name, AnchorDescription const&) override { return nullptr; }
    void DestroyConstraint(Name) override {}
    PhysicsRigidBody2* FindRigidBody(Name) const override { return nullptr; }
    PhysicsRigidBody2* GetRigidBody(int) const override { return nullptr; }
    PhysicsConstraint2* FindConstraint(Name) const override { return nullptr; }
    PhysicsConstraint2* GetConstraint(int) const override { return nullptr; }
    int GetNumRigidBodies() const override { return 0; }
    int GetNumConstraints() const override { return 0; }
    void Clear() override {}

    struct MeshBody
    {
        Name name;
        MeshBodyDescription description;
    };
    struct CompoundBody
    {
        Name name;
        CompoundBodyDescription description;
    };
    std::vector<MeshBody> meshBodies;
    std::vector<CompoundBody> compoundBodies;
};

} // namespace GAME::Test
