/*
 * Checks processor detection against made-up machines and then, loosely, against the real one. A
 * probe replaces the CPUID query and the processor count with functions that answer from s_fake.
 * The detector is a singleton that keeps its findings, so each case fills s_fake, destroys the
 * instance and lets the next Get() detect anew. Probe and instance are removed at the end, so
 * later code sees the real machine again.
 */
#include "core/CPUCoreDetector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace GAME {
namespace {

// The processor the fake CPUID describes.
struct FakeProcessor
{
    // Must have at least 12 characters, since FakeCpuId copies three groups of four.
    char const* vendor;
    unsigned highestExtendedLeaf;
    bool hyperThreading;
    int logicalPerPackage;
    int processorCount;
};

// Global because the probe consists of plain function pointers, which cannot carry a context.
FakeProcessor s_fake;
char const kBrand[] = "Example Brand Processor @ 3.00GHz";

void FakeCpuId(int leaf, int* out)
{
    std::memset(out, 0, 4 * sizeof(int));
    // Extended leaves start at 0x80000000 and are negative as int, so they are compared as
    // unsigned.
    unsigned const u = static_cast<unsigned>(leaf);
    if (u == 0) {
        // out holds EAX, EBX, ECX and EDX in that order, while CPUID spreads the vendor text over
        // EBX, EDX and ECX; hence the indexes 1, 3, 2.
        std::memcpy(&out[1], s_fake.vendor, 4);
        std::memcpy(&out[3], s_fake.vendor + 4, 4);
        std::memcpy(&out[2], s_fake.vendor + 8, 4);
    } else if (u == 1) {
        // Leaf 1 gives the logical count from bit 16 of EBX, and the hyper-threading flag in bit
        // 28 of EDX.
        out[1] = s_fake.logicalPerPackage << 16;
        out[3] = s_fake.hyperThreading ? (1 << 28) : 0;
    } else if (u == 0x80000000u) {
        out[0] = static_cast<int>(s_fake.highestExtendedLeaf);
    } else if (u >= 0x80000002u && u <= 0x80000004u) {
        char block[16] = {};
        // Each leaf carries 16 bytes of the text. With its terminator it has 34, so the third leaf
        // copies only 2 and the rest stays zero.
        size_t const offset = (u - 0x80000002u) * 16;
        if (offset < sizeof(kBrand))
            std::memcpy(block, kBrand + offset, std::min<size_t>(16, sizeof(kBrand) - offset));
        std::memcpy(out, block, 16);
    }
}

int FakeProcessorCount()
{
    return s_fake.processorCount;
}

struct Case
{
    FakeProcessor processor;
    char const* brand;
    int physical;
    int logical;
};

TEST(CPUCoreDetector, CountsAndTextsFromCpuId)
{
    // With hyper-threading, the physical count is the processor count divided by the logical ones
    // per package: 8 / 4 = 2. A highest extended leaf of 0x80000001 lies below the brand leaves,
    // so the brand is unknown. Counts stay between 1 and 16.
    Case const cases[] = {
        {{"AuthenticAMD", 0x80000008u, false, 0, 8}, kBrand, 8, 8},
        {{"GenuineIntel", 0x80000008u, true, 16, 8}, kBrand, 4, 8},   // 16 taken as 2
        {{"GenuineIntel", 0x80000008u, true, 4, 8}, kBrand, 2, 8},
        {{"GenuineIntel", 0x80000008u, false, 4, 8}, kBrand, 8, 8},    // no hyper-threading bit
        {{"GenuineIntel", 0x80000008u, true, 0, 8}, kBrand, 8, 8},     // no division by zero
        {{"GenuineIntel", 0x80000008u, true, 8, 16}, kBrand, 2, 2},    // 8 per package reads as 1
        {{"AuthenticAMD", 0x80000001u, false, 0, 2}, "Unknown CPU", 2, 2},
        {{"AuthenticAMD", 0x80000008u, false, 0, 24}, kBrand, 16, 16}, // capped, not reset to 1
        {{"AuthenticAMD", 0x80000008u, false, 0, 0}, kBrand, 1, 1},
    };
    CpuProbe const probe{&FakeCpuId, &FakeProcessorCount};
    CPUCoreDetector::SetProbe(&probe);
    for (Case const& c : cases) {
        s_fake = c.processor;
        Singleton<CPUCoreDetector>::Destroy();
        std::string vendor, brand;
        int physical = 0, logical = 0;
        Singleton<CPUCoreDetector>::Get()->GetCoreInfo(vendor, brand, physical, logical);
        // Names the machine in failure messages, since several rows share a vendor.
        SCOPED_TRACE(std::string(c.processor.vendor) + " x" + std::to_string(c.processor.processorCount));
        EXPECT_EQ(vendor, c.processor.vendor);
        EXPECT_EQ(brand, c.brand);
        EXPECT_EQ(physical, c.physical);
        EXPECT_EQ(logical, c.logical);
        EXPECT_EQ(Singleton<CPUCoreDetector>::Get()->GetNumLogicalCores(), c.logical);
    }
    // The probe is a local variable, so it must be detached before this function returns.
    CPUCoreDetector::SetProbe(nullptr);
    Singleton<CPUCoreDetector>::Destroy();
}

TEST(CPUCoreDetector, MachineDetectionIsSane)
{
    Singleton<CPUCoreDetector>::Destroy();
    std::string vendor, brand;
    int physical = 0, logical = 0;
    Singleton<CPUCoreDetector>::Get()->GetCoreInfo(vendor, brand, physical, logical);
    // Only bounds can be checked here, as the values depend on the machine; the vendor is three
    // registers of four characters.
    EXPECT_EQ(vendor.size(), 12u);
    EXPECT_FALSE(brand.empty());
    EXPECT_GE(physical, 1);
    EXPECT_GE(logical, physical);
    Singleton<CPUCoreDetector>::Destroy();
}

} // namespace
} // namespace GAME
