/*
 * Turns font files into glyph metrics and a texture holding the glyph images. Initialize tells
 * plain font files, whose glyphs are rasterised when first asked for, from FNTX files, which bring
 * finished metrics, kerning and pixels. Callers get a Style from GetStyle and pass it to
 * GetMetric, FindGlyph or GetKerningAmount. For a plain font these const calls change shared
 * state: a new glyph is drawn in one common buffer, placed by the packer and uploaded, and the
 * texture may double in side. Styles and metrics belong to the font and end with Destroy.
 */
#include "graphics/GraphicsFont2.h"

#include "core/AsciiCase.h"
#include "core/BinaryReader.h"
#include "core/Log.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderTexture.h"
#include "platform/FontRasterizer.h"
#include "resources/BaseResourceManager.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace GAME {

namespace {

constexpr char kFontShader[] = "shaders/basictexture.ssh";
constexpr uint32_t kFntxVersion = 2;
// Magic, version, width, height, format, style count and two skipped fields, 4 bytes each. The
// sizes below must likewise match what InitializeFntx reads per record, since its bounds checks
// count in them.
constexpr size_t kFntxHeaderBytes = 32;
constexpr size_t kStyleRecordBytes = 28;
constexpr size_t kMetricBytes = 28;
constexpr size_t kKerningBytes = 8;
// GrowTexture doubles from here until kMaxTextureSide is reached.
constexpr unsigned kFirstTextureSide = 256;
// The device's usage code for the glyph texture that a plain font fills as
// its glyphs are first drawn.
constexpr int kGlyphTextureUsage = 3;
// The rasteriser draws each character this far into the glyph area, so that
// a negative left bearing stays inside it.
constexpr int kGlyphMargin = 2;

// Size in the upper half, flags in the lower: size 12 with flags 3 gives 0x000C0003. Keys stay
// distinct only while both fit 16 bits.
uint32_t StyleKey(unsigned size, FontStyleFlag flags)
{
    return uint32_t(size) << 16 | uint32_t(flags);
}

// Big-endian fields of the font file's tables, checked against the bytes.
bool ReadBigU16(uint8_t const* bytes, size_t length, uint64_t offset, uint32_t& value)
{
    // The offset is 64 bits wide, so sums of 32-bit offsets taken from the file cannot wrap past
    // this test.
    if (offset + 2 > length)
        return false;
    value = uint32_t(bytes[offset]) << 8 | bytes[offset + 1];
    return true;
}

bool ReadBigU32(uint8_t const* bytes, size_t length, uint64_t offset, uint32_t& value)
{
    if (offset + 4 > length)
        return false;
    value = uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 | uint32_t(bytes[offset + 2]) << 8 |
            bytes[offset + 3];
    return true;
}

// The first family name of the "name" table at `offset`, `tableLength`
// bytes; every record is checked against the table.
void ReadFamilyName(uint8_t const* bytes, size_t length, uint64_t offset, uint64_t tableLength, std::string& name)
{
    // A table that claims to run past the file is cut at the file's end, which leaves one limit to
    // check below.
    uint64_t const tableEnd = std::min<uint64_t>(offset + tableLength, length);
    uint32_t count = 0;
    uint32_t stringOffset = 0;
    if (!ReadBigU16(bytes, tableEnd, offset + 2, count) || !ReadBigU16(bytes, tableEnd, offset + 4, stringOffset))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        // Records of 12 bytes follow a 6-byte header, so record 2 starts 30 bytes into the table.
        uint64_t const record = offset + 6 + uint64_t(i) * 12;
        uint32_t nameId = 0;
        uint32_t nameLength = 0;
        uint32_t nameOffset = 0;
        if (!ReadBigU16(bytes, tableEnd, record + 6, nameId) || !ReadBigU16(bytes, tableEnd, record + 8, nameLength) ||
            !ReadBigU16(bytes, tableEnd, record + 10, nameOffset))
            return;
        // Name id 1 is the font family in the sfnt name table.
        if (nameId != 1)
            continue;
        uint64_t const start = offset + stringOffset + nameOffset;
        // One record pointing outside the table is passed over; a later one may still be usable.
        if (start + nameLength > tableEnd)
            continue;
        name.assign(reinterpret_cast<char const*>(bytes + start), nameLength);
        // A name in big-endian UTF-16 starts with a zero byte for Latin letters ("A" is 00 41), so
        // the search goes on for a single-byte one. If none follows, the last name found stays.
        if (nameLength > 0 && bytes[start] != 0)
            return;
    }
}

} // namespace

