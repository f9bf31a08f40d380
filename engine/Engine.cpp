#include "engine/Engine.h"

namespace GAME {

Engine* gEngine = nullptr;

uint32_t gLogNoCategory = 0;
uint32_t gLogEngine = 0;
uint32_t gLogGraphics = 0;
uint32_t gLogRelease = 0;

Engine::Engine() = default;

Engine::~Engine() = default;

void Engine::Log(LogPriority, char const*, ...) const {}

void Engine::LogSeparator(LogPriority, char) const {}

void Engine::AddStatisticText(char const*, ...) {}

} // namespace GAME
