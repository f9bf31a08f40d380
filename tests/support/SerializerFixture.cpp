/*
 * Makes matching inputs for a serializer: a record parsed from text that holds the defaults of the
 * state struct, and a state that differs from it in each property. Writing the changed state
 * against that record therefore has five differences to store, in the compact or the verbose form.
 */
#include "tests/support/SerializerFixture.h"

#include "core/BasicTextParser.h"
#include "core/BinaryWriter.h"
#include "resources/LoadTable.h"
#include "resources/Serializer.h"
#include "tests/support/TextRecordWriter.h"

namespace GAME::Test {

void SampleState::Register(Serializer& serializer)
{
    serializer.Register("name", name);
    serializer.Register("level", level);
    serializer.Register("gold", gold);
    serializer.Register("speed", speed);
    serializer.Register("alive", alive);
}

void FillSampleRecord(LoadTable& record)
{
    // These values repeat the initialisers of SampleState and must change with them: one that
    // differs would make a default state count as changed.
    std::string const text = TextRecordWriter()
                                 .Field("name", "knight")
                                 .Field("level", "3")
                                 .Field("gold", "100")
                                 .Field("speed", "1.5")
                                 .Field("alive", "1")
                                 .Build();
    BasicTextParser<char> parser(text.data(), text.size());
    record.Deserialize(parser);
}

SampleState ChangedSampleState()
{
    SampleState state;
    state.name = "squire of the realm";
    state.level = -7;
    // Does not fit a signed 32-bit int.
    state.gold = 0xFFFFFFF0u;
    state.speed = -0.25f;
    state.alive = false;
    return state;
}

std::vector<uint8_t> WriteChangedSampleState(bool compact)
{
    LoadTable record;
    FillSampleRecord(record);
    SampleState state = ChangedSampleState();
    Serializer serializer;
    state.Register(serializer);
    BinaryWriter writer(0);
    serializer.Serialize(record, &writer, compact);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

} // namespace GAME::Test
