/*
 * Decides each datagram's fate in a fixed order: forced drops, then chance of drop, hold and
 * duplicate.
 */
#include "tests/support/LossDraw.h"

namespace GAME::Test {

LossDraw::Fate LossDraw::Next(bool canHold)
{
    if (m_drawn < m_profile.dropFirst) {
        ++m_drawn;
        return FATE_DROP;
    }
    std::uniform_int_distribution<int> percent(0, 99);
    // With 10 percent, draws 0 to 9 hit and 10 to 99 miss.
    if (percent(m_random) < m_profile.dropPercent)
        return FATE_DROP;
    // No number is drawn when holding is ruled out, so canHold also shifts the draws that follow.
    if (canHold && percent(m_random) < m_profile.reorderPercent)
        return FATE_HOLD;
    return percent(m_random) < m_profile.duplicatePercent ? FATE_SEND_TWICE : FATE_SEND;
}

} // namespace GAME::Test
