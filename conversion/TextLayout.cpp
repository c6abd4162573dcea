/*
 * Lays out a book's ANSI text into pages one piece at a time, with TextLayout forwarding to
 * Engine. LineCutter drives Engine through each source line with StartLine, AddBytes and EndLine.
 * Bytes are decoded to UTF-16, then held while the line may be a heading or else fed to
 * LineWrapper. The wrapper fills display_ and calls BreakLine to pass each display line to the
 * Paginator. LayOutDisplayLines instead wraps whole source lines and collects the indented display
 * lines in a vector.
 */
#include "conversion/TextLayout.h"

#include <utility>

#include "conversion/HeldLine.h"
#include "platform/CodePage.h"

namespace leafloom {

namespace {

constexpr std::string_view kIndent = "  ";

// What is left after two narrow widths. For example, width 400 with narrow width 8 leaves 384. The
// 64-bit sum keeps the subtraction from overflowing.
std::int32_t AvailableWidth(const TextMetrics& metrics) {
  return static_cast<std::int32_t>(std::int64_t{metrics.Width} -
                                   2 * std::int64_t{metrics.NarrowWidth});
}

}  // namespace

// Source lines cut from the pieces, decoded, wrapped to the page, each display line indented
// and put on a page; with chapters, a line that may be a heading is held until it is known, and
// a heading starts its page before its display lines come.
class TextLayout::Engine final : detail::LineSink, detail::LineBreaks {
 public:
  // Members are built in declaration order. wrapper_ takes processEvents_ and display_, held_
  // takes wrapper_, and paginator_ keeps references to emitPage_ and processEvents_. Those
  // references are why the sinks are stored as members here.
  Engine(const TextMetrics& metrics, std::int32_t linesPerPage, const BookLayout& layout,
         ChapterPageSink emitPage, PendingEventsHook processEvents)
      : emitPage_(std::move(emitPage)),
        processEvents_(std::move(processEvents)),
        chapters_(layout.Chapters),
        wrapper_(metrics.NarrowWidth, metrics.WideWidth, AvailableWidth(metrics), layout.Breaking,
                 processEvents_, display_, *this),
        paginator_(linesPerPage, layout.Page, emitPage_, processEvents_, layout.Chapters) {}

  void Add(std::string_view text) { cutter_.Add(text); }
  bool Ended() const { return cutter_.Ended(); }
  // The cutter finishes first, so a last line without CR LF still reaches the paginator before the
  // final page is emitted.
  void Finish() {
    cutter_.Finish();
    paginator_.Finish();
  }

 private:
  void StartLine() override {
    detail::Notify(processEvents_);
    if (chapters_) held_.Start();
  }
  void AddBytes(std::string_view bytes) override { TakeUnits(decoder_.Decode(bytes)); }
  void EndLine() override {
    // Flushes any bytes of a cut character the decoder still holds, before the line is judged and
    // wrapped.
    TakeUnits(decoder_.Finish());
    if (held_.Holding()) {
      // StartChapter comes before Release, so the page break precedes the heading's display lines.
      if (held_.IsHeading()) paginator_.StartChapter(held_.Title());
      held_.Release();
    }
    wrapper_.End();
    // Passes on the line's last display line. An empty source line still gives one display line
    // holding only the indent.
    BreakLine();
  }
  void BreakLine() override {
    detail::Notify(processEvents_);
    paginator_.AddLine(display_);
    // Every display line starts with the indent, and the wrapper appends to display_.
    display_.assign(kIndent);
  }

  void TakeUnits(std::u16string_view units) {
    // While a line may be a heading, its units wait in held_ instead of reaching the wrapper.
    if (held_.Holding()) {
      held_.Add(units);
    } else {
      wrapper_.Add(units);
    }
  }

  const ChapterPageSink emitPage_;
  const PendingEventsHook processEvents_;
  const bool chapters_;
  std::string display_{kIndent};
  AnsiToUtf16Decoder decoder_;
  detail::LineWrapper wrapper_;
  detail::HeldLine held_{wrapper_};
  detail::Paginator paginator_;
  // Declared last because it calls back into this Engine, so it is built after, and destroyed
  // before, every member it reaches.
  detail::LineCutter cutter_{*this};
};

TextLayout::TextLayout(const TextMetrics& metrics, std::int32_t linesPerPage,
                       const BookLayout& layout, ChapterPageSink emitPage,
                       PendingEventsHook processEvents)
    : engine_(std::make_unique<Engine>(metrics, linesPerPage, layout, std::move(emitPage),
                                       std::move(processEvents))) {}

// Defined here, where Engine is complete, so that unique_ptr can delete it.
TextLayout::~TextLayout() = default;

void TextLayout::Add(std::string_view text) { engine_->Add(text); }

bool TextLayout::Ended() const { return engine_->Ended(); }

void TextLayout::Finish() { engine_->Finish(); }

void LayOutAndPaginate(std::string_view text, const TextMetrics& metrics, std::int32_t linesPerPage,
                       const BookLayout& layout, const ChapterPageSink& emitPage,
                       const PendingEventsHook& processEvents) {
  TextLayout book(metrics, linesPerPage, layout, emitPage, processEvents);
  book.Add(text);
  book.Finish();
}

void LayOutAndPaginate(std::string_view text, const TextMetrics& metrics, std::int32_t linesPerPage,
                       const PageSink& emitPage, const PendingEventsHook& processEvents,
                       PageLayout layout) {
  // Chapters are off, so the opening passed to the lambda is ignored. The lambda lives until this
  // call returns.
  LayOutAndPaginate(
      text, metrics, linesPerPage, BookLayout{layout, LineBreaking::Standard, false},
      [&emitPage](const std::string& pageText, std::int64_t pageNumber, bool final,
                  const PageOpening&) { emitPage(pageText, pageNumber, final); },
      processEvents);
}

std::vector<std::string> LayOutDisplayLines(const std::vector<std::string>& sourceLines,
                                            const TextMetrics& metrics,
                                            const PendingEventsHook& processEvents,
                                            LineBreaking breaking) {
  // A line SplitLines made holds no CR, LF or NUL; one a caller made may, and its display
  // lines are cut at them as they always were: the wrapped line is cut as a text is.
  struct Indented final : detail::LineSink {
    const PendingEventsHook& Events;
    std::vector<std::string> Lines;
    explicit Indented(const PendingEventsHook& events) : Events(events) {}
    // Each display line gets its own entry, starting with the indent; AddBytes appends to the
    // newest entry.
    void StartLine() override { Lines.emplace_back(kIndent); }
    void AddBytes(std::string_view bytes) override { Lines.back() += bytes; }
    void EndLine() override { detail::Notify(Events); }
  } display(processEvents);
  for (const std::string& source : sourceLines) {
    const std::u16string decoded = AnsiToUtf16(source);
    detail::Notify(processEvents);
    // A fresh cutter for each source line, so nothing left from one line reaches the next.
    detail::LineCutter cutter(display);
    cutter.Add(WrapLineToWidth(decoded, metrics.NarrowWidth, metrics.WideWidth,
                               AvailableWidth(metrics), processEvents, breaking));
    // The CR LF closes the last wrapped line like the others.
    cutter.Add(detail::kCrLf);
    cutter.Finish();
  }
  return std::move(display.Lines);
}

}  // namespace leafloom
