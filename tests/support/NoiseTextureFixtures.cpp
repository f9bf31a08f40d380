/*
 * Writes the two inputs a noise texture test needs: a database record with its settings and a
 * generator shader file whose styles the caller can name.
 */
#include "tests/support/NoiseTextureFixtures.h"

#include "tests/support/SshWriter.h"

namespace GAME::Test {

ArzRecord& AddNoiseTextureRecord(ArzWriter& writer, std::string const& name, NoiseTextureRecord const& record)
{
    ArzRecord& added = writer.AddRecord(name);
    added.String("Class", {"NoiseTexture"}).Int("size", {record.size}).Bool("normalMap", {record.normalMap});
    if (!record.levels.empty())
        added.Float("levels", record.levels);
    if (!record.rates.empty())
        added.Float("rates", record.rates);
    return added;
}

std::vector<uint8_t> MakeNoiseTextureGenSsh(std::vector<std::string> const& styles)
{
    // Order matters here: a parameter's register is the base plus its position. Eight textures
    // take 0 to 7, so "blendFactor" lands on 8 and "textureOffset", added last, on 11.
    std::vector<SshParameter> parameters;
    for (int i = 0; i < 8; ++i)
        parameters.push_back({"texture" + std::to_string(i), SSH_DEVICE_TEXTURE, 1, false, 0});
    for (char const* name : {"blendFactor", "level", "textureScale"})
        parameters.push_back({name, SSH_FLOAT4, 1, false, 0});
    parameters.push_back({"textureOffset", SSH_FLOAT, 1, false, 0});
    return MakeEffectSsh(parameters, styles, kNoiseRegisterBase);
}

} // namespace GAME::Test