// Style owns a SystemFont, and deleting one needs its full type, which is known in this file.
GraphicsFont2::Style::Style() = default;
GraphicsFont2::Style::~Style() = default;

// ---------------------------------------------------------------------------
// Rectangle packer

void GraphicsFont2::RectanglePacker::AddFreeRect(FreeRect const& rect)
{
    // Slivers too small for any glyph only slow the search down.
    if ((rect.width <= 8 && rect.height <= 8) || uint64_t(rect.width) * rect.height <= 64)
        return;
    // What gets here covers more than 64 pixels: 9 by 8 is kept, while 9 by 7 and empty strips
    // were dropped above.
    m_free.push_back(rect);
}

// The first call opens one free square. Later calls add the new L-shaped area as three squares,
// which fill it exactly only when the side doubles: from 256 to 512 they lie at (256, 0), (0, 256)
// and (256, 256).
void GraphicsFont2::RectanglePacker::Resize(unsigned side)
{
    if (m_side == 0) {
        AddFreeRect({0, 0, side, side});
    } else if (side > m_side) {
        unsigned const p = m_side;
        unsigned const d = side - p;
        if (d > 8 && uint64_t(d) * d > 64) {
            AddFreeRect({p, 0, d, d});
            AddFreeRect({0, p, d, d});
            AddFreeRect({p, p, d, d});
        }
        // Texture coordinates are fractions of the side and the pixels do not move, so growth
        // shrinks them: pixel 64 is 0.25 of 256 but 0.125 of 512.
        float const factor = float(p) / float(side);
        // These are bare pointers to metrics the styles own, so a placed metric must outlive any
        // further Resize.
        for (FNTMetric* metric : m_placed) {
            metric->uLeft *= factor;
            metric->vTop *= factor;
            metric->uRight *= factor;
            metric->vBottom *= factor;
        }
    }
    m_side = side;
}

// Finds room for a glyph and remembers the metric for later rescaling. False means that no free
// rectangle is large enough, and then nothing has changed. An empty glyph succeeds at (0, 0)
// without using space or being remembered.
bool GraphicsFont2::RectanglePacker::Place(FNTMetric* metric, unsigned& x, unsigned& y)
{
    unsigned const w = metric->width;
    unsigned const h = metric->height;
    if (w == 0 || h == 0) {
        x = 0;
        y = 0;
        return true;
    }
    // One blank column and row go with each glyph, so that texture filtering does not pick up a
    // neighbour. A glyph of 10 by 12 needs 11 by 13.
    unsigned const needW = w + 1;
    unsigned const needH = h + 1;
    size_t chosen = m_free.size();
    // An exact fit leaves no remainder to split, so it is taken before any scoring.
    for (size_t i = 0; i < m_free.size(); ++i) {
        if (m_free[i].width == needW && m_free[i].height == needH) {
            chosen = i;
            break;
        }
    }
    if (chosen == m_free.size()) {
        uint64_t best = std::numeric_limits<uint64_t>::max();
        for (size_t i = 0; i < m_free.size(); ++i) {
            FreeRect const& rect = m_free[i];
            if (rect.width < needW || rect.height < needH)
                continue;
            // Favours the place whose far edge stays nearest the origin. For a 10 by 12 glyph, a
            // free rectangle at (0, 0) reaches 13 and scores 169 - 120 = 49, while one at (100, 0)
            // reaches 111 and scores 12201. The reach exceeds both w and h, so the subtraction
            // cannot go below zero.
            uint64_t const reach = std::max<uint64_t>(uint64_t(rect.x) + needW, uint64_t(rect.y) + needH);
            uint64_t const score = reach * reach - uint64_t(w) * h;
            if (score < best) {
                best = score;
                chosen = i;
            }
        }
        if (chosen == m_free.size())
            return false;
    }
    // Copied out first, because the next line overwrites its slot with the last entry to remove it
    // without shifting the rest.
    FreeRect const rect = m_free[chosen];
    m_free[chosen] = m_free.back();
    m_free.pop_back();
    unsigned const right = rect.width - needW;
    unsigned const below = rect.height - needH;
    // The wider remainder gets the full-length strip, which keeps one large piece whole. Taking 11
    // by 13 from 256 by 256 leaves 245 to the right and 243 below, so the pieces are 11 by 243
    // below and 245 by 256 on the right.
    if (right > below) {
        AddFreeRect({rect.x, rect.y + needH, needW, below});
        AddFreeRect({rect.x + needW, rect.y, right, rect.height});
    } else {
        AddFreeRect({rect.x + needW, rect.y, right, needH});
        AddFreeRect({rect.x, rect.y + needH, rect.width, below});
    }
    // Steps over the blank column and row, which lie to the left of and above the glyph.
    x = rect.x + 1;
    y = rect.y + 1;
    m_placed.push_back(metric);
    return true;
}

