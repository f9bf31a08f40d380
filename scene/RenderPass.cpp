#include "scene/RenderPass.h"

namespace GAME {

// Out of line, so that the class's virtual table lives in the library the host
// links against.
RenderPass::~RenderPass() = default;

} // namespace GAME
