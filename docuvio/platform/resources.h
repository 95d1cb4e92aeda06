#pragma once
// What the process's threads take of the machine: how many threads OpenCV's pool runs, and the address
// space the C library's allocator reserves for threads. Sized once, before the first thread starts,
// so that reading a picture fits in a gigabyte of address space on a machine of any core count.
namespace docuvio::platform {

// The most threads OpenCV's pool runs (TBB's workers and the calling thread).
inline constexpr int MAX_POOL_THREADS = 8;

// Sizes the process's resources as above; later calls do nothing. The entry calls it first thing; the
// OCR engine calls it as well, for the programs that use the engine without the entry (tests,
// benchmarks).
void size_process_resources();

} // namespace docuvio::platform
