#include "effects/EffectEntity.h"

namespace GAME {

RTTI_DEFINE_CLASS(EffectEntity, Entity)

} // namespace GAME
