#pragma once

#include "core/Singleton.h"

#include <string>

namespace GAME {

// Where the detector reads the processor from: CPUID and the system's
// processor count. Tests substitute their own to describe other processors.
struct CpuProbe
{
    // Executes CPUID with `leaf` (sub-leaf 0) into EAX, EBX, ECX, EDX.
    void (*cpuId)(int leaf, int* out) = nullptr;
    int (*processorCount)() = nullptr;
};

// The processor's vendor and brand texts and its physical and logical core
// counts, detected once on the first query. The engine's start-up makes the
// first query on the main thread; later queries only read.
class CPUCoreDetector
{
public:
    void GetCoreInfo(std::string& vendor, std::string& brand, int& physicalCores, int& logicalCores);
    int GetNumLogicalCores();

    // Null restores the machine's own CPUID and processor count.
    static void SetProbe(CpuProbe const* probe);

private:
    friend class Singleton<CPUCoreDetector>;
    CPUCoreDetector() = default;

    void CpuId(int leaf, int* out) const;
    void Detect();

    bool m_detected = false;
    int m_physicalCores = 1;
    int m_logicalPerPhysical = 1;
    std::string m_vendor;
    std::string m_brand;
};

} // namespace GAME
