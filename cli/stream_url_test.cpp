#include "cli/stream_url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StreamUrl, TellsStreamsFromFiles) {
  EXPECT_TRUE(isStreamUrl("rtsp://camera/live"));
  EXPECT_TRUE(isStreamUrl("RTSP://camera/live"));
  EXPECT_TRUE(isStreamUrl("srt://127.0.0.1:9000"));
  EXPECT_TRUE(isStreamUrl("https://host/clip.mp4"));
  EXPECT_FALSE(isStreamUrl("http:/host/clip.mp4"));
  EXPECT_FALSE(isStreamUrl("file://clip.mp4"));
  EXPECT_FALSE(isStreamUrl("rtsp.mp4"));
  EXPECT_FALSE(isStreamUrl("clip.mp4"));
  EXPECT_TRUE(mayNameFile("HTTP://host/clip.mp4"));
  EXPECT_FALSE(mayNameFile("rtsp://host/clip.mp4"));
}

TEST(StreamUrl, PasswordsAreShownAsStars) {
  EXPECT_EQ(withoutPassword("rtsp://viewer:S3cret@cam:554/live"),
            "rtsp://viewer:***@cam:554/live");
  // An @ in the password itself, and none in the path.
  EXPECT_EQ(withoutPassword("http://u:p@ss@host/a@b?x=@"),
            "http://u:***@host/a@b?x=@");
  // A user alone, a port, or no credentials at all: nothing to hide.
  EXPECT_EQ(withoutPassword("rtsp://viewer@cam/live"),
            "rtsp://viewer@cam/live");
  EXPECT_EQ(withoutPassword("rtsp://cam/a:b@c"), "rtsp://cam/a:b@c");
  // A / or ? in a password that was not escaped: hidden all the same.
  EXPECT_EQ(withoutPassword("rtsp://bob:pa/ss@cam/a@b"),
            "rtsp://bob:***@cam/a@b");
  EXPECT_EQ(withoutPassword("rtsp://bob:p?a#s@cam/live"),
            "rtsp://bob:***@cam/live");
  EXPECT_EQ(withoutPassword("http://u:@host/"), "http://u:@host/");
}

TEST(StreamUrl, PasswordsAreOverwrittenInPlace) {
  char argument[] = "rtsp://viewer:S3cret@cam/live";
  hidePassword(argument);
  EXPECT_STREQ(argument, "rtsp://viewer:***@cam/live");
  // Nothing of it is left past the shorter text either.
  EXPECT_EQ(std::string(argument, sizeof argument).find("ret"),
            std::string::npos);

  char shortOne[] = "rtsp://v:pw@cam/live";
  hidePassword(shortOne);
  EXPECT_STREQ(shortOne, "rtsp://v:**@cam/live");
}

}  // namespace
