#pragma once

#include "core/Containers.h"
#include "core/CriticalSection.h"
#include "core/Name.h"

#include <cstdio>
#include <map>
#include <string>

namespace GAME {

class BinaryReader;
class EffectResource;
class GraphicsAnim;
class GraphicsMesh;
class GraphicsShader2;
class GraphicsTexture;
class Object;
template <typename Char> class BasicTextParser;

// A record: the named fields an object reads its settings from. This is the
// text form, a sorted table from field name to value text converted on every
// typed read; an array value holds its elements separated by ";". The game
// database's record (LoadTableBinary) overrides every getter, so callers never
// know which form they hold. Filled once by one reader, then read by any
// number of threads: every getter holds the table's lock.
class LoadTable
{
public:
    LoadTable();
    virtual ~LoadTable();
    LoadTable(LoadTable const&) = delete;
    LoadTable& operator=(LoadTable const&) = delete;

    // Nothing in the text form.
    virtual void Deserialize(BinaryReader& reader);
    // Reads "name,value," lines; of a name given twice the first value stays.
    virtual void Deserialize(BasicTextParser<char>& parser);
    virtual void Serialize(FILE* file) const;

    // The value text, or the default when the field is missing or empty. The
    // pointer lives as long as the table.
    virtual char const* GetValue(std::string const& name, char const* defaultValue) const;
    virtual char const* GetValue(char const* name, char const* defaultValue) const;
    virtual int GetInt(std::string const& name, int defaultValue) const;
    virtual int GetInt(char const* name, int defaultValue) const;
    virtual float GetFloat(std::string const& name, float defaultValue) const;
    virtual float GetFloat(char const* name, float defaultValue) const;
    // Any non-zero number is true; words such as "true" give the default.
    virtual bool GetBool(std::string const& name, bool defaultValue) const;
    virtual bool GetBool(char const* name, bool defaultValue) const;
    // Every element that parses; a lone 0 gives an empty vector.
    virtual void GetArrayInt(std::string const& name, mem::vector<int>& values) const;
    virtual void GetArrayInt(char const* name, mem::vector<int>& values) const;
    // An index at or past the end selects the last element.
    virtual int GetArrayInt(std::string const& name, unsigned index, int defaultValue) const;
    virtual int GetArrayInt(char const* name, unsigned index, int defaultValue) const;
    virtual void GetArrayFloat(std::string const& name, mem::vector<float>& values) const;
    virtual void GetArrayFloat(char const* name, mem::vector<float>& values) const;
    virtual float GetArrayFloat(std::string const& name, unsigned index, float defaultValue) const;
    virtual float GetArrayFloat(char const* name, unsigned index, float defaultValue) const;
    virtual void GetArrayValue(std::string const& name, mem::vector<std::string>& values) const;
    virtual void GetArrayValue(char const* name, mem::vector<std::string>& values) const;
    virtual std::string GetArrayValue(std::string const& name, unsigned index, char const* defaultValue) const;
    virtual std::string GetArrayValue(char const* name, unsigned index, char const* defaultValue) const;
    // 1 plus the number of ';' in the value (so a trailing ';' counts one
    // more than the elements read); 0 when missing.
    virtual unsigned GetNumElementsForField(std::string const& name) const;
    virtual unsigned GetNumElementsForField(char const* name) const;

    Name CreateName(char const* name) const;

    // The resource named by element `index` of field `name`, loaded through
    // its manager; null when the element is empty or the manager is missing.
    // Each holds one reference, given back with the manager's UnloadResource.
    EffectResource const* LoadResourceEffect(char const* name, unsigned index) const;
    GraphicsMesh const* LoadMesh(char const* name, unsigned index) const;
    GraphicsShader2 const* LoadShader2(char const* name, unsigned index) const;
    GraphicsTexture const* LoadTexture(char const* name, unsigned index) const;
    GraphicsAnim const* LoadAnimation(char const* name, unsigned index) const;
    GraphicsAnim const* LoadAnimationFromFile(char const* fileName) const;

    // The object described by the record named in field `name`; null when the
    // field is empty or no object is made.
    Object* CreateObjectFromProperty(char const* name) const;
    // The object described by the record `fileName`, made by the object manager.
    Object* CreateObjectFromFile(char const* fileName) const;

protected:
    // Held by every getter and reader of this table and of derived records.
    mutable CriticalSection m_lock;

private:
    static void MakeTokens(std::string const& value, mem::vector<std::string>& tokens);
    // The stored value, or null; the caller holds the lock.
    std::string const* Find(char const* name) const;
    // Every element that `parse` accepts; a lone zero gives none.
    template <typename T>
    void ParseElements(char const* name, mem::vector<T>& values, bool (*parse)(char const*, T&)) const;
    // The element at the clamped index; false when there are no elements.
    bool FindElement(char const* name, unsigned index, std::string& element) const;

    std::map<std::string, std::string> m_entries;
};

} // namespace GAME
