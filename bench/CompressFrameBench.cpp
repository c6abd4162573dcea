// Image-data compression of whole GIFs: our LZW encoder (and the reference one it replaced,
// and the run-length encoder) against giflib's EGifPutLine and cgif, all encoding the same
// indices with a 256-entry local table per frame. Inputs: real pages of a generated book drawn
// with the default face and reduced to the web cube, and 144 x 176 noise. Prints pages per
// second and the ratio of each encoder to each peer. Then decoding: the same pages encoded once
// by our LZW encoder into one GIF, read back by our LZW decoder and by giflib.

#include <benchmark/benchmark.h>
#include <cgif.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/GeneratedBook.h"
#include "colour/FixedPalettes.h"
#include "colour/Reduction.h"
#include "conversion/PageRaster.h"
#include "conversion/TextLayout.h"
#include "gif/screen/FrameWalker.h"
#include "gif/stream/LZWDecoder.h"
#include "gif/stream/LZWEncoder.h"
#include "gif/stream/RLEEncoder.h"
#include "gif/stream/ReferenceLZWEncoder.h"
#include "platform/Stream.h"

namespace {

using namespace leafloom;

// The page size and page count shared by every input and benchmark. The width and height sit in
// single bytes of the descriptors and headers below, so a value above 255 would not compile there;
// kPages is also the divisor of both counters.
constexpr int kWidth = 144, kHeight = 176, kPages = 64;

// One benchmark input: each page holds kWidth x kHeight palette indices in row-major order, and
// Table holds 768 bytes written as each frame's local colour table.
struct Input {
  std::vector<std::vector<std::uint8_t>> Pages;  // kWidth x kHeight indices each
  std::vector<std::uint8_t> Table;               // 256 RGB triples
};

// Pages 1 to 64 of the generated book, drawn as the conversion draws them.
Input TextPages() {
  Input input;
  PageRaster raster(kWidth, kHeight, TFont{});
  const TextMetrics metrics = raster.Measure();
  const std::string book = bench::GenerateBook(200'000);
  // Pagination runs through the whole book. The callback keeps only the first kPages pages and
  // ignores the rest.
  LayOutAndPaginate(
      book, metrics, LinesPerPage(metrics.Height, metrics.LineHeight),
      [&](const std::string& text, std::int64_t, bool) {
        if (input.Pages.size() == kPages) return;
        // Each page is cleared first, so no text from the previous page stays in the raster.
        raster.ClearPage();
        raster.DrawPageText(text);
        std::vector<std::uint8_t> indices(kWidth * kHeight);
        // Each drawn row is mapped to web-cube indices and stored at offset y * kWidth of the page
        // buffer.
        for (int y = 0; y < kHeight; ++y)
          MapRowToWebCube(raster.Bitmap().ScanLine(y), 4, &indices[y * kWidth], kWidth);
        input.Pages.push_back(std::move(indices));
      },
      [] {});
  const auto web = BuildWebPalette();
  // The table is zero-filled to 256 entries, so a shorter web palette leaves black entries at the
  // end. The loop stops at 256, so a longer palette cannot overrun the table.
  input.Table.assign(256 * 3, 0);
  for (std::size_t i = 0; i < web->Entries().size() && i < 256; ++i) {
    input.Table[3 * i] = web->Entries()[i].Red;
    input.Table[3 * i + 1] = web->Entries()[i].Green;
    input.Table[3 * i + 2] = web->Entries()[i].Blue;
  }
  return input;
}

Input NoisePages() {
  Input input;
  // The fixed seed makes the noise the same on every run. Each index is the low byte of a 32-bit
  // draw, so the pages have almost no repeats for LZW to exploit.
  std::mt19937 random(512);
  for (int p = 0; p < kPages; ++p) {
    std::vector<std::uint8_t> indices(kWidth * kHeight);
    for (auto& i : indices) i = static_cast<std::uint8_t>(random());
    input.Pages.push_back(std::move(indices));
  }
  input.Table.resize(256 * 3);
  // Each byte gets its entry number, so entry k is the grey (k, k, k). For example, bytes 30, 31
  // and 32 are all 10.
  for (std::size_t i = 0; i < input.Table.size(); ++i)
    input.Table[i] = static_cast<std::uint8_t>(i / 3);
  return input;
}

const Input& InputFor(std::int64_t which) {
  // Both inputs are built once, on the first call from any benchmark, before its timed loop
  // starts. Every later benchmark shares them.
  static const Input text = TextPages(), noise = NoisePages();
  return which == 0 ? text : noise;
}

// Indexed by the benchmark argument: 0 is the text pages and 1 is the noise.
const char* const kInputNames[] = {"text pages", "noise"};

// pages/s is a rate counter, so the library divides kPages times the iteration count by the
// elapsed time. bytes/page uses the output size of the last iteration.
void SetRate(benchmark::State& state, std::size_t bytes) {
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(kPages) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["bytes/page"] = static_cast<double>(bytes) / kPages;
}

// Descriptor, local table and image data of every page, as a document writes them.
template <class Encoder>
void BM_Ours(benchmark::State& state) {
  const Input& input = InputFor(state.range(0));
  TMemoryStream out;
  for (auto _ : state) {
    // The stream is cleared every iteration, so its size afterwards is the output of one pass.
    out.Clear();
    for (const auto& page : input.Pages) {
      // The descriptor is the 0x2C separator, left and top 0, then width and height in
      // little-endian order. Its packed byte 0x87 sets the local-table flag (0x80) and size field
      // 7, which means 2^(7+1) = 256 entries, with no interlace.
      const std::uint8_t descriptor[10] = {0x2C, 0, 0, 0, 0, kWidth, 0, kHeight, 0, 0x87};
      out.WriteBuffer(descriptor, 10);
      out.WriteBuffer(input.Table.data(), 768);
      // A new encoder is made for every page, so no encoder state carries from one frame to the
      // next.
      Encoder encoder;
      encoder.CompressFrame(out, 8, kWidth, kHeight, false, page.data(), 256);
    }
    benchmark::DoNotOptimize(out.Bytes().data());
  }
  SetRate(state, out.Bytes().size());
}

// giflib's output callback appends to the vector passed as user data and returns count to report
// that every byte was taken.
int GiflibWrite(GifFileType* gif, const GifByteType* data, int count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + count);
  return count;
}

void BM_Giflib(benchmark::State& state) {
  const Input& input = InputFor(state.range(0));
  std::vector<GifColorType> colors(256);
  for (std::size_t i = 0; i < 256; ++i)
    colors[i] = GifColorType{input.Table[3 * i], input.Table[3 * i + 1], input.Table[3 * i + 2]};
  // The colour map is built once outside the timed loop and used as every frame's local map. It is
  // freed after the loop.
  ColorMapObject* map = GifMakeMapObject(256, colors.data());
  std::vector<std::uint8_t> out;
  // The reserve means vector reallocation rarely lands in the timed loop.
  out.reserve(1 << 22);
  std::vector<GifPixelType> line(kWidth);
  for (auto _ : state) {
    out.clear();
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GiflibWrite, &error);
    // The screen descriptor has colour resolution 8, background 0 and no global map, which matches
    // the layout our encoders write. On failure the run is marked errored and the loop ends.
    if (gif == nullptr || EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, nullptr) != GIF_OK) {
      state.SkipWithError("giflib refused the screen");
      break;
    }
    for (const auto& page : input.Pages) {
      if (EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, map) != GIF_OK) {
        state.SkipWithError("giflib refused the frame");
        break;
      }
      for (int y = 0; y < kHeight; ++y) {
        // EGifPutLine takes a mutable row.
        std::memcpy(line.data(), page.data() + y * kWidth, kWidth);
        EGifPutLine(gif, line.data(), kWidth);
      }
    }
    // The close writes the rest of the file, so it is inside the timed loop too. Its result is not
    // checked.
    EGifCloseFile(gif, &error);
    benchmark::DoNotOptimize(out.data());
  }
  GifFreeMapObject(map);
  SetRate(state, out.size());
}

