// The reader as compiled for any x86-64 (or other) processor: simdjson's
// portable kernel. It also picks, once, the fastest kernel the processor runs.
#include "library/document.h"
#include "library/documentreaderkernels.h"

#include "common/uuidtext.h"

#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cfloat>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <ranges>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <simdjson.h>

// Gives the rest of the program its entry points for decoding a whole document or a single record,
// and forwards each call to one build of the reader body. That body is included here as namespace
// portable; a second build, haswell, may exist beside it. The choice between them is made at the
// first call and then kept as a table of function pointers. Whole documents also pass through a
// step that strips a byte-order mark and corrects the record offsets for it.
#define TARNWICK_READER_KERNEL portable
#include "library/documentreaderbody.h"
#undef TARNWICK_READER_KERNEL

namespace tarnwick::library {

namespace {

using Decode = std::expected<LibraryDocument, DocumentError> (*)(std::string_view, std::size_t, DocumentSpans *);
using DecodeSample = std::expected<Sample, DocumentError> (*)(std::string_view, std::size_t);
using DecodeSource = std::expected<SourceAudio, DocumentError> (*)(std::string_view, std::size_t);

struct Kernel
{
    Decode decode;
    DecodeSample decodeSample;
    DecodeSource decodeSource;
    std::string_view name;
};

Kernel chooseKernel()
{
#if TARNWICK_READER_HAS_HASWELL
    // The lookup gives null when simdjson was built without this kernel, so both tests must pass
    // before a haswell pointer is handed out: AVX2 code would crash on a processor that lacks it.
    const auto *haswell = simdjson::get_available_implementations()["haswell"];
    if (haswell && haswell->supported_by_runtime_system())
        return {&haswell::decode, &haswell::decodeSample, &haswell::decodeSource, "haswell"};
#endif
    return {&portable::decode, &portable::decodeSample, &portable::decodeSource,
            simdjson::builtin_implementation()->name()};
}

const Kernel &kernel()
{
    // A local static is initialised once even when several threads decode for the first time
    // together.
    static const Kernel chosen = chooseKernel();
    return chosen;
}

} // namespace

namespace {

std::expected<LibraryDocument, DocumentError> decodeWithSpans(std::string_view json, std::size_t capacity,
                                                              DocumentSpans *spans)
{
    // A text editor may put a byte-order mark before the document; it is no
    // part of it.
    quint64 skipped = 0;
    if (json.starts_with("\xEF\xBB\xBF")) {
        json.remove_prefix(3);
        // The capacity is counted from the start of the text, which has moved: 1000 becomes 997. A
        // value below 3, such as the default 0, stays 0 instead of wrapping to a huge number.
        capacity = capacity >= 3 ? capacity - 3 : 0;
        skipped = 3;
    }
    auto document = kernel().decode(json, capacity, spans);
    // The reader counted from after the mark, but callers index the text they passed: a record
    // found at 12 is reported at 15.
    if (spans && skipped) {
        for (RecordSpan &span : spans->samples)
            span.offset += skipped;
        for (RecordSpan &span : spans->sources)
            span.offset += skipped;
    }
    return document;
}

} // namespace

std::expected<LibraryDocument, DocumentError> decodeLibraryDocument(std::string_view json, std::size_t capacity)
{
    return decodeWithSpans(json, capacity, nullptr);
}

std::expected<LibraryDocument, DocumentError> decodeLibraryDocument(std::string_view json, std::size_t capacity,
                                                                     DocumentSpans &spans)
{
    // Emptied first because the reader appends to these lists.
    spans = {};
    return decodeWithSpans(json, capacity, &spans);
}

std::expected<Sample, DocumentError> decodeSampleRecord(std::string_view json, std::size_t capacity)
{
    return kernel().decodeSample(json, capacity);
}

std::expected<SourceAudio, DocumentError> decodeSourceRecord(std::string_view json, std::size_t capacity)
{
    return kernel().decodeSource(json, capacity);
}

std::string_view documentReaderKernel()
{
    return kernel().name;
}

} // namespace tarnwick::library
