#include "gif/stream/LZWEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "gif/stream/ProbeCycles.h"
#include "gif/stream/ReferenceLZWEncoder.h"

namespace leafloom {

// A string is carried through the loop as its place: (4095 - code) * 4, the byte offset of its
// column in a row of the string table and an eighth of the byte offset of its row of chunks.
// A walk then goes from string to string by loads alone, with no arithmetic between them. Code
// 4095 is never given out, so place 0 is no string: an empty entry leads there, and nothing
// leads on from it.
constexpr std::uint32_t PlaceOf(std::uint32_t code) { return (4095u - code) * 4u; }
constexpr std::uint32_t CodeOf(std::uint32_t place) { return 4095u - place / 4u; }

// Everything a frame works in, kept by each thread from frame to frame so that a frame neither
// allocates nor clears more than it has used.
struct TLZWEncoder::Tables {
  // The string table: Strings[v << 12 | place / 4] is the place of the string that extends
  // the string at place by index v, 0 when there is none. Grouped by index, the strings of a
  // page's few colours share a few small regions of the table, and only those are ever brought
  // into memory. Empty between frames: each frame empties exactly the entries it wrote.
  std::uint32_t Strings[256 * 4096];
  // Strings of one index repeated: Runs[v][k] is the place of v repeated k + 1 times, valid for
  // k from 1 to RunLength[v] (v alone is code v).
  std::uint16_t Runs[256][4096];
  // Four pixels of the frame's two main colours at once: Chunks[place / 4][k] is the place
  // reached from the string at place by the four pixels of key k (see ChunkKeys), 0 while not
  // known. Strings are only ever added until the table restarts, so a known walk stays right; a
  // code's row is emptied when the code is given out, and the rows of the indices when the
  // table restarts.
  std::uint16_t Chunks[4096][16];
  std::uint32_t Written[4096];  // Written[c]: the entry of Strings that holds code c
  std::uint16_t RunLength[256];
  ProbeCycleCount Cycles;
};

namespace {

struct FreeTables {
  void operator()(void* tables) const { std::free(tables); }
};

static_assert(std::endian::native == std::endian::little, "the lowest differing byte comes first");

// The first byte in [from, to) that is not v, or to; eight bytes at a time.
const std::uint8_t* RunEnd(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t v) {
  const std::uint64_t pattern = 0x0101010101010101ull * v;
  while (to - from >= 8) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    const std::uint64_t differ = word ^ pattern;
    if (differ != 0) return from + (std::countr_zero(differ) >> 3);
    from += 8;
  }
  while (from < to && *from == v) ++from;
  return from;
}

// The largest index of the span: a loop without an exit, which the compiler vectorises, so that
// a frame within its table costs little to check.
std::uint32_t LargestIndex(const std::uint8_t* from, const std::uint8_t* to) {
  std::uint8_t largest = 0;
  for (; from < to; ++from) largest = std::max(largest, *from);
  return largest;
}

// Turns four pixels of two colours a and b into a key of four bits, one per pixel (1 for b),
// and tells when the four are not all of the two.
class ChunkKeys {
 public:
  ChunkKeys(std::uint8_t a, std::uint8_t b)
      : a_(0x01010101u * a),
        differ_(static_cast<std::uint32_t>(a ^ b)),
        shift_(differ_ == 0 ? 0 : std::countr_zero(differ_)) {}
  /// The key of the four pixels at p, or -1 when one of them is neither colour.
  std::int32_t operator()(const std::uint8_t* p) const {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    const std::uint32_t fromA = word ^ a_;  // each byte 0 for a, a ^ b for b
    const std::uint32_t isB = (fromA >> shift_) & 0x01010101u;
    if (isB * differ_ != fromA) return -1;
    // Gathers the four flag bits into bits 24..27; no two partial products share a bit.
    return static_cast<std::int32_t>((isB * 0x08040201u) >> 24);
  }

 private:
  std::uint32_t a_;
  std::uint32_t differ_;
  std::int32_t shift_;
};

}  // namespace

TLZWEncoder::Tables& TLZWEncoder::TablesOfThisThread() {
  // calloc: fresh zero pages from the system, so that only the entries frames touch ever take
  // memory (a zeroing constructor would touch all of it).
  thread_local const std::unique_ptr<Tables, FreeTables> tables(
      static_cast<Tables*>(std::calloc(1, sizeof(Tables))));
  if (!tables) throw std::bad_alloc();
  return *tables;
}

