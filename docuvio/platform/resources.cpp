#include "docuvio/platform/resources.h"

#include <opencv2/core/utility.hpp>

#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace docuvio::platform {

void size_process_resources() {
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef __GLIBC__
        // glibc gives every thread that allocates an arena of its own, up to eight per core, and each
        // reserves 64 MB of address space: on 32 cores 1.4 GB went to arenas, and a photo could not be
        // read under a 1 GB address-space limit. Two arenas (the first thread's and one that the others
        // share) read as fast: the engine's threads keep their scratch memory from one task to the next.
        mallopt(M_ARENA_MAX, 2);
        // A read allocates the tensors of both nets afresh whenever an input size changes, which happens
        // with nearly every batch of lines and every frame; glibc would hand those blocks back to the
        // system when they are freed and fault every page of them in again on the next read (about
        // 24,000 pages per read of a card, with several threads waiting on the page-table lock). Kept,
        // they serve the next read.
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
        // OpenCV's pool (TBB) has a thread per core, each with a 4 MB stack, started the first time any
        // OpenCV call runs in parallel (a colour conversion of the decoded picture comes first). Our
        // layers split their work into a few tasks per thread; a read scales well up to four threads
        // (3.3-3.5 times one thread's speed, with the same processor time), its layers are too small to
        // keep dozens busy, and idle workers of a large pool spin and fault pages in for nothing. So the
        // pool is held to a size that a desk PC has anyway, before its first task.
        if (cv::getNumThreads() > MAX_POOL_THREADS)
            cv::setNumThreads(MAX_POOL_THREADS);
    });
}

} // namespace docuvio::platform
