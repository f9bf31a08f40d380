#pragma once

#include <bitset>
#include <string>

namespace GAME {

// The operating system's side of threads: kernel ids and names, the
// processors a thread may run on and its nice value. Each acts on the calling
// thread unless it takes a kernel id; any thread may call.

// A set of processors (bit n is processor n), as large as the kernel's.
using ProcessorSet = std::bitset<1024>;

// The processors the calling thread may run on; empty when the kernel does
// not say.
ProcessorSet GetCurrentThreadProcessors();
// The processors the thread with that kernel id may run on; empty when the
// kernel does not say (no such thread).
ProcessorSet GetThreadProcessors(int kernelId);
// The `count` lowest processors of a set (the whole set when it has no
// more).
ProcessorSet LowestProcessors(ProcessorSet const& processors, size_t count);
// Binds the thread with that kernel id, as a tool outside the process would;
// false when the kernel refuses.
bool SetThreadProcessors(int kernelId, ProcessorSet const& processors);
// Binds the calling thread to the processors; false when the kernel refuses
// (an empty set, or only processors that are offline).
bool SetCurrentThreadProcessors(ProcessorSet const& processors);

// The kernel keeps 15 characters of a thread name: a longer one is cut, so
// the owner keeps the full name itself.
void SetCurrentThreadKernelName(char const* name);
std::string GetCurrentThreadKernelName();

// The kernel's id of the calling thread, as system tools show it.
int GetCurrentThreadKernelId();
// The calling process's id.
int GetCurrentProcessKernelId();
// Suspends the calling thread for at least this many milliseconds.
void SleepCurrentThread(unsigned milliseconds);

// Sets the nice value (-20 to 19) of the thread with that kernel id; false
// when refused (raising priority needs privileges).
bool SetThreadNiceValue(int kernelId, int nice);

} // namespace GAME
