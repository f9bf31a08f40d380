#pragma once

#include "resources/DatabaseArchive.h"
#include "tests/support/ArzWriter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace GAME::Test {

class RecordingEngine;

// A database of grid piece set records lent to the engine while the object
// lives; each record gets its "Class" field, then what `fill` adds.
class GridRecords
{
public:
    GridRecords() = default;
    ~GridRecords();
    GridRecords(GridRecords const&) = delete;
    GridRecords& operator=(GridRecords const&) = delete;

    GridRecords& Add(std::string const& name, std::function<void(ArzRecord&)> const& fill,
                     std::string const& className = "GridSystem");
    // Builds the database and lends it to the engine until this goes.
    void Install(RecordingEngine& engine);

private:
    struct Record
    {
        std::string name;
        std::function<void(ArzRecord&)> fill;
        std::string className;
    };
    std::vector<Record> m_records;
    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_database;
    RecordingEngine* m_engine = nullptr;
};

// A grid piece mesh: a floor square from (0, 0, 0) to (1, 0, 1) in its own
// space with the same square as its collision mesh (surface 5). With
// `portal`, it also carries one portal, a triangle standing in the x-y
// plane, and, with `chokePoint`, the attach point "ChokePoint" at (0, 0, 2).
std::vector<uint8_t> MakeGridPieceMesh(bool portal = false, bool chokePoint = false);

// Grid region data as the grid writes it (version 3: chunk 1, chunk 2 when
// links are given): the piece set name, the size, the marks in file order,
// every cell's feature bytes (0, 0) and variation 0. The fuzz corpus and
// the tests start from it.
std::vector<uint8_t> MakeGridData(std::string const& system, uint32_t x, uint32_t y, uint32_t z,
                                  std::vector<int8_t> const& marks, uint32_t version = 3);

// Random grid data: version, the piece set name and the size.
std::vector<uint8_t> MakeRandomGridData(std::string const& system, uint32_t x, uint32_t y, uint32_t z,
                                        uint32_t version = 1);

} // namespace GAME::Test
