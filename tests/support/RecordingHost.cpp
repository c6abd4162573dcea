/*
 * Answers the run from fields the test set, and counts or stores each call it receives so the test
 * can read them afterwards.
 */
#include "tests/support/RecordingHost.h"

namespace leafloom::testsupport {

std::vector<std::string> RecordingHost::ChooseFiles() { return Files; }

void RecordingHost::ProcessPendingEvents() { ++Events; }

// Read on every call, so a change OnPage makes applies from the next volume decision.
std::int32_t RecordingHost::PagesPerVolume() { return Volume; }

void RecordingHost::PreviewChanged(const TBitmap&) { ++Previews; }

bool RecordingHost::WantsPreviews() { return WantPreviews; }

void RecordingHost::ShowPreview() { Shown = true; }

void RecordingHost::RunCompleted() { Completed = true; }

void RecordingHost::PageAdded(std::int64_t pagesSoFar) {
  // Pages is set before OnPage runs, so the callback sees the same count.
  Pages = pagesSoFar;
  if (OnPage) OnPage(pagesSoFar);
}

void RecordingHost::FileWritten(const std::string& path, std::int32_t frames, std::int64_t bytes) {
  Written.push_back(path);
  WrittenFrames.push_back(frames);
  WrittenBytes.push_back(bytes);
}

void RecordingHost::Warning(const std::string& text) { Warnings.push_back(text); }

void RecordingHost::BookFailed(const std::string& path, const std::exception& error) {
  // The message is copied because the exception belongs to the caller.
  Failures.push_back({path, error.what()});
}

}  // namespace leafloom::testsupport
