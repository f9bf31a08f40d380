/*
 * Serialises language blocks in the given order, with counts taken from the vectors: one block
 * "en" with texts "a" and "bc" takes 4 + 6 + 4 + 5 + 6 = 25 bytes.
 */
#include "tests/support/PortableBlockWriter.h"

#include "core/BinaryWriter.h"
#include "tests/support/WrittenBytes.h"

namespace GAME::Test {

std::vector<uint8_t> BuildPortableBlocks(std::vector<PortableTextBlock> const& blocks)
{
    BinaryWriter writer(0);
    writer.WriteUInt32(static_cast<uint32_t>(blocks.size()));
    for (auto const& [language, texts] : blocks) {
        writer.WriteString(language);
        writer.WriteUInt32(static_cast<uint32_t>(texts.size()));
        for (std::string const& text : texts)
            writer.WriteString(text);
    }
    return WrittenBytes(writer);
}

} // namespace GAME::Test
