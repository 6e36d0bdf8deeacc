// Counts the program's allocations through the global operator new, and makes
// chosen non-throwing array allocations fail (the form the record buffers
// use), so that tests can see what an operation allocates and how it copes
// with running out of memory.
#pragma once

namespace probe
{

long Allocations();
// The next n non-throwing array allocations return null.
void FailNextArrayAllocations(int n);

} // namespace probe
