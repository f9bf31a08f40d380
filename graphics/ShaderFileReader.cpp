/*
 * Parses a shader file held in memory into plain tables of parameters, values and styles for one
 * render generation. The entry point checks the header, walks the named sections and hands the
 * first matching one to a chunk loop, which sends each chunk to the reader for its kind. Those
 * readers append to the shared contents and return false at the first bad count or overrun.
 * Indices between the tables are checked only after the last chunk, since a chunk may refer to
 * entries that come later.
 */
#include "graphics/ShaderFileReader.h"

#include "core/BinaryReader.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

enum ChunkType : uint32_t
{
    CHUNK_PARAMETERS = 0,
    CHUNK_VALUES = 1,
    CHUNK_STYLES = 2,
};

// Words each number type carries in the file.
unsigned GetPayloadWords(uint32_t type)
{
    switch (type) {
    case SVT_INT:
    case SVT_BOOL:
    case SVT_FLOAT:
        return 1;
    case SVT_FLOAT2:
        return 2;
    case SVT_FLOAT3:
        return 3;
    case SVT_FLOAT4:
        return 4;
    // Other types, the matrices among them, carry no number words, so such a value keeps its
    // zeroed words. The largest result, 4, is also the size of the words array it fills.
    default:
        return 0;
    }
}

// Older type codes the format still accepts.
uint32_t MapParameterType(uint32_t type)
{
    // Code 12 becomes 9 (three floats) and 13 becomes 11 (four floats); other codes pass through
    // unchanged, unknown ones included.
    return type == 12 ? SVT_FLOAT3 : type == 13 ? SVT_FLOAT4 : type;
}

uint32_t MapValueType(uint32_t type)
{
    // Among values, code 7 is read like 15, as a texture file name. Parameters don't go through
    // this step and keep code 7.
    return type == SVT_DEVICE_TEXTURE ? SVT_TEXTURE : MapParameterType(type);
}

// A count of records of `recordBytes` each that the bytes left can hold.
bool ReadCount(BinaryReader& reader, uint64_t recordBytes, uint32_t& count)
{
    count = reader.ReadUInt32();
    // The product is taken in 64 bits: 0x40000000 records of 20 bytes would wrap to 0 in 32 bits
    // and pass. Callers resize their vectors only after this check, which ties the allocation to
    // the bytes really present.
    return !reader.HasOverrun() && uint64_t(count) * recordBytes <= reader.GetRemaining();
}

bool ReadEntryCount(BinaryReader& reader, uint32_t& count)
{
    count = reader.ReadUInt32();
    // Entries vary in length, so the count is held to a fixed limit instead of the bytes left:
    // 1000 passes, 1001 fails. A count that is too high for the data is caught while the entries
    // are read.
    return !reader.HasOverrun() && count <= ShaderFileReader::kMaxChunkEntries;
}

