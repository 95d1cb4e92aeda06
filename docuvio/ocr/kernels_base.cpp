// The kernels built for the baseline instruction set, which every processor of the target runs.
#include "docuvio/ocr/kernels_impl.h"

namespace docuvio::ocr::kernels {
const Kernels* kernels_base() { return &kTable; }
} // namespace docuvio::ocr::kernels
