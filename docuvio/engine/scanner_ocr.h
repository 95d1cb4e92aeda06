#pragma once
// The scan engine's one OCR engine: created on first use by whichever thread asks first, kept for the
// life of the process, and replaceable by tests (a scripted fake, or the real engine from another
// model folder) through ScopedOcrFactory.
#include "docuvio/ocr/engine.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace docuvio::scanner {

using OcrEnginePtr = std::shared_ptr<ocr::Engine>;
using OcrFactory = std::function<OcrEnginePtr()>;

// The engine of the process. The first call creates it under a lock (callers arriving meanwhile
// wait); a failed creation throws and leaves no engine, so the next call tries again.
OcrEnginePtr get_ocr();

// Creates the real engine from the configuration file in `dir`; by default the folder of the
// executable, where the prepared models lie.
OcrFactory ppocr_factory(std::filesystem::path dir = {});

// While alive, get_ocr starts from no engine and creates it with `factory`; on destruction the
// factory and engine in place before come back. Scopes nest; not for use while scans run.
class ScopedOcrFactory {
public:
    explicit ScopedOcrFactory(OcrFactory factory);
    ~ScopedOcrFactory();
    ScopedOcrFactory(const ScopedOcrFactory&) = delete;
    ScopedOcrFactory& operator=(const ScopedOcrFactory&) = delete;

private:
    OcrFactory saved_factory_;
    OcrEnginePtr saved_engine_;
};

} // namespace docuvio::scanner
