#pragma once

#include <cstddef>
#include <vector>

namespace GAME {

// A manager that wants the engine's per-frame update.
class SingletonInterface
{
public:
    virtual ~SingletonInterface() = default;
    // Receives the value given to SingletonManager::Update (the frame time in
    // milliseconds).
    virtual void Update(int frameTime) = 0;
};

// The engine's list of per-frame singletons, updated in registration order.
// Main thread only; it does not own its entries, and Register/UnRegister must
// not be called from inside Update.
class SingletonManager
{
public:
    void Register(SingletonInterface* singleton);
    // Removes the first entry equal to `singleton`; an absent one is ignored.
    void UnRegister(SingletonInterface* singleton);
    void Update(int frameTime);

    size_t GetNumRegistered() const { return m_singletons.size(); }

private:
    std::vector<SingletonInterface*> m_singletons;
};

} // namespace GAME