bool ReadParameters(BinaryReader& reader, ShaderFileContents& contents)
{
    uint32_t count = 0;
    if (!ReadEntryCount(reader, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        ShaderFileParameter parameter;
        if (!reader.ReadString(parameter.name))
            return false;
        parameter.type = MapParameterType(reader.ReadUInt32());
        parameter.elementCount = reader.ReadUInt32();
        // Two words are read and dropped to bring the reader to the default flag.
        reader.ReadUInt32();
        reader.ReadUInt32();
        bool const hasDefault = reader.ReadUInt32() != 0;
        uint32_t const defaultIndex = reader.ReadUInt32();
        if (reader.HasOverrun())
            return false;
        // Checked against the values once every chunk is read.
        if (hasDefault && defaultIndex > uint32_t(INT32_MAX))
            return false;
        // The index word is present in the file even without a default; it is then ignored and -1
        // stored.
        parameter.defaultIndex = hasDefault ? int32_t(defaultIndex) : -1;
        contents.parameters.push_back(std::move(parameter));
    }
    return true;
}

bool ReadShaderCode(BinaryReader& reader, ShaderFileValue& value)
{
    uint32_t bindingCount = 0;
    // A binding is five words, 20 bytes, so once the count passes, the loop below has all its
    // bytes.
    if (!ReadCount(reader, 5 * sizeof(uint32_t), bindingCount))
        return false;
    value.bindings.resize(bindingCount);
    for (ShaderConstantBinding& binding : value.bindings) {
        binding.registerIndex = reader.ReadInt32();
        binding.registerCount = reader.ReadUInt32();
        binding.elementCount = reader.ReadUInt32();
        binding.literal = reader.ReadUInt32() != 0;
        binding.index = reader.ReadUInt32();
    }
    uint32_t codeSize = 0;
    if (!ReadCount(reader, 1, codeSize))
        return false;
    // The code is not copied. The caller must keep the file's bytes alive for as long as this
    // pointer is used.
    value.code = reader.GetData() + reader.GetPosition();
    value.codeSize = codeSize;
    return reader.Skip(codeSize);
}

bool ReadValues(BinaryReader& reader, ShaderFileContents& contents)
{
    uint32_t count = 0;
    if (!ReadEntryCount(reader, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        ShaderFileValue value;
        value.type = MapValueType(reader.ReadUInt32());
        switch (value.type) {
        case SVT_STRING: {
            // The text is read only to move past it. The value is still appended, so that the
            // indices of later values stay right.
            std::string dropped;
            if (!reader.ReadString(dropped))
                return false;
            break;
        }
        case SVT_VERTEX_SHADER:
        case SVT_PIXEL_SHADER:
            if (!ReadShaderCode(reader, value))
                return false;
            break;
        case SVT_TEXTURE:
            if (!reader.ReadString(value.textureName))
                return false;
            break;
        default:
            for (unsigned word = 0; word < GetPayloadWords(value.type); ++word)
                value.words[word] = reader.ReadUInt32();
            // Any nonzero word becomes 1, so a boolean is held as exactly 0 or 1.
            if (value.type == SVT_BOOL)
                value.words[0] = value.words[0] != 0 ? 1 : 0;
            break;
        }
        if (reader.HasOverrun())
            return false;
        contents.values.push_back(std::move(value));
    }
    return true;
}

bool ReadStyles(BinaryReader& reader, ShaderFileContents& contents)
{
    uint32_t count = 0;
    if (!ReadEntryCount(reader, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        ShaderFileStyle style;
        if (!reader.ReadString(style.name))
            return false;
        style.sortOrder = reader.ReadUInt32();
        uint32_t passCount = 0;
        // Even an empty pass takes one word, its state count, so four bytes per pass is the least
        // the file must still hold.
        if (!ReadCount(reader, sizeof(uint32_t), passCount))
            return false;
        style.passes.resize(passCount);
        for (std::vector<ShaderRenderState>& pass : style.passes) {
            uint32_t stateCount = 0;
            // Each state is four words; 3 states need 48 bytes left in the section.
            if (!ReadCount(reader, 4 * sizeof(uint32_t), stateCount))
                return false;
            pass.resize(stateCount);
            for (ShaderRenderState& state : pass) {
                state.code = reader.ReadUInt32();
                state.index = reader.ReadUInt32();
                state.literal = reader.ReadUInt32() != 0;
                state.value = reader.ReadUInt32();
            }
        }
        if (reader.HasOverrun())
            return false;
        contents.styles.push_back(std::move(style));
    }
    return true;
}

bool ReadChunks(BinaryReader& reader, ShaderFileContents& contents)
{
    // Chunks may come in any order, and a repeated kind appends to the same table, so indices
    // count across all chunks of that kind. The size word is used only to step over unknown kinds;
    // a known chunk ends where its own counts end.
    while (reader.GetRemaining() > 0) {
        uint32_t const type = reader.ReadUInt32();
        uint32_t const size = reader.ReadUInt32();
        if (reader.HasOverrun())
            return false;
        bool read = true;
        switch (type) {
        case CHUNK_PARAMETERS:
            read = ReadParameters(reader, contents);
            break;
        case CHUNK_VALUES:
            read = ReadValues(reader, contents);
            break;
        case CHUNK_STYLES:
            read = ReadStyles(reader, contents);
            break;
        default:
            // A chunk of a later kind; one that claims more than the section
            // holds ends it.
            reader.SetPosition(reader.GetPosition() + std::min<size_t>(size, reader.GetRemaining()));
            break;
        }
        if (!read)
            return false;
    }
    return true;
}

// Every index names something, so that using the shader never looks outside
// its tables.
bool IndicesAreValid(ShaderFileContents const& contents)
{
    size_t const values = contents.values.size();
    size_t const parameters = contents.parameters.size();
    // Literal references count into the values, others into the parameters. With 2 values and 3
    // parameters, index 2 is refused as a literal but accepted as a parameter.
    auto refers = [&](bool literal, uint32_t index) { return index < (literal ? values : parameters); };
    for (ShaderFileParameter const& parameter : contents.parameters) {
        if (parameter.defaultIndex >= 0 && size_t(parameter.defaultIndex) >= values)
            return false;
    }
    for (ShaderFileValue const& value : contents.values) {
        for (ShaderConstantBinding const& binding : value.bindings) {
            if (!refers(binding.literal, binding.index))
                return false;
        }
    }
    for (ShaderFileStyle const& style : contents.styles) {
        for (std::vector<ShaderRenderState> const& pass : style.passes) {
            for (ShaderRenderState const& state : pass) {
                if (!refers(state.literal, state.value))
                    return false;
            }
        }
    }
    return true;
}

} // namespace

bool ShaderFileReader::Read(void const* bytes, size_t length, char const* generation, ShaderFileContents& contents)
{
    // Clears the results of an earlier read. After a failure the contents may hold the entries
    // read up to that point, so they are to be used only when the result is true.
    contents = ShaderFileContents();
    if (!bytes || !generation)
        return false;
    BinaryReader file(bytes, length);
    uint8_t header[4] = {};
    if (!file.ReadBytes(header, sizeof(header)) || std::memcmp(header, "SSH", 3) != 0 || header[3] != kVersion)
        return false;
    while (file.GetRemaining() > 0) {
        std::string name;
        if (!file.ReadString(name))
            return false;
        // The size is absent when the file ends with the name.
        uint32_t const size = file.GetRemaining() > 0 ? file.ReadUInt32() : 0;
        if (file.HasOverrun())
            return false;
        // A section that claims more than the file holds ends with the file: a size of 100 with 60
        // bytes left gives 60.
        size_t const sectionBytes = std::min<size_t>(size, file.GetRemaining());
        if (name == generation) {
            // A reader of its own makes the section's end the limit for every count and length
            // inside it. The first section with a matching name decides the result, even if it
            // fails.
            BinaryReader section(file.GetData() + file.GetPosition(), sectionBytes);
            return ReadChunks(section, contents) && IndicesAreValid(contents);
        }
        file.Skip(sectionBytes);
    }
    return false;
}

} // namespace GAME
