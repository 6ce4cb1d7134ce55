// The reader as compiled for processors with AVX2 (simdjson's "haswell"
// kernel), chosen at run time only where the processor has it. Only the
// reader and simdjson are compiled for AVX2: every header they share with
// the rest of the program comes first, outside the AVX2 region, so no
// function another file may use is ever made of AVX2 instructions.
#include "library/documentreaderkernels.h"

#if TARNWICK_READER_HAS_HASWELL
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

#include <immintrin.h>

// GCC's target pragma doesn't define the instruction set's macros in C++,
// so simdjson is told which kernel its on-demand code is for.
#pragma GCC push_options
#pragma GCC target("avx2,bmi,pclmul,lzcnt")
#define SIMDJSON_BUILTIN_IMPLEMENTATION haswell
// Templates of the standard library declared above keep the ordinary
// instruction set, and may not inline AVX2 code: simdjson's functions are
// left to the compiler to inline instead of forced.
#define simdjson_inline inline
#include <simdjson.h>

#define TARNWICK_READER_KERNEL haswell
#include "library/documentreaderbody.h"
#undef TARNWICK_READER_KERNEL
#pragma GCC pop_options
#endif
