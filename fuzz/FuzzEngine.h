#pragma once

#include "engine/Engine.h"

#include <cstdlib>

namespace GAME::Fuzz {

// The process's one engine for a fuzz target: made by `make` on first use,
// installed as gEngine, and deleted at exit, before the library's globals go
// (its threads must end first).
template <class EngineType, class Factory> EngineType& ProcessEngine(Factory make)
{
    static EngineType* const made = [&make] {
        EngineType* engine = make();
        gEngine = engine;
        std::atexit([] {
            delete gEngine;
            gEngine = nullptr;
        });
        return engine;
    }();
    return *made;
}

} // namespace GAME::Fuzz