// cgif's output callback appends to the vector in the context and returns 0, which cgif takes as
// success.
int CgifWrite(void* context, const std::uint8_t* data, std::size_t count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  out->insert(out->end(), data, data + count);
  return 0;
}

void BM_Cgif(benchmark::State& state) {
  const Input& input = InputFor(state.range(0));
  // The copies are made once outside the loop, so the shared input stays unchanged when cgif gets
  // non-const pointers.
  std::vector<std::uint8_t> table = input.Table;
  std::vector<std::vector<std::uint8_t>> pages = input.Pages;  // cgif takes mutable pointers
  std::vector<std::uint8_t> out;
  out.reserve(1 << 22);
  for (auto _ : state) {
    out.clear();
    CGIF_Config config{};
    // With no global table, each frame carries its own 256-entry local table, the same layout as
    // the other encoders.
    config.attrFlags = CGIF_ATTR_IS_ANIMATED | CGIF_ATTR_NO_GLOBAL_TABLE;
    config.width = kWidth;
    config.height = kHeight;
    config.pWriteFn = CgifWrite;
    config.pContext = &out;
    CGIF* gif = cgif_newgif(&config);
    if (gif == nullptr) {
      state.SkipWithError("cgif refused the file");
      break;
    }
    for (auto& page : pages) {
      CGIF_FrameConfig frame{};
      frame.attrFlags = CGIF_FRAME_ATTR_USE_LOCAL_TABLE;
      frame.pLocalPalette = table.data();
      frame.numLocalPaletteEntries = 256;
      frame.pImageData = page.data();
      frame.delay = 500;
      // The result of adding a frame is not checked, so only a failed cgif_newgif marks the run as
      // errored.
      cgif_addframe(gif, &frame);
    }
    cgif_close(gif);
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state, out.size());
}

