#pragma once

namespace GAME {

// The process-wide generator that stands for the C runtime's rand of the
// platform the engine was made for: values 0 to kRandMax, one sequence for
// the whole program, starting as if seeded with 1. glibc's rand goes to
// 2^31 - 1, so every formula written for 0..32767 draws from here instead.
// Any thread may call it.
constexpr int kRandMax = 32767;

int Rand();
void SeedRand(unsigned seed);

} // namespace GAME
