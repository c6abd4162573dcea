#pragma once
// A conversion host for tests and benchmarks: it hands the run its books and pages-per-volume
// value and records what the run tells it, so that a test can check the run's side of the
// conversation without a window or a command line.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "conversion/ConversionHost.h"

namespace leafloom::testsupport {

class RecordingHost : public IConversionHost {
 public:
  struct Failure {
    std::string Book;
    std::string Message;
  };

  // What the run is given.
  std::vector<std::string> Files;  ///< the books ChooseFiles returns
  std::int32_t Volume = 0;         ///< the pages-per-volume value, read at every volume decision
  /// Called with the page count after every page; may change Volume in the middle of a run.
  std::function<void(std::int64_t)> OnPage;
  bool WantPreviews = true;  ///< false: the run skips the preview copies

  // What the run did.
  std::int64_t Events = 0;                  ///< ProcessPendingEvents calls
  std::int64_t Previews = 0;                ///< PreviewChanged calls
  bool Shown = false;                       ///< ShowPreview was called
  bool Completed = false;                   ///< RunCompleted was called
  std::int64_t Pages = 0;                   ///< the last PageAdded count
  std::vector<std::string> Written;         ///< FileWritten paths, in order
  std::vector<std::int32_t> WrittenFrames;  ///< their frame counts
  std::vector<std::int64_t> WrittenBytes;   ///< their sizes as the run reported them
  std::vector<std::string> Warnings;        ///< Warning texts, in order
  std::vector<Failure> Failures;            ///< BookFailed calls, in order

  std::vector<std::string> ChooseFiles() override;
  void ProcessPendingEvents() override;
  std::int32_t PagesPerVolume() override;
  void PreviewChanged(const TBitmap& preview) override;
  bool WantsPreviews() override;
  void ShowPreview() override;
  void RunCompleted() override;
  void PageAdded(std::int64_t pagesSoFar) override;
  void FileWritten(const std::string& path, std::int32_t frames, std::int64_t bytes) override;
  void Warning(const std::string& text) override;
  void BookFailed(const std::string& path, const std::exception& error) override;
};

}  // namespace leafloom::testsupport