// The pages of an input as one GIF (no global table, a local table per frame), written once by
// our LZW encoder: what the decoders read.
const std::vector<std::uint8_t>& EncodedFor(std::int64_t which) {
  static const auto encode = [](const Input& input) {
    TMemoryStream out;
    // The header is "GIF89a", then the screen width and height in little-endian order. A packed
    // byte of 0 means no global table, followed by background 0 and aspect 0.
    const std::uint8_t head[13] = {'G', 'I', 'F', '8', '9', 'a', kWidth, 0, kHeight, 0, 0, 0, 0};
    out.WriteBuffer(head, 13);
    for (const auto& page : input.Pages) {
      const std::uint8_t descriptor[10] = {0x2C, 0, 0, 0, 0, kWidth, 0, kHeight, 0, 0x87};
      out.WriteBuffer(descriptor, 10);
      out.WriteBuffer(input.Table.data(), 768);
      TLZWEncoder().CompressFrame(out, 8, kWidth, kHeight, false, page.data(), 256);
    }
    // 0x3B is the GIF trailer. DecodeOurs stops on it because it is not 0x2C.
    const std::uint8_t trailer = 0x3B;
    out.WriteBuffer(&trailer, 1);
    return out.Bytes();
  };
  // Each encoded file is built once, on first use, from the shared inputs.
  static const std::vector<std::uint8_t> text = encode(InputFor(0)), noise = encode(InputFor(1));
  return which == 0 ? text : noise;
}

// Walks the frames of an EncodedFor GIF as a reader would (descriptor, local table, the data
// sub-blocks one by one) and decodes each into one page buffer; onPage sees every page. False
// when a frame does not decode completely.
template <class OnPage>
bool DecodeOurs(const std::vector<std::uint8_t>& gif, LZWDecoder& decoder,
                std::vector<std::uint8_t>& page, OnPage onPage) {
  // Reading starts after the 13-byte header. The loop relies on frames following one another with
  // no extensions in between, as EncodedFor writes them.
  std::size_t at = 13;
  while (gif[at] == 0x2C) {
    // This skips the 10-byte descriptor and the 768-byte local table. The next byte is the LZW
    // minimum code size that Start takes.
    at += 10 + 768;
    if (!decoder.Start(gif[at++], page)) return false;
    bool more = true;
    // Each sub-block is a length byte followed by that many bytes, and a length of 0 ends the
    // frame. Once Feed returns false the remaining blocks are still stepped over, so at lands just
    // after the terminator.
    for (std::size_t n = gif[at++]; n != 0; at += n, n = gif[at++])
      if (more) more = decoder.Feed(std::span(gif).subspan(at, n));
    if (decoder.Finish() != LZWStatus::Complete) return false;
    onPage(page);
  }
  return true;
}

