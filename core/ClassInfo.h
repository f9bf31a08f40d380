#pragma once

// Run-time class records: one per registered class, forming a forest that
// answers is-a questions and creates objects from a class name given as text
// (the "Class" value of a database record). The engine does not rely on the
// compiler's RTTI for this, so host classes join the same registry.
//
// Records are written only while the library and the host register their
// classes; afterwards any thread may query them without a lock.

namespace GAME {

class RTTI_ClassInfo
{
public:
    using Factory = void* (*)();

    // Constant-initialised, so every record is usable before any dynamic
    // static initialiser runs, whatever order the translation units load in.
    constexpr RTTI_ClassInfo(RTTI_ClassInfo* parent, Factory factory) noexcept : m_parent(parent), m_factory(factory) {}
    virtual ~RTTI_ClassInfo();

    RTTI_ClassInfo(RTTI_ClassInfo const&) = delete;
    RTTI_ClassInfo& operator=(RTTI_ClassInfo const&) = delete;

    // Names the record and appends it to its parent's children. The library
    // registers its own classes in a fixed order; a host registers its
    // classes the same way after load.
    void Register(char const* name);

    // True when `other` is a strict ancestor of this class.
    bool IsDerivedFrom(RTTI_ClassInfo const* other) const;
    // True when `other` is this class or one of its ancestors.
    bool IsA(RTTI_ClassInfo const* other) const;
    // Depth-first, exact and case-sensitive: this class first, then each child
    // subtree in registration order. Null when nothing in the subtree matches.
    void* CreateByName(char const* className) const;
    void AddChild(RTTI_ClassInfo* child);

    char const* GetName() const { return m_name; }
    RTTI_ClassInfo const* GetParent() const { return m_parent; }
    int GetNumChildren() const { return m_childCount; }
    RTTI_ClassInfo const* GetChild(int index) const;

private:
    char* m_name = nullptr;
    RTTI_ClassInfo* m_parent;
    int m_childCount = 0;
    RTTI_ClassInfo** m_children = nullptr;
    Factory m_factory;
};

// Registry cast: `object` as a `C` when its class is `C` or derives from it,
// otherwise null.
template <class C, class From>
C* RegistryCast(From* object)
{
    if (object == nullptr || !object->GetRTTIClassInfo().IsA(&C::GetStaticClassInfo()))
        return nullptr;
    return static_cast<C*>(object);
}

} // namespace GAME

// Declares the registry members of a class derived from a registered class:
// `classInfo`, `GetStaticClassInfo`, the `GetRTTIClassInfo` override and the
// factory `RTTI_new`. Leaves the class body in private access.
#define RTTI_DECLARE_CLASS(ClassName)                                                                                  \
public:                                                                                                                \
    static GAME::RTTI_ClassInfo& GetStaticClassInfo() { return classInfo; }                                            \
    GAME::RTTI_ClassInfo const& GetRTTIClassInfo() const override { return classInfo; }                                \
                                                                                                                       \
protected:                                                                                                             \
    static GAME::RTTI_ClassInfo classInfo;                                                                             \
    static void* RTTI_new() { return new ClassName; }                                                                  \
                                                                                                                       \
private:

// Defines the record of a registered class in one source file. The record
// still needs `Register` (the engine's own classes are registered in one list
// so that their order is fixed).
#define RTTI_DEFINE_CLASS(ClassName, ParentName)                                                                       \
    constinit GAME::RTTI_ClassInfo ClassName::classInfo{&ParentName::classInfo, &ClassName::RTTI_new};
