#include "run/run_outcome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

namespace {

struct Row {
  RunOutcome outcome;
  int status;
  std::string lastWords;
};

RunOutcome outcome(RunEnd end, const char* reason = "clip.mp4") {
  return RunOutcome(end, reason);
}

RunOutcome withFrames(RunOutcome outcome, int64_t given, int64_t missing,
                      bool stopped = false) {
  outcome.frames = {given, missing, stopped, 5};
  return outcome;
}

TEST(RunOutcome, EachEndHasItsStatusAndItsLastWords) {
  RunOutcome cut = withFrames(outcome(RunEnd::VideoCutShort), 3, 197, true);
  RunOutcome signalled = outcome(RunEnd::StopSignal);
  signalled.signal = SIGTERM;
  RunOutcome lost = outcome(RunEnd::OutputLost);
  lost.outputError = EPIPE;
  RunOutcome unwritten = outcome(RunEnd::VideoEnded);
  unwritten.framesFailed = true;
  const std::vector<Row> rows = {
      {outcome(RunEnd::HelpShown, ""), 0, ""},
      {outcome(RunEnd::StartFailed,
               "Could not initialize capturing...\nrtsp://cam: not found"),
       START_FAILED,
       "Could not initialize capturing...\nrtsp://cam: not found\n"},
      {outcome(RunEnd::VideoEnded), 0, ""},
      {withFrames(outcome(RunEnd::VideoEnded), 9, 2), RUN_FAILED,
       "clip.mp4: 2 frames could not be decoded, the first after frame 5\n"},
      {cut, RUN_FAILED, "clip.mp4: reading stopped after 3 of 200 frames\n"},
      {outcome(RunEnd::EscPressed), 0, ""},
      {withFrames(outcome(RunEnd::CameraStopped, "/dev/video0"), 8, 1),
       RUN_FAILED,
       "/dev/video0: 1 frame could not be decoded, the first after frame 5\n"
       "/dev/video0: the camera stopped giving frames\n"},
      {outcome(RunEnd::StreamStopped, "rtsp://u:***@cam"), RUN_FAILED,
       "rtsp://u:***@cam: the stream stopped giving frames\n"},
      {withFrames(outcome(RunEnd::NoFrame), 0, 25), RUN_FAILED,
       "clip.mp4: no frame could be read\n"},
      {signalled, 128 + SIGTERM, ""},
      {lost, RUN_FAILED, "Could not write to standard output: Broken pipe\n"},
      {unwritten, RUN_FAILED, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(exitStatusOf(row.outcome), row.status) << row.lastWords;
    EXPECT_EQ(lastWordsOf(row.outcome), row.lastWords);
  }
}

}  // namespace
