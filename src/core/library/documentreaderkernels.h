#pragma once

// The kernels "library.json" is read with, one compiled for each; the
// fastest one the processor runs is chosen once, at the first read.

#include "library/document.h"

#include <cstddef>
#include <expected>
#include <string_view>

#if defined(__x86_64__) && defined(__GNUC__)
#define TARNWICK_READER_HAS_HASWELL 1
#else
#define TARNWICK_READER_HAS_HASWELL 0
#endif

namespace tarnwick::library {

namespace portable {
std::expected<LibraryDocument, DocumentError> decode(std::string_view json, std::size_t capacity,
                                                     DocumentSpans *spans);
std::expected<Sample, DocumentError> decodeSample(std::string_view json, std::size_t capacity);
std::expected<SourceAudio, DocumentError> decodeSource(std::string_view json, std::size_t capacity);
}
#if TARNWICK_READER_HAS_HASWELL
namespace haswell {
std::expected<LibraryDocument, DocumentError> decode(std::string_view json, std::size_t capacity,
                                                     DocumentSpans *spans);
std::expected<Sample, DocumentError> decodeSample(std::string_view json, std::size_t capacity);
std::expected<SourceAudio, DocumentError> decodeSource(std::string_view json, std::size_t capacity);
}
#endif

// One sample or recording as a document's list holds it; `capacity` as for
// decodeLibraryDocument().
std::expected<Sample, DocumentError> decodeSampleRecord(std::string_view json, std::size_t capacity);
std::expected<SourceAudio, DocumentError> decodeSourceRecord(std::string_view json, std::size_t capacity);

} // namespace tarnwick::library
