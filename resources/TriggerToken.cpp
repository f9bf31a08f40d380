#include "resources/TriggerToken.h"

#include "resources/CheckedReader.h"
#include "resources/CheckedWriter.h"
#include "resources/IOStream.h"

namespace GAME {

void TriggerToken::StreamProperties(IOStream* stream)
{
    if (stream == nullptr)
        return;
    stream->BeginBlock();
    stream->StreamPropertyEx("name", m_name);
    // Tokens name no files; what older data lists is read past. The count
    // comes from the data, so reading stops at the first reference that is
    // not there rather than asking a hostile count's worth of times.
    int fileReferenceCount = 0;
    stream->StreamPropertyEx("fileReferenceCount", fileReferenceCount);
    for (int i = 0; i < fileReferenceCount; ++i) {
        std::string fileReference;
        if (!stream->StreamPropertyEx("fileReference", fileReference))
            break;
    }
    stream->EndBlock();
}

void TriggerToken::WriteProperties(CheckedWriter& writer) const
{
    writer.WriteString(m_name);
}

void TriggerToken::ReadProperties(CheckedReader& reader)
{
    reader.ReadString(m_name);
}

} // namespace GAME
