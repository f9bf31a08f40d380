#pragma once

#include "core/ClassInfo.h"

#include <cstdint>
#include <string>

namespace GAME {

class LoadTable;
class ObjectManager;

// Root of every class that is created from a database record, looked up by
// object id or created by class name. Objects carry no lock; the ObjectManager
// creates, registers and deletes them.
class Object
{
public:
    Object() = default;
    Object(Object const&) = default;
    Object& operator=(Object const&) = default;

    static RTTI_ClassInfo& GetStaticClassInfo() { return classInfo; }
    virtual RTTI_ClassInfo const& GetRTTIClassInfo() const { return classInfo; }
    // Reads the object's settings from its database record.
    virtual void Load(LoadTable const& table);
    // The object's own size plus the heap it owns.
    virtual unsigned CalculateMemoryUsage() const;
    virtual unsigned CalculateAllocatedMemory() const;

    uint32_t GetObjectId() const { return m_objectId; }
    void SetObjectId(uint32_t id) { m_objectId = id; }
    char const* GetObjectName() const { return m_objectName.c_str(); }
    // Assigns the name and sets the digest from it (the digest equals
    // `Name::Create` of the same text).
    void SetObjectName(std::string const& name);
    uint32_t GetObjectNameHash() const { return m_objectNameHash; }

protected:
    virtual ~Object();

    static RTTI_ClassInfo classInfo;
    static void* RTTI_new() { return new Object; }

private:
    friend class ObjectManager;

    std::string m_objectName;
    uint32_t m_objectNameHash = 0;
    uint32_t m_objectId = 0;
};

} // namespace GAME
