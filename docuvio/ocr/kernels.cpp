#include "docuvio/ocr/kernels.h"

#include <opencv2/core/utility.hpp>

namespace docuvio::ocr::kernels {

// Defined by kernels_*.cpp; the wider sets only where the compiler can build them.
const Kernels* kernels_base();
#ifdef DOCUVIO_KERNELS_X86
const Kernels* kernels_avx2();
#endif

std::vector<const Kernels*> available() {
    std::vector<const Kernels*> out;
#ifdef DOCUVIO_KERNELS_X86
    // OpenCV's checks also ask the operating system whether it saves the wider registers. AVX-512 is
    // left out: on the processors measured it gained nothing over AVX2 for these kernels.
    if (cv::checkHardwareSupport(CV_CPU_AVX2) && cv::checkHardwareSupport(CV_CPU_FMA3))
        out.push_back(kernels_avx2());
#endif
    out.push_back(kernels_base());
    return out;
}

const Kernels& best() {
    static const Kernels* const chosen = available().front();
    return *chosen;
}

const char* name(const Kernels& k) {
#ifdef DOCUVIO_KERNELS_X86
    if (&k == kernels_avx2())
        return "avx2";
#endif
    return &k == kernels_base() ? "base" : "?";
}

} // namespace docuvio::ocr::kernels
