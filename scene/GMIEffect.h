#pragma once

namespace GAME {

class GraphicsMeshInstance;
class GraphicsShader2;

// What a host implements to learn that an effect it installed on a mesh
// instance has run its course.
class GMIEffectListener
{
public:
    virtual void OnEffectFinished(int id) = 0;

protected:
    ~GMIEffectListener() = default;
};

// A temporary visual effect carried by one mesh instance, which owns it once
// it is installed (GraphicsMeshInstance::InstallGMIEffect) and drives it from
// its own Update and drawing. Main thread, with its instance.
class GMIEffect
{
public:
    GMIEffect(GraphicsMeshInstance* instance, GMIEffectListener* listener, int id)
        : m_id(id), m_listener(listener), m_instance(instance)
    {}
    GMIEffect(GMIEffect const&) = default;
    GMIEffect& operator=(GMIEffect const&) = default;
    virtual ~GMIEffect() = default;

    virtual void Update(int elapsed) = 0;
    // Called at the end of every pass's parameter setting.
    virtual void SetShaderParameters(GraphicsShader2 const* shader) const;
    // The instance retires the effect: leave the instance as it was.
    virtual void CleanParent() = 0;
    virtual void BeginFinishing() = 0;

    int GetId() const { return m_id; }
    GMIEffectListener* GetListener() const { return m_listener; }
    GraphicsMeshInstance* GetInstance() const { return m_instance; }

protected:
    int m_id;
    GMIEffectListener* m_listener;
    GraphicsMeshInstance* m_instance;
};

} // namespace GAME