// Formats 2 to 5 are counted in blocks of 4 by 4 pixels, rounded up: 10 by 5 pixels take 3 * 2 = 6
// blocks, so 48 bytes at 8 per block or 96 at 16. An unknown format gives 0, which InitializeFntx
// refuses.
uint64_t GraphicsFont2::GetTextureByteCount(uint32_t format, uint64_t width, uint64_t height)
{
    uint64_t const blocks = std::max<uint64_t>((width + 3) / 4, 1) * std::max<uint64_t>((height + 3) / 4, 1);
    switch (format) {
    case 1:
        return width * height * 4;
    case 2:
    case 3:
        return blocks * 8;
    case 4:
    case 5:
        return blocks * 16;
    case 6:
        return width * height;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Recognising plain font files

int GraphicsFont2::RecognizePlainFont(void const* data, size_t length, std::string& familyName)
{
    // Returns 0 for anything but a plain font, 1 for tag 0x00010000, 2 for OTTO and 3 for a
    // collection. Once the kind is known, damage further on costs only the name, which then stays
    // empty.
    familyName.clear();
    auto const* bytes = static_cast<uint8_t const*>(data);
    uint32_t tag = 0;
    if (!bytes || !ReadBigU32(bytes, length, 0, tag))
        return 0;
    int kind = 0;
    uint64_t offsetTable = 0;
    // Reading the tag has shown that four bytes are there, so the comparisons below stay inside
    // the data.
    if (tag == 0x00010000) {
        kind = 1;
    } else if (std::memcmp(bytes, "OTTO", 4) == 0) {
        kind = 2;
    } else if (std::memcmp(bytes, "ttcf", 4) == 0) {
        uint32_t major = 0;
        uint32_t minor = 0;
        uint32_t count = 0;
        uint32_t first = 0;
        if (!ReadBigU16(bytes, length, 4, major) || !ReadBigU16(bytes, length, 6, minor) ||
            !ReadBigU32(bytes, length, 8, count) || major != 1 || minor != 0 || count == 0)
            return 0;
        kind = 3;
        if (!ReadBigU32(bytes, length, 12, first))
            return kind;
        // A collection lists its fonts' offsets from the start of the file; the name comes from
        // the first of them.
        offsetTable = first;
    } else {
        return 0;
    }
    uint32_t tables = 0;
    if (!ReadBigU16(bytes, length, offsetTable + 4, tables))
        return kind;
    for (uint32_t i = 0; i < tables; ++i) {
        // The table directory has a 12-byte header and records of 16 bytes, so the third record
        // starts 44 bytes in.
        uint64_t const record = offsetTable + 12 + uint64_t(i) * 16;
        if (record + 16 > length)
            return kind;
        if (!EqualsIgnoringCase(std::string_view(reinterpret_cast<char const*>(bytes + record), 4), "name"))
            continue;
        uint32_t offset = 0;
        uint32_t tableLength = 0;
        // The results can go untested, since the whole record was found to lie within the data.
        ReadBigU32(bytes, length, record + 8, offset);
        ReadBigU32(bytes, length, record + 12, tableLength);
        ReadFamilyName(bytes, length, offset, tableLength, familyName);
        return kind;
    }
    return kind;
}

// ---------------------------------------------------------------------------
// The resource

GraphicsFont2::GraphicsFont2(BaseResourceManager* manager, std::string const& fileName)
    : Resource(manager, fileName, RESOURCE_TYPE_FONT), m_graphicsEngine(CurrentGraphicsEngine())
{
    if (m_graphicsEngine && m_graphicsEngine->GetRenderDevice())
        m_texelOffset = m_graphicsEngine->GetRenderDevice()->GetTexelOffset();
}

GraphicsFont2::~GraphicsFont2()
{
    Destroy();
}

void GraphicsFont2::LogInvalidFormat() const
{
    Log(LOG_WARNING, "Font file %s has an invalid format!", GetFileName());
}

Resource::InitResult GraphicsFont2::Initialize(std::string const&, void const* bytes, int length)
{
    // Releases what an earlier call made, through the engine that made it, so this has to come
    // before m_graphicsEngine is set again.
    Destroy();
    m_graphicsEngine = CurrentGraphicsEngine();
    RenderDevice* device = m_graphicsEngine ? m_graphicsEngine->GetRenderDevice() : nullptr;
    // A missing or lost device gives a different result from a bad file, which ends as
    // INIT_NOT_INITIALIZED.
    if (!device || device->DeviceLost())
        return INIT_FAILED;
    auto const* data = static_cast<uint8_t const*>(bytes);
    // Null data or a length of zero or less becomes size 0, which the FNTX branch then refuses as
    // invalid.
    size_t const size = data && length > 0 ? size_t(length) : 0;
    std::string family;
    InitResult result = INIT_SUCCESS;
    if (RecognizePlainFont(data, size, family) != 0) {
        m_familyName = family;
        result = InitializePlain(data, size);
    } else {
        result = InitializeFntx(data, size);
    }
    // Nothing of a refused file stays to be measured with.
    if (result != INIT_SUCCESS)
        Destroy();
    return result;
}

Resource::InitResult GraphicsFont2::InitializePlain(uint8_t const* bytes, size_t length)
{
    m_face = SystemFontFace::Create(bytes, length);
    if (!m_face)
        return INIT_NOT_INITIALIZED;
    // GrowTexture needs the packer, whose side of 0 makes it create the first texture. No style or
    // glyph exists yet; GetStyle and GetMetric make them on demand.
    m_packer = std::make_unique<RectanglePacker>();
    if (!GrowTexture())
        return INIT_NOT_INITIALIZED;
    // Without a shader manager the font still loads, with a null shader.
    if (BaseResourceManager* shaders = m_graphicsEngine->GetShaderManager())
        m_shader = static_cast<GraphicsShader2 const*>(shaders->LoadResource(kFontShader));
    return INIT_SUCCESS;
}

// Reads the header, then each style followed by its metrics and kerning pairs, and last the
// pixels. An early return can leave styles half loaded; Initialize clears them on any result but
// success.
Resource::InitResult GraphicsFont2::InitializeFntx(uint8_t const* bytes, size_t length)
{
    BinaryReader reader(bytes, length);
    char magic[4] = {};
    if (length < kFntxHeaderBytes || !reader.ReadBytes(magic, 4) || std::memcmp(magic, "FNTX", 4) != 0 ||
        reader.ReadUInt32() != kFntxVersion) {
        LogInvalidFormat();
        return INIT_NOT_INITIALIZED;
    }
    uint32_t const width = reader.ReadUInt32();
    uint32_t const height = reader.ReadUInt32();
    uint32_t const format = reader.ReadUInt32();
    reader.Skip(4);
    uint32_t const styleCount = reader.ReadUInt32();
    reader.Skip(4);
    // Checks the count against the bytes left, so a false one is refused before any style is
    // built.
    if (!reader.HasRecords(styleCount, kStyleRecordBytes)) {
        LogInvalidFormat();
        return INIT_NOT_INITIALIZED;
    }
    for (uint32_t s = 0; s < styleCount; ++s) {
        // Tested again for each style, because the metrics and kerning of those before it have
        // used up bytes that the first test counted.
        if (!reader.HasRecords(1, kStyleRecordBytes)) {
            LogInvalidFormat();
            return INIT_NOT_INITIALIZED;
        }
        auto style = std::make_unique<Style>();
        style->size = reader.ReadUInt32();
        style->flags = FontStyleFlag(reader.ReadUInt32());
        style->ascent = reader.ReadInt32();
        style->lineHeight = reader.ReadInt32();
        uint32_t const glyphCount = reader.ReadUInt32();
        uint32_t const kerningCount = reader.ReadUInt32();
        style->defaultCharacter = reader.ReadUInt16();
        reader.Skip(2);
        if (!reader.HasRecords(glyphCount, kMetricBytes)) {
            LogInvalidFormat();
            return INIT_NOT_INITIALIZED;
        }
        style->metrics.reserve(glyphCount);
        for (uint32_t g = 0; g < glyphCount; ++g) {
            auto metric = std::make_unique<FNTMetric>();
            metric->character = reader.ReadUInt16();
            metric->leftOffset = reader.ReadInt16();
            metric->rightSpacing = reader.ReadInt16();
            metric->width = reader.ReadUInt16();
            metric->height = reader.ReadUInt16();
            metric->top = reader.ReadUInt16();
            metric->uLeft = reader.ReadFloat();
            metric->vTop = reader.ReadFloat();
            metric->uRight = reader.ReadFloat();
            metric->vBottom = reader.ReadFloat();
            // The map keeps a bare pointer that stays good when the owning pointer moves into
            // metrics. If a character comes twice, the later metric is the one found.
            style->characters[metric->character] = metric.get();
            style->metrics.push_back(std::move(metric));
        }
        if (!reader.HasRecords(kerningCount, kKerningBytes)) {
            LogInvalidFormat();
            return INIT_NOT_INITIALIZED;
        }
        for (uint32_t k = 0; k < kerningCount; ++k) {
            // The key has to hold the first character in its upper half and the second in its
            // lower, as GetKerningAmount builds it: "T" then "o" is 0x0054006F.
            uint32_t const key = reader.ReadUInt32();
            style->kerning[key] = reader.ReadInt32();
        }
        m_styleMap[StyleKey(style->size, style->flags)] = style.get();
        m_styles.push_back(std::move(style));
    }
    uint64_t const needed = GetTextureByteCount(format, width, height);
    // Limiting both sides to 31 bits also keeps the byte count from wrapping, as (2^31 - 1)^2 * 4
    // still fits 64 bits.
    if (needed == 0 || width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        needed > reader.GetRemaining()) {
        LogInvalidFormat();
        return INIT_NOT_INITIALIZED;
    }
    RenderDevice* device = m_graphicsEngine->GetRenderDevice();
    uint8_t const* pixels = bytes + reader.GetPosition();
    unsigned const available = unsigned(std::min<uint64_t>(reader.GetRemaining(), 0xFFFFFFFFu));
    switch (format) {
    case 1:
        m_texture = device->CreateTexture(int(width), int(height), RTF_A8R8G8B8, pixels, 0);
        break;
    case 6:
        m_texture = device->CreateTexture(int(width), int(height), RTF_A8, pixels, 0);
        break;
    default:
        // Formats 2 and 3 both become 0 here, 4 becomes 1 and 5 becomes 2.
        m_texture = device->CreateCompressedTexture(format <= 3 ? 0 : int(format) - 3, int(width), int(height), pixels,
                                                    available);
        break;
    }
    if (!m_texture)
        return INIT_NOT_INITIALIZED;
    if (BaseResourceManager* shaders = m_graphicsEngine->GetShaderManager())
        m_shader = static_cast<GraphicsShader2 const*>(shaders->LoadResource(kFontShader));
    return INIT_SUCCESS;
}

// Can be called repeatedly, since each pointer is cleared after its release. The styles, whose
// system fonts were made from m_face, go before the face.
void GraphicsFont2::Destroy()
{
    if (m_shader && m_graphicsEngine && m_graphicsEngine->GetShaderManager())
        m_graphicsEngine->GetShaderManager()->UnloadResource(m_shader);
    m_shader = nullptr;
    m_styleMap.clear();
    m_styles.clear();
    if (m_texture && m_graphicsEngine && m_graphicsEngine->GetRenderDevice())
        m_graphicsEngine->GetRenderDevice()->DestroyTexture(m_texture);
    m_texture = nullptr;
    m_packer.reset();
    m_face.reset();
    m_glyphPixels.clear();
    // Zero sizes make the next CreatePlainStyle allocate the drawing area anew and reset m_dirty,
    // which still describes the old one.
    m_glyphWidth = 0;
    m_glyphHeight = 0;
}

unsigned GraphicsFont2::GetSystemMemoryUsage() const
{
    return 256 + (m_texture ? m_texture->GetSystemMemoryUsage() : 0);
}

unsigned GraphicsFont2::GetVideoMemoryUsage() const
{
    return m_texture ? m_texture->GetVideoMemoryUsage() : 0;
}

RenderTexture const* GraphicsFont2::GetTexture() const
{
    return m_texture;
}

GraphicsShader2 const* GraphicsFont2::GetShader() const
{
    return m_shader;
}

// ---------------------------------------------------------------------------
// Styles and glyphs

GraphicsFont2::Style const* GraphicsFont2::GetStyle(unsigned size, FontStyleFlag flags) const
{
    EnsureAvailable();
    uint32_t const key = StyleKey(size, flags);
    auto const found = m_styleMap.find(key);
    if (found != m_styleMap.end())
        return found->second;
    // A plain font can be made at the size and flags asked for. A failure is not remembered, so
    // the next call tries again.
    if (m_face)
        return CreatePlainStyle(size, flags);
    if (m_styles.empty())
        return nullptr;
    Style* chosen = nullptr;
    for (auto const& style : m_styles) {
        if (style->flags == flags && style->size == size) {
            chosen = style.get();
            break;
        }
    }
    // With no exact match the nearest size is taken, whatever its flags. Asked for 14 with 12 and
    // 16 at hand, the distance is 2 for both and the one earlier in the file wins.
    if (!chosen) {
        uint64_t best = std::numeric_limits<uint64_t>::max();
        for (auto const& style : m_styles) {
            uint64_t const distance = style->size > size ? style->size - size : size - style->size;
            if (distance < best) {
                best = distance;
                chosen = style.get();
            }
        }
    }
    // Kept under the key asked for, so a style found here can have another size; GetLineHeight
    // scales for that.
    m_styleMap[key] = chosen;
    return chosen;
}

// Only looks in the map: unlike GetStyle it neither creates nor substitutes a style, and null
// means that this pair is not in the map.
GraphicsFont2::Style const* GraphicsFont2::FindCachedStyle(unsigned size, FontStyleFlag flags) const
{
    auto const found = m_styleMap.find(StyleKey(size, flags));
    return found != m_styleMap.end() ? found->second : nullptr;
}

GraphicsFont2::Style* GraphicsFont2::CreatePlainStyle(unsigned size, FontStyleFlag flags) const
{
    SystemFont::Style request;
    request.bold = (flags & FONT_STYLE_BOLD) != 0;
    request.italic = (flags & FONT_STYLE_ITALIC) != 0;
    request.underline = (flags & FONT_STYLE_UNDERLINE) != 0;
    request.strikeout = (flags & FONT_STYLE_STRIKEOUT) != 0;
    std::unique_ptr<SystemFont> font = SystemFont::Create(*m_face, size, request);
    if (!font)
        return nullptr;
    SystemFont::TextMetrics const& metrics = font->GetTextMetrics();
    // The 4 extra columns cover the left margin of kGlyphMargin and leave 2 more. The floor of 1
    // keeps a negative metric from turning into a huge unsigned size.
    unsigned const areaWidth = unsigned(std::max(metrics.maxCharWidth + 4, 1));
    unsigned const areaHeight = unsigned(std::max(metrics.height, 1));
    // A damaged font can claim glyphs of any size; one larger than the whole
    // texture could never be placed, and its drawing area alone would take
    // hundreds of megabytes.
    if (areaWidth > kMaxTextureSide || areaHeight > kMaxTextureSide) {
        Log(LOG_WARNING, "Font file %s at size %u claims glyphs of %u by %u pixels, more than a font texture holds",
            GetFileName(), size, areaWidth, areaHeight);
        return nullptr;
    }
    // All styles share one drawing area that grows to the largest width and height seen: 20 by 30
    // followed by 25 by 24 makes 25 by 30. The new buffer is all zero and its rows may have
    // another length, so the old dirty bounds no longer apply and are reset.
    if (areaWidth > m_glyphWidth || areaHeight > m_glyphHeight) {
        m_glyphWidth = std::max(m_glyphWidth, areaWidth);
        m_glyphHeight = std::max(m_glyphHeight, areaHeight);
        m_glyphPixels.assign(size_t(m_glyphWidth) * m_glyphHeight * 4, 0);
        std::fill(std::begin(m_dirty), std::end(m_dirty), 0);
    }
    auto style = std::make_unique<Style>();
    style->size = size;
    style->flags = flags;
    style->ascent = metrics.ascent;
    style->lineHeight = metrics.height;
    style->defaultCharacter = 0;
    style->systemFont = std::move(font);
    Style* result = style.get();
    m_styleMap[StyleKey(size, flags)] = result;
    m_styles.push_back(std::move(style));
    return result;
}

GraphicsFont2::FNTMetric const* GraphicsFont2::GetMetric(Style const* style, uint32_t character) const
{
    // Characters are keyed by 16 bits; a larger one would be cut down to some other character.
    if (!style || character > 0xFFFF)
        return nullptr;
    auto const found = style->characters.find(uint16_t(character));
    if (found != style->characters.end())
        return found->second;
    // An FNTX style has no rasteriser, so a character missing from its file stays missing.
    if (!style->systemFont)
        return nullptr;
    // The style is one of ours; callers only ever see it as const.
    return DrawGlyph(const_cast<Style&>(*style), uint16_t(character));
}

int GraphicsFont2::GetKerningAmount(Style const* style, uint32_t first, uint32_t second) const
{
    if (!style)
        return 0;
    uint32_t const key = first << 16 | (second & 0xFFFF);
    auto const found = style->kerning.find(key);
    if (found != style->kerning.end())
        return found->second;
    if (!style->systemFont || first > 0xFFFF || second > 0xFFFF)
        return 0;
    // The rasteriser lists no pairs: each pair is asked for when first met
    // and kept, amounts of 0 included. The style is one of ours.
    int const amount = style->systemFont->GetKerning(first, second);
    const_cast<Style*>(style)->kerning.emplace(key, amount);
    return amount;
}

// Scales the height of a substituted style to the size asked for and drops the fraction: 18 asked
// of a style of size 12 with line height 15 gives 1.5 * 15 = 22.5, so 22.
unsigned GraphicsFont2::GetLineHeight(unsigned size, FontStyleFlag flags) const
{
    Style const* style = GetStyle(size, flags);
    if (!style || style->size == 0)
        return 0;
    return unsigned(float(size) / float(style->size) * float(style->lineHeight));
}

// Replaces the texture with one of twice the side. The old one is given up only once the new one
// exists, so a failure leaves texture and packer as they were. The pointer from GetTexture changes
// here, so take it after the glyphs have been fetched.
bool GraphicsFont2::GrowTexture() const
{
    RenderDevice* device = m_graphicsEngine ? m_graphicsEngine->GetRenderDevice() : nullptr;
    if (!device || !m_packer)
        return false;
    unsigned const side = m_packer->GetSide();
    if (side >= kMaxTextureSide)
        return false;
    unsigned const grown = side == 0 ? kFirstTextureSide : side * 2;
    RenderTexture* texture = device->CreateTexture(int(grown), int(grown), RTF_A8R8G8B8, nullptr, kGlyphTextureUsage);
    if (!texture)
        return false;
    if (m_texture) {
        // Copied to the same corner, so placed glyphs keep their pixel positions and Resize has
        // only their fractions to correct.
        texture->CopyFrom(m_texture, 0, 0);
        device->DestroyTexture(m_texture);
    }
    m_texture = texture;
    m_packer->Resize(grown);
    return true;
}

// Draws the character into the shared buffer, finds the tight box round its lit pixels, gets a
// place for that box and uploads it. The metric is then kept, so a character is drawn once per
// style.
GraphicsFont2::FNTMetric* GraphicsFont2::DrawGlyph(Style& style, uint16_t character) const
{
    unsigned const areaWidth = m_glyphWidth;
    auto pixelAt = [&](int column, int row) { return &m_glyphPixels[(size_t(row) * areaWidth + size_t(column)) * 4]; };
    // Only what the previous glyph wrote needs clearing, and only what this
    // one wrote needs scanning.
    for (int row = m_dirty[1]; row < m_dirty[3]; ++row)
        std::fill_n(pixelAt(m_dirty[0], row), size_t(m_dirty[2] - m_dirty[0]) * 4, uint8_t(0));
    // The returned right and bottom lie one past the last pixel. They are stored in m_dirty for
    // the next call to clear.
    SystemFont::Bounds const drawn = style.systemFont->DrawCharacter(character, m_glyphPixels.data(), int(areaWidth),
                                                                     int(m_glyphHeight), kGlyphMargin, 0);
    m_dirty[0] = drawn.left;
    m_dirty[1] = drawn.top;
    m_dirty[2] = drawn.right;
    m_dirty[3] = drawn.bottom;
    // The box starts inside out, so that the first lit pixel sets all four edges; right still at
    // -1 afterwards means a blank glyph.
    int left = drawn.right;
    int right = -1;
    int top = drawn.bottom;
    int bottom = -1;
    for (int row = drawn.top; row < drawn.bottom; ++row) {
        for (int column = drawn.left; column < drawn.right; ++column) {
            uint8_t* pixel = pixelAt(column, row);
            if (pixel[0] == 0)
                continue;
            // The first colour byte serves as coverage and becomes the alpha.
            pixel[3] = pixel[0];
            left = std::min(left, column);
            right = std::max(right, column);
            top = std::min(top, row);
            bottom = std::max(bottom, row);
        }
    }
    SystemFont::ABCWidths const abc = style.systemFont->GetABCWidths(character);
    auto metric = std::make_unique<FNTMetric>();
    metric->character = character;
    // A blank such as a space has no box but still advances, by a + b + c split over the two
    // fields.
    if (right < 0) {
        metric->leftOffset = int16_t(abc.a);
        metric->rightSpacing = int16_t(abc.b + abc.c);
    } else {
        metric->width = uint16_t(right - left + 1);
        metric->height = uint16_t(bottom - top + 1);
        metric->top = uint16_t(top);
        metric->leftOffset = int16_t(left - kGlyphMargin);
        // The a + b + c terms cancel, which leaves extent - right + 1. Offset, width and spacing
        // then add up to the extent: lit columns 3 to 9 with an extent of 10 give 1 + 7 + 2.
        int spacing = abc.a + abc.b + abc.c - right + 1;
        int const extent = style.systemFont->GetTextExtent(character);
        spacing += extent - (abc.a + abc.b + abc.c);
        metric->rightSpacing = int16_t(spacing);
    }
    unsigned x = 0;
    unsigned y = 0;
    bool placed = m_packer->Place(metric.get(), x, y);
    // The failed Place did not remember this metric, so Resize does not touch it; its coordinates
    // are worked out below.
    if (!placed && GrowTexture())
        placed = m_packer->Place(metric.get(), x, y);
    if (!placed) {
        // Full at the largest side: an empty glyph that still advances as
        // far, rather than pixels drawn over whatever lies at (0, 0).
        metric->rightSpacing = int16_t(std::min(metric->rightSpacing + metric->width, 0x7FFF));
        metric->width = 0;
        metric->height = 0;
        x = 0;
        y = 0;
    }
    // Read after any growth, so that the fractions match the texture now in use.
    float const side = float(m_packer->GetSide());
    metric->uLeft = float(x) / side;
    metric->vTop = float(y) / side;
    metric->uRight = metric->uLeft + float(metric->width) / side;
    metric->vBottom = metric->vTop + float(metric->height) / side;
    FNTMetric* result = metric.get();
    // Kept even when no place was found, which saves trying again at each use.
    style.characters[character] = result;
    style.metrics.push_back(std::move(metric));
    if (result->width != 0 && result->height != 0 && m_texture) {
        // Points at the box's first pixel. The last argument of Update is the row length of the
        // whole drawing area, not of the box: 100 bytes for a width of 25.
        uint8_t const* first = &m_glyphPixels[(size_t(top) * areaWidth + size_t(left)) * 4];
        m_texture->Update(first, int(x), int(y), result->width, result->height, int(areaWidth * 4));
    }
    return result;
}

// Falls back to the style's default character, which is 0 for plain fonts. The style must not be
// null, because the fallback reads it; the result can still be null if the default is missing too.
GraphicsFont2::FNTMetric const* GraphicsFont2::FindGlyph(Style const* style, uint32_t character) const
{
    if (FNTMetric const* metric = GetMetric(style, character))
        return metric;
    return GetMetric(style, style->defaultCharacter);
}

} // namespace GAME