void BM_DecodeOurs(benchmark::State& state) {
  const Input& input = InputFor(state.range(0));
  const auto& gif = EncodedFor(state.range(0));
  LZWDecoder decoder;
  std::vector<std::uint8_t> page(kWidth * kHeight);
  // p counts the pages compared so far.
  std::size_t p = 0;
  // One pass before the timed loop checks every decoded page against its input page. A mismatch or
  // a failed frame marks the run as errored; the timed passes below ignore the result.
  if (!DecodeOurs(gif, decoder, page, [&](const auto& pixels) {
        if (pixels != input.Pages[p++]) state.SkipWithError("a page decoded wrong");
      })) {
    state.SkipWithError("a frame did not decode");
  }
  for (auto _ : state) {
    // The timed passes reuse the decoder and the one page buffer.
    DecodeOurs(gif, decoder, page,
               [](const auto& pixels) { benchmark::DoNotOptimize(pixels.data()); });
  }
  SetRate(state, gif.size());
}

// The whole reading road: records, decoding, and each frame composited onto the screen as a
// viewer shows it (the stream copied in once per run).
void BM_DecodeWalker(benchmark::State& state) {
  const auto& gif = EncodedFor(state.range(0));
  for (auto _ : state) {
    // A new stream and walker each iteration make every pass read the file from its start.
    TMemoryStream stream(gif);
    FrameWalker walker(stream);
    int frames = 0;
    while (walker.Next()) {
      benchmark::DoNotOptimize(walker.Pixels().data());
      ++frames;
    }
    // A walker that stops early marks the run as errored.
    if (frames != kPages) {
      state.SkipWithError("the walker did not read every frame");
      break;
    }
  }
  SetRate(state, gif.size());
}

// giflib's read callback: user data holds the file and a read position. Each call copies at most
// what remains, so at the end it returns a short count or 0, then moves the position forward.
int GiflibRead(GifFileType* gif, GifByteType* out, int count) {
  auto* source =
      static_cast<std::pair<const std::vector<std::uint8_t>*, std::size_t>*>(gif->UserData);
  const std::size_t n =
      std::min(static_cast<std::size_t>(count), source->first->size() - source->second);
  std::memcpy(out, source->first->data() + source->second, n);
  source->second += n;
  return static_cast<int>(n);
}

// giflib's whole-file read: every frame decoded into an image it allocates.
void BM_DecodeGiflibSlurp(benchmark::State& state) {
  const auto& gif = EncodedFor(state.range(0));
  for (auto _ : state) {
    // The position is reset to 0 each iteration.
    std::pair<const std::vector<std::uint8_t>*, std::size_t> source{&gif, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&source, GiflibRead, &error);
    // Slurp decodes every frame into memory, and exactly kPages frames are required.
    if (file == nullptr || DGifSlurp(file) != GIF_OK || file->ImageCount != kPages) {
      state.SkipWithError("giflib could not read the file");
      break;
    }
    benchmark::DoNotOptimize(file->SavedImages[kPages - 1].RasterBits);
    // Closing frees every saved image, and that is timed as well.
    DGifCloseFile(file, &error);
  }
  SetRate(state, gif.size());
}

