/*
 * Copies what a writer has buffered, up to its current length, into a separate vector, so the
 * bytes stay valid after the writer is gone.
 */
#include "tests/support/WrittenBytes.h"

#include "core/BinaryWriter.h"
#include "resources/IOStreamWrite.h"

namespace GAME::Test {

std::vector<uint8_t> WrittenBytes(BinaryWriter const& writer)
{
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

std::vector<uint8_t> WrittenBytes(IOStreamWrite const& stream)
{
    return std::vector<uint8_t>(stream.GetFileBuffer(), stream.GetFileBuffer() + stream.GetFileLength());
}

} // namespace GAME::Test
