#pragma once

#include "platform/ThreadControl.h"

#include <string>
#include <vector>

namespace GAME::Test {

// The names of this process's threads as the kernel keeps them (at most 15
// bytes each), from /proc/self/task. For counting the library's threads use
// GetUnjoinedThreadCount (core/Thread.h): the process also has threads of
// the runtime's (a sanitizer's, say).
std::vector<std::string> ProcessThreadNames();
bool HasThreadNamed(std::string const& name);
// How many of them carry that name. A thread just joined may still be listed
// for a moment, so a count can only be relied on as a lower bound.
int CountThreadsNamed(std::string const& name);
// The processors the first thread of that name may run on, as the kernel
// has them; empty when no thread has the name.
ProcessorSet ProcessorsOfThreadNamed(std::string const& name);

// Binds the calling thread to one processor as Engine::Initialize binds the
// main thread (BindCurrentThreadToFirstProcessor): processor 0, or the lowest
// one the thread may use when 0 is not among them. False when refused. Call
// it on a thread of the test's own, which ends with the binding.
bool BindToOneProcessorAsTheEngineDoes();

// The processors of a set as a list ("2,3,5"; "none" when empty), for a
// test's message.
std::string DescribeProcessors(ProcessorSet const& processors);

} // namespace GAME::Test