// giflib frame by frame: each frame's indices decoded with one DGifGetLine into one buffer.
void BM_DecodeGiflibLine(benchmark::State& state) {
  const auto& gif = EncodedFor(state.range(0));
  // One buffer of 144 x 176 = 25344 indices is reused for every frame.
  std::vector<GifPixelType> page(kWidth * kHeight);
  for (auto _ : state) {
    std::pair<const std::vector<std::uint8_t>*, std::size_t> source{&gif, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&source, GiflibRead, &error);
    int frames = 0;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    // Each frame needs an image-descriptor record, its descriptor, and one DGifGetLine for all its
    // pixels. The loop ends at the trailer record or on the first failure.
    while (file != nullptr && DGifGetRecordType(file, &record) == GIF_OK &&
           record == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(file) == GIF_OK &&
           DGifGetLine(file, page.data(), kWidth * kHeight) == GIF_OK) {
      benchmark::DoNotOptimize(page.data());
      ++frames;
    }
    if (file != nullptr) DGifCloseFile(file, &error);
    // A frame count other than kPages covers both a failed open and a failed frame.
    if (frames != kPages) {
      state.SkipWithError("giflib could not read the file");
      break;
    }
  }
  SetRate(state, gif.size());
}

// DenseRange(0, 1) runs each benchmark on the text pages (0) and on the noise (1). The explicit
// names give the reporter keys such as "Ours_LZW/0".
BENCHMARK(BM_Ours<TLZWEncoder>)->Name("Ours_LZW")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours<TReferenceLZWEncoder>)
    ->Name("Reference_LZW")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours<TRLEEncoder>)->Name("Ours_RLE")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Giflib)->Name("Giflib")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cgif)->Name("Cgif")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOurs)->Name("Decode_Ours")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWalker)->Name("Decode_Walker")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeGiflibSlurp)
    ->Name("Decode_GiflibSlurp")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeGiflibLine)
    ->Name("Decode_GiflibLine")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond);

// Keeps the rate of every run so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The table is printed as usual, then the rate of each reported run is recorded.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Only a plain run or the mean over repetitions is kept, so each key holds one rate. Errored
      // runs and other aggregates, such as the median, are skipped.
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (run.error_occurred || !(single || mean)) continue;
      const auto it = run.counters.find("pages/s");
      // The key is function name, "/", and arguments, for example "Giflib/1".
      if (it != run.counters.end())
        rates[std::string(run.run_name.function_name).append("/").append(run.run_name.args)] =
            it->second.value;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  // Initialize removes the benchmark library's own flags from argc and argv.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nPages per second (144 x 176, 256-entry local tables), ours / peer:\n");
  for (int i = 0; i < 2; ++i) {
    // The suffix "/0" or "/1" picks the input, matching kInputNames.
    const std::string suffix = std::string("/").append(std::to_string(i));
    for (const char* ours : {"Ours_LZW", "Reference_LZW", "Ours_RLE"}) {
      const auto it = reporter.rates.find(std::string(ours).append(suffix));
      // A benchmark that was filtered out or errored has no rate, and its rows are simply left
      // out.
      if (it == reporter.rates.end()) continue;
      for (const char* peer : {"Giflib", "Cgif"}) {
        const auto other = reporter.rates.find(std::string(peer).append(suffix));
        if (other == reporter.rates.end()) continue;
        // A ratio above 1 means ours is faster: 3000 pages/s against 1500 prints ratio 2.00.
        std::printf("  %-10s %-13s %9.0f vs %-6s %9.0f  ratio %.2f\n", kInputNames[i], ours,
                    it->second, peer, other->second, it->second / other->second);
      }
    }
  }
  std::printf("\nDecoding, pages per second, ours / giflib:\n");
  for (int i = 0; i < 2; ++i) {
    const std::string suffix = std::string("/").append(std::to_string(i));
    for (const char* name : {"Decode_Ours", "Decode_Walker"}) {
      const auto ours = reporter.rates.find(std::string(name).append(suffix));
      if (ours == reporter.rates.end()) continue;
      for (const char* peer : {"Decode_GiflibSlurp", "Decode_GiflibLine"}) {
        const auto other = reporter.rates.find(std::string(peer).append(suffix));
        if (other == reporter.rates.end()) continue;
        std::printf("  %-10s %-13s %9.0f vs %-18s %9.0f  ratio %.2f\n", kInputNames[i], name,
                    ours->second, peer, other->second, ours->second / other->second);
      }
    }
  }
  // Shutdown runs after the ratio tables are printed.
  benchmark::Shutdown();
  return 0;
}
