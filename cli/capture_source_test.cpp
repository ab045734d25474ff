#include "cli/capture_source.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The source for the arguments after the program name, with
// fromEnvironment as the variable's value (null: unset).
CaptureSource sourceFor(std::vector<const char*> arguments,
                        const char* fromEnvironment = nullptr) {
  arguments.insert(arguments.begin(), "pellux");
  return chooseSource(static_cast<int>(arguments.size()), arguments.data(),
                      fromEnvironment);
}

void expectCamera(std::vector<const char*> arguments, int index,
                  const char* fromEnvironment = nullptr) {
  CaptureSource source = sourceFor(arguments, fromEnvironment);
  EXPECT_EQ(source.kind, SourceKind::CameraIndex);
  EXPECT_EQ(source.cameraIndex, index);
}

void expectPath(std::vector<const char*> arguments, SourceKind kind,
                const char* path, const char* fromEnvironment = nullptr) {
  CaptureSource source = sourceFor(arguments, fromEnvironment);
  EXPECT_EQ(source.kind, kind);
  EXPECT_EQ(source.path, path);
}

void expectFile(std::vector<const char*> arguments, const char* name,
                const char* fromEnvironment = nullptr) {
  expectPath(arguments, SourceKind::VideoFile, name, fromEnvironment);
}

TEST(SourceChoice, CamerasByNumber) {
  expectCamera({}, 0);
  expectCamera({"2"}, 2);
  expectCamera({"9"}, 9);
}

TEST(SourceChoice, OptionsFirstMeanTheFirstCamera) {
  expectCamera({"-nd"}, 0);
  expectCamera({"-sq", "0", "99"}, 0);
  expectCamera({"", "clip.avi"}, 0);
}

TEST(SourceChoice, AnythingElseFirstIsAFile) {
  expectFile({"12"}, "12");
  expectFile({"a"}, "a");
  expectFile({"1", "out"}, "1");  // two arguments: not camera 1
  expectFile({"clip.avi", "out", "-sq", "3", "3"}, "clip.avi");
  expectFile({"/dev"}, "/dev");  // a directory is not a device
}

TEST(SourceChoice, ADeviceFirstIsACameraWithItsOptions) {
  expectPath({"/dev/null"}, SourceKind::CameraDevice, "/dev/null");
  expectPath({"/dev/null", "-nv", "-sq", "0", "99"}, SourceKind::CameraDevice,
             "/dev/null");
  // One not plugged in, so that opening it says why it is not there.
  expectPath({"/dev/video-absent"}, SourceKind::CameraDevice,
             "/dev/video-absent");
}

TEST(SourceChoice, AUrlFirstIsAStreamUnlessItNamesAFile) {
  for (const char* url : {"rtsp://cam/live", "http://host/clip.mp4",
                          "rtmps://u:p@host/app", "ftp://host/clip.avi"})
    expectPath({url, "-nd"}, SourceKind::NetworkStream, url);
  expectFile({"file:///tmp/clip.mp4", "out"}, "/tmp/clip.mp4");
}

TEST(SourceChoice, TheEnvironmentNamesItWhenTheCommandLineDoesNot) {
  const char* url = "rtsp://user:secret@cam/live";
  expectPath({}, SourceKind::NetworkStream, url, url);
  expectPath({"-nv", "/var/lib/pellux/cam/f", "-e", "png"},
             SourceKind::NetworkStream, url, url);
  expectPath({"", "out"}, SourceKind::NetworkStream, url, url);
  expectPath({"-nv"}, SourceKind::CameraDevice, "/dev/null", "/dev/null");
  expectPath({"-nv"}, SourceKind::CameraDevice, "/dev/video-absent",
             "/dev/video-absent");
  expectFile({"-nv", "out"}, "12", "12");
  // Nothing follows a variable's value: a digit is a camera.
  expectCamera({"-nv", "out"}, 4, "4");
  expectCamera({}, 7, "7");
}

TEST(SourceChoice, ACommandLineSourceOrAnEmptyVariableLeavesItAside) {
  const char* url = "rtsp://cam/live";
  expectFile({"clip.avi", "-nv"}, "clip.avi", url);
  expectCamera({"2"}, 2, url);
  expectPath({"/dev/null"}, SourceKind::CameraDevice, "/dev/null", url);
  expectCamera({}, 0, "");
  expectCamera({"-nv"}, 0, "");
}

}  // namespace