TLZWEncoder::TLZWEncoder() = default;
TLZWEncoder::TLZWEncoder(std::uint32_t restartAt) : restartAt_(restartAt) {}
TLZWEncoder::~TLZWEncoder() = default;

void TLZWEncoder::ClearTable() {
  Tables& t = *tables_;
  const auto first = static_cast<std::uint32_t>(firstFreeCode_);
  for (std::uint32_t code = first; code < nextFreeCode_; ++code) t.Strings[t.Written[code]] = 0;
  std::fill(std::begin(t.RunLength), std::end(t.RunLength), std::uint16_t{0});
  // Every code the next string can start from is an index or a code given out from now on.
  const std::uint32_t roots = std::max<std::uint32_t>(first, 256);
  std::memset(t.Chunks[4096 - roots], 0, sizeof(t.Chunks[0]) * roots);
  t.Cycles.Reset();
  nextFreeCode_ = first;
}

template <bool Narrow>
void TLZWEncoder::EncodeFrame(std::uint32_t first) {
  Tables& t = *tables_;
  const char* const strings = reinterpret_cast<const char*>(t.Strings);
  char* const chunks = reinterpret_cast<char*>(t.Chunks);
  const std::uint32_t clearCode = static_cast<std::uint32_t>(clearCode_);
  const std::uint32_t endCode = static_cast<std::uint32_t>(endCode_);
  const std::uint32_t colorCount = static_cast<std::uint32_t>(colorCount_);
  const bool countCycles = CyclesCanFill(firstFreeCode_);
  const std::uint32_t restartAt = restartAt_;
  const std::uint8_t* flushPoint = packer_.FlushPoint();
  // The place of the string extended by index v: a load from the row of v.
  const auto extend = [strings](std::uint32_t place, std::uint32_t v) {
    std::uint32_t next;
    std::memcpy(&next, strings + (std::size_t{v} << 14) + place, 4);
    return next;
  };

  // The two colours of the chunk keys: the first pixel's and the first other one of the first
  // run of pixels. Any choice gives the same codes; these fit pages of text.
  const std::uint8_t* const firstRunEnd =
      RunEnd(SpanBegin(), SpanEnd(), static_cast<std::uint8_t>(first));
  const ChunkKeys keyOf(
      static_cast<std::uint8_t>(first),
      firstRunEnd != SpanEnd() ? *firstRunEnd : static_cast<std::uint8_t>(first ^ 1u));

  // The packing state and the next free code live in registers through the loop and go back
  // to the members only where a call needs them.
  PackState pack = packer_.State();
  std::uint32_t nextFree = nextFreeCode_;
  const auto save = [&] {
    packer_.State() = pack;
    nextFreeCode_ = nextFree;
  };
  const auto load = [&] {
    pack = packer_.State();
    nextFree = nextFreeCode_;
  };
  const auto emit = [&](std::uint32_t code) {
    if constexpr (Narrow)
      pack.Put(code, endCode);
    else
      pack.PutFitting(code);
    if (pack.Out >= flushPoint) [[unlikely]] {
      save();
      packer_.Flush();
      load();
      flushPoint = packer_.FlushPoint();
    }
  };

  std::uint32_t place = PlaceOf(first);
  do {
    const std::uint8_t* p = SpanBegin();
    const std::uint8_t* const end = SpanEnd();
    // Every index of a byte is below 256 colours; smaller tables need each pixel checked.
    const std::uint8_t* checkedEnd = end;
    if (colorCount < 256 && LargestIndex(p, end) >= colorCount) {
      for (const std::uint8_t* q = p; q < end; ++q)
        if (*q >= colorCount) {
          checkedEnd = q;
          break;
        }
    }
    for (;;) {
      if (checkedEnd - p >= 4) {
        const std::int32_t key = keyOf(p);
        if (key >= 0) {
          char* const chunk = chunks + 2 * key;  // the key's entry of row 0
          std::uint16_t known;
          std::memcpy(&known, chunk + std::size_t{place} * 8, 2);
          if (known != 0) {
            place = known;
            p += 4;
            continue;
          }
          // A walk not made before: pixel by pixel, without a branch per pixel. After the
          // first string missing from the table the walk stays on place 0, which has none.
          std::uint32_t at = place, last = place, steps = 0;
          for (std::int32_t i = 0; i < 4; ++i) {
            at = extend(at, p[i]);
            last = at != 0 ? at : last;
            steps += at != 0;
          }
          if (steps == 4) {
            const auto stored = static_cast<std::uint16_t>(last);
            std::memcpy(chunk + std::size_t{place} * 8, &stored, 2);
            place = last;
            p += 4;
            continue;
          }
          place = last;
          p += steps;
        } else {
          const std::uint32_t next = extend(place, *p);
          if (next != 0) {
            place = next;
            ++p;
            continue;
          }
        }
      } else {
        if (p == checkedEnd) break;
        const std::uint32_t next = extend(place, *p);
        if (next != 0) {
          place = next;
          ++p;
          continue;
        }
      }

      // The string ends before this pixel: its code goes out and string + pixel is stored (or
      // the table restarts).
      const std::uint32_t pixel = *p++;
      const std::uint32_t current = CodeOf(place);
      emit(current);
      pack.WidenFor(nextFree);
      if (nextFree >= restartAt || (countCycles && !t.Cycles.Take((current << 8) | pixel)))
          [[unlikely]] {
        save();
        StartNewTable();
        load();
      } else {
        const std::uint32_t at = (pixel << 12) | (place / 4);
        const std::uint32_t code = nextFree++;
        t.Strings[at] = PlaceOf(code);
        t.Written[code] = at;
        std::memset(t.Chunks[4095 - code], 0, sizeof(t.Chunks[0]));
        // A run of one index grows only from its longest string so far (any shorter one
        // already has that extension), and from the index alone.
        const std::uint32_t known = t.RunLength[pixel];
        const std::uint32_t longest = known != 0 ? t.Runs[pixel][known] : PlaceOf(pixel);
        if (place == longest && (known != 0 || pixel < clearCode)) {
          t.Runs[pixel][known + 1] = static_cast<std::uint16_t>(PlaceOf(code));
          t.RunLength[pixel] = static_cast<std::uint16_t>(known + 1);
        }
      }
      place = PlaceOf(pixel);
      // A new string starts at this pixel: when more of the same index follow, the longest
      // string of them is known without walking the table pixel by pixel.
      const std::uint32_t runs = t.RunLength[pixel];
      if (runs != 0 && p < checkedEnd && *p == pixel) {
        const std::uint8_t* const stop = p + std::min<std::ptrdiff_t>(runs, checkedEnd - p);
        const std::uint8_t* const q = RunEnd(p, stop, static_cast<std::uint8_t>(pixel));
        place = t.Runs[pixel][q - p];
        p = q;
      }
    }
    if (checkedEnd != end) {
      cursor_ = checkedEnd;
      save();
      RaiseColorNotInTable();
    }
    cursor_ = end;
  } while (NextSpan());
  emit(CodeOf(place));
  pack.WidenFor(nextFree);
  save();
}

void TLZWEncoder::EncodePixels() {
  tables_ = &TablesOfThisThread();
  nextFreeCode_ = static_cast<std::uint32_t>(firstFreeCode_);
  struct Release {
    TLZWEncoder& encoder;
    ~Release() {
      // The thread's string table must be empty for the next frame, also after a failure.
      Tables& t = *encoder.tables_;
      for (std::uint32_t code = static_cast<std::uint32_t>(encoder.firstFreeCode_);
           code < encoder.nextFreeCode_; ++code)
        t.Strings[t.Written[code]] = 0;
      encoder.nextFreeCode_ = static_cast<std::uint32_t>(encoder.firstFreeCode_);
      encoder.tables_ = nullptr;
    }
  } release{*this};
  StartNewTable();

  const std::uint32_t current = *SpanBegin();
  const bool narrow = colorCount_ > clearCode_;
  if (current >= static_cast<std::uint32_t>(colorCount_)) RaiseColorNotInTable();
  cursor_ = SpanBegin() + 1;
  --pixelsLeft_;
  if (narrow)
    EncodeFrame<true>(current);
  else
    EncodeFrame<false>(current);
}

}  // namespace leafloom
