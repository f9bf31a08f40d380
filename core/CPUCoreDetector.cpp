/*
 * Derives the processor's vendor, brand and core counts from CPUID and the system's processor
 * count. Both queries call Detect first, which reads the hardware through s_probe once and then
 * relies on the cached members. s_probe is shared by all detectors, so a substitute given to
 * SetProbe affects only detectors that have not yet run their first query.
 */
#include "core/CPUCoreDetector.h"

#include <cpuid.h>
#include <cstring>
#include <thread>

namespace GAME {
namespace {

void MachineCpuId(int leaf, int* out)
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(static_cast<unsigned>(leaf), 0, eax, ebx, ecx, edx);
    out[0] = static_cast<int>(eax);
    out[1] = static_cast<int>(ebx);
    out[2] = static_cast<int>(ecx);
    out[3] = static_cast<int>(edx);
}

int MachineProcessorCount()
{
    // The processors online, as the system counts them.
    unsigned const count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

CpuProbe s_probe{&MachineCpuId, &MachineProcessorCount};

// Reads the registers as consecutive characters, four per register. The buffer holds at most 16
// registers plus a terminating zero, and the text ends at the first zero byte.
std::string RegistersText(int const* registers, int count)
{
    char text[16 * 4 + 1] = {};
    std::memcpy(text, registers, static_cast<size_t>(count) * 4);
    return std::string(text);
}

} // namespace

void CPUCoreDetector::SetProbe(CpuProbe const* probe)
{
    s_probe = probe ? *probe : CpuProbe{&MachineCpuId, &MachineProcessorCount};
}

void CPUCoreDetector::CpuId(int leaf, int* out) const
{
    s_probe.cpuId(leaf, out);
}

void CPUCoreDetector::Detect()
{
    if (!m_detected) {
        int regs[4] = {};
        CpuId(static_cast<int>(0x80000000u), regs);
        unsigned const highestExtended = static_cast<unsigned>(regs[0]);

        CpuId(0, regs);
        // CPUID leaf 0 spells the vendor in EBX, EDX, ECX order, hence the swapped indices.
        int const vendor[3] = {regs[1], regs[3], regs[2]};
        m_vendor = RegistersText(vendor, 3);

        // The brand text spans leaves 0x80000002 to 0x80000004, 16 bytes each, so the highest of
        // them must be supported.
        if (highestExtended < 0x80000004u) {
            m_brand = "Unknown CPU";
        } else {
            int brand[12] = {};
            for (int i = 0; i < 3; ++i)
                CpuId(static_cast<int>(0x80000002u) + i, brand + 4 * i);
            m_brand = RegistersText(brand, 12);
        }

        int const processors = s_probe.processorCount();
        m_physicalCores = processors;
        m_logicalPerPhysical = 1;
        CpuId(1, regs);
        bool const hyperThreading = (static_cast<unsigned>(regs[3]) >> 28) & 1u;
        if (m_vendor == "GenuineIntel" && hyperThreading) {
            int perPackage = (regs[1] >> 16) & 0xff;
            if (perPackage == 16)
                perPackage = 2;
            // A package that reports no logical processors keeps the plain
            // processor count rather than dividing by zero.
            if (perPackage > 0) {
                m_logicalPerPhysical = perPackage;
                // With 8 processors and 2 per package this gives 4 physical cores, which the
                // queries multiply back to 8 logical ones.
                m_physicalCores = processors / perPackage;
            }
        }
        m_detected = true;
    }
    // Runs on every call, but values already in range pass unchanged. The lower bound on cores
    // matters when the division above gives 0, as for 1 processor with 2 per package.
    if (m_logicalPerPhysical > 4 || m_logicalPerPhysical < 1)
        m_logicalPerPhysical = 1;
    // More than 16 processors is a real machine today, not a misreading:
    // capped at 16 rather than reported as a single core.
    if (m_physicalCores < 1)
        m_physicalCores = 1;
    else if (m_physicalCores > 16)
        m_physicalCores = 16;
}

void CPUCoreDetector::GetCoreInfo(std::string& vendor, std::string& brand, int& physicalCores, int& logicalCores)
{
    Detect();
    vendor = m_vendor;
    brand = m_brand;
    physicalCores = m_physicalCores;
    logicalCores = m_physicalCores * m_logicalPerPhysical;
}

int CPUCoreDetector::GetNumLogicalCores()
{
    Detect();
    return m_physicalCores * m_logicalPerPhysical;
}

} // namespace GAME
