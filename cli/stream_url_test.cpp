#include "cli/stream_url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StreamUrl, AnySchemeMakesAUrl) {
  for (const char* url : {"rtsp://camera/live", "RTSP://camera/live",
                          "srt://127.0.0.1:9000", "https://host/clip.mp4",
                          "rtmps://host/app", "ftp://host/clip", "a+b.c-d://x"})
    EXPECT_TRUE(isUrl(url)) << url;
  for (const char* text :
       {"http:/host/clip.mp4", "rtsp.mp4", "clip.mp4", "1x://host", "://x"})
    EXPECT_FALSE(isUrl(text)) << text;
  EXPECT_EQ(fileUrlPath("file:///tmp/clip.mp4"), "/tmp/clip.mp4");
  EXPECT_EQ(fileUrlPath("FILE://localhost/tmp/a%20b%2Emp4"), "/tmp/a b.mp4");
  for (const char* other :
       {"http://host/clip.mp4", "file://host/clip.mp4", "file://clip.mp4"})
    EXPECT_EQ(fileUrlPath(other), std::nullopt) << other;
  EXPECT_TRUE(mayNameFile("HTTP://host/clip.mp4"));
  EXPECT_FALSE(mayNameFile("rtsp://host/clip.mp4"));
}

TEST(StreamUrl, PasswordsAreShownAsStarsWhateverTheScheme) {
  EXPECT_EQ(withoutSecrets("rtsp://viewer:S3cret@cam:554/live"),
            "rtsp://viewer:***@cam:554/live");
  EXPECT_EQ(withoutSecrets("rtmps://admin:S3cret@127.0.0.1:1935/app"),
            "rtmps://admin:***@127.0.0.1:1935/app");
  EXPECT_EQ(withoutSecrets("ftp://me:S3cret@host/clip.mp4"),
            "ftp://me:***@host/clip.mp4");
  // A user alone, a port, an empty password or no credentials at all:
  // nothing to hide.
  for (const char* url : {"rtsp://viewer@cam/live", "rtsp://viewer@cam:554/x",
                          "http://u:@host/", "rtsp://cam/a:b@c"})
    EXPECT_EQ(withoutSecrets(url), url);
}

TEST(StreamUrl, APasswordWithAnUnescapedDelimiterIsHiddenWhole) {
  // An @ beyond the host may end a password typed with a / ? # or @ in it:
  // everything up to it is hidden rather than a piece of the password.
  EXPECT_EQ(withoutSecrets("rtsp://u:p@s/s@cam"), "rtsp://u:***@cam");
  EXPECT_EQ(withoutSecrets("rtsp://bob:p?a#s@cam/live"),
            "rtsp://bob:***@cam/live");
  EXPECT_EQ(withoutSecrets("rtsp://user:1234/5@cam"), "rtsp://user:***@cam");
  EXPECT_EQ(withoutSecrets("http://u:p@ss@host/a@b"), "http://u:***@b");
  // A port with an @ only in the query: the query's own.
  EXPECT_EQ(withoutSecrets("rtsp://cam.local:554/live?token=a@b"),
            "rtsp://cam.local:554/live?token=***");
}

TEST(StreamUrl, SecretsInTheQueryAndRtmpKeysAreHidden) {
  EXPECT_EQ(
      withoutSecrets("http://cam/video.cgi?user=admin&password=SECRET&x=1"),
      "http://cam/video.cgi?user=admin&password=***&x=1");
  EXPECT_EQ(withoutSecrets("srt://host:9000?passphrase=abc;latency=20"),
            "srt://host:9000?passphrase=***;latency=20");
  EXPECT_EQ(withoutSecrets("http://h/s?Access_Token=t1&SIGNATURE=s"),
            "http://h/s?Access_Token=***&SIGNATURE=***");
  EXPECT_EQ(withoutSecrets("rtmp://host/live/abcd-1234?x=1"),
            "rtmp://host/live/***?x=1");
  EXPECT_EQ(withoutSecrets("rtmp://host/live/abcd-1234/"),
            "rtmp://host/live/***/");
  EXPECT_EQ(withoutSecrets("rtmp://host/app"), "rtmp://host/app");
  // A # is part of a value to some protocols: what follows it is read too.
  EXPECT_EQ(withoutSecrets("srt://h:1?streamid=#!::r=live,m=request&"
                           "passphrase=S3cretPhrase"),
            "srt://h:1?streamid=#!::r=live,m=request&passphrase=***");
  EXPECT_EQ(withoutSecrets("rtmp://u:pw@host/live/key?auth=z"),
            "rtmp://u:***@host/live/***?auth=***");
}

TEST(StreamUrl, SecretsAreOverwrittenInPlace) {
  char argument[] = "rtsp://viewer:S3cret@cam/live?token=T0ken";
  hideSecrets(argument);
  EXPECT_STREQ(argument, "rtsp://viewer:***@cam/live?token=***");
  // Nothing of them is left past the shorter text either.
  std::string all(argument, sizeof argument);
  EXPECT_EQ(all.find("ret"), std::string::npos);
  EXPECT_EQ(all.find("T0k"), std::string::npos);

  char shortOne[] = "rtsp://v:pw@cam/live?key=k";
  hideSecrets(shortOne);
  EXPECT_STREQ(shortOne, "rtsp://v:**@cam/live?key=*");
}

}  // namespace
