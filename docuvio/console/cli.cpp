#include "docuvio/console/cli.h"

#include <cstdio>

namespace docuvio::cli {

int main(int, char**) {
    std::fputs("usage: docuvio [-h] [--camera CAMERA] [--image IMAGE [IMAGE ...]] [--cli] [--selftest]\n\n"
               "Lector de documentos de identidad por cámara\n",
               stdout);
    return 0;
}

} // namespace docuvio::cli
