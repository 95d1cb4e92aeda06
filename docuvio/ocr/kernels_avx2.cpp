// The kernels built for AVX2 with FMA (compiled with -mavx2 -mfma; see kernels_impl.h).
#ifdef DOCUVIO_KERNELS_X86
#define DOCUVIO_KERNELS_AVX2
#include "docuvio/ocr/kernels_impl.h"

namespace docuvio::ocr::kernels {
const Kernels* kernels_avx2() { return &kTable; }
} // namespace docuvio::ocr::kernels
#endif
