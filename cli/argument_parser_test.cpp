#include "cli/argument_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Parsed {
  ParseResult result;
  std::string out;
  std::string err;
  RunSettings settings;
  std::string sourcePath;  // settings.source.path points into the arguments
};

// Runs the parser on the arguments after the program name.
Parsed parse(std::vector<std::string> arguments) {
  std::vector<const char*> argv = {"pellux"};
  for (const std::string& argument : arguments)
    argv.push_back(argument.c_str());
  Parsed parsed;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  parsed.result = parseArguments(static_cast<int>(argv.size()), argv.data(),
                                 parsed.settings);
  parsed.sourcePath = parsed.settings.source.path;
  parsed.err = testing::internal::GetCapturedStderr();
  parsed.out = testing::internal::GetCapturedStdout();
  return parsed;
}

TEST(IsOption, IsADashFirstOrNothingAtAll) {
  EXPECT_TRUE(isOption("-nd"));
  EXPECT_TRUE(isOption("--help"));
  EXPECT_TRUE(isOption(""));
  EXPECT_FALSE(isOption("clip.avi"));
  EXPECT_FALSE(isOption("a-nd"));
}

TEST(Messages, NoArgumentsOnlyAnnounceVerbosity) {
  Parsed p = parse({});
  EXPECT_EQ(p.result, ParseResult::Run);
  EXPECT_EQ(p.out, "Verbose is on.\n");
  EXPECT_EQ(p.err, "");
}

TEST(Messages, FollowTheOrderOfTheArguments) {
  Parsed p = parse({"file.avi", "-nd", "out", "-no"});
  EXPECT_EQ(p.out,
            "Verbose is on.\n"
            "Input filename: file.avi\n"
            "No display.\n"
            "New output base filename: out\n"
            "No output.\n");
  EXPECT_EQ(p.sourcePath, "file.avi");
  EXPECT_STREQ(p.settings.ring.outputBase, "out");
  EXPECT_FALSE(p.settings.showImages);
  EXPECT_FALSE(p.settings.saveImages);
}

TEST(Messages, UnknownAndEmptyArgumentsAreReportedAndSkipped) {
  Parsed p = parse({"-x", ""});
  EXPECT_EQ(p.out,
            "Verbose is on.\n"
            "Invalid option detected: -x\n"
            "Invalid option detected: \n");
  EXPECT_EQ(p.result, ParseResult::Run);
}

TEST(Verbosity, NvAnywhereSilencesEarlierArgumentsToo) {
  Parsed p = parse({"file.avi", "-nd", "out", "-no", "-nv"});
  EXPECT_EQ(p.out, "");
  EXPECT_FALSE(p.settings.verbose);
  EXPECT_FALSE(p.settings.showImages);
  EXPECT_STREQ(p.settings.ring.outputBase, "out");
}

TEST(Verbosity, RangeEchoAndHelpIgnoreIt) {
  Parsed p = parse({"-sq", "5", "2", "-nv"});
  EXPECT_EQ(p.out, "v0:5, v1:2\n");
  EXPECT_EQ(p.settings.ring.firstIndex, 5);
  EXPECT_EQ(p.settings.ring.lastIndex, 2);
  p = parse({"-nv", "-h"});
  EXPECT_EQ(p.out, HELP_TEXT);
}

TEST(Verbosity, FirstPassLooksAtOperandsToo) {
  Parsed p = parse({"-e", "-nv"});
  EXPECT_EQ(p.out, "");
  EXPECT_STREQ(p.settings.ring.extension, "-nv");
  EXPECT_FALSE(p.settings.verbose);
}

TEST(Verbosity, OnlyOptionsCanTurnItOff) {
  Parsed p = parse({"x-nv"});
  EXPECT_TRUE(p.settings.verbose);
  EXPECT_EQ(p.out, "Verbose is on.\nInput filename: x-nv\n");
}

TEST(Matching, KeysMatchAsSubstrings) {
  EXPECT_EQ(parse({"--help"}).result, ParseResult::HelpShown);
  EXPECT_EQ(parse({"-help"}).result, ParseResult::HelpShown);
  EXPECT_STREQ(parse({"-ext", "png"}).settings.ring.extension, "png");
  EXPECT_EQ(parse({"--zp", "5"}).settings.ring.paddingWidth, 5);
}

TEST(Matching, EarlierRowsWin) {
  Parsed p = parse({"-no-help"});
  EXPECT_EQ(p.result, ParseResult::Run);
  EXPECT_FALSE(p.settings.saveImages);
  EXPECT_EQ(p.out, "Verbose is on.\nNo output.\n");

  p = parse({"-nodisplay"});
  EXPECT_FALSE(p.settings.saveImages);
  EXPECT_TRUE(p.settings.showImages);

  p = parse({"-np"});
  EXPECT_EQ(p.out, "Verbose is on.\n");
}

TEST(Help, StopsAtOnceAndIsPrintedWhole) {
  Parsed p = parse({"-nd", "-h", "x"});
  EXPECT_EQ(p.result, ParseResult::HelpShown);
  EXPECT_EQ(p.out, std::string("Verbose is on.\nNo display.\n") + HELP_TEXT);
  EXPECT_STREQ(p.settings.ring.outputBase, "f");  // x was not looked at
}

TEST(Positionals, FirstIsInputLaterOnesReplaceTheBase) {
  Parsed p = parse({"a", "b", "c"});
  EXPECT_EQ(p.sourcePath, "a");
  EXPECT_STREQ(p.settings.ring.outputBase, "c");
  EXPECT_EQ(p.out,
            "Verbose is on.\nInput filename: a\n"
            "New output base filename: b\nNew output base filename: c\n");
}

TEST(Positionals, OnlyPositionOneIsTheInput) {
  Parsed p = parse({"-nd", "clip.avi"});
  EXPECT_EQ(p.settings.source.kind, SourceKind::CameraIndex);
  EXPECT_STREQ(p.settings.ring.outputBase, "clip.avi");
}

TEST(Positionals, ASourceFromTheEnvironmentIsNotEchoed) {
  const char* url = "rtsp://user:secret@cam/live";
  ASSERT_EQ(setenv(SOURCE_VARIABLE, url, 1), 0);
  Parsed p = parse({"-nd", "out"});
  ASSERT_EQ(unsetenv(SOURCE_VARIABLE), 0);
  EXPECT_EQ(p.settings.source.kind, SourceKind::NetworkStream);
  EXPECT_EQ(p.sourcePath, url);
  EXPECT_STREQ(p.settings.ring.outputBase, "out");
  EXPECT_EQ(p.out,
            "Verbose is on.\nNo display.\nNew output base filename: out\n");
}

TEST(Operands, AreTakenWhateverTheyLookLike) {
  Parsed p = parse({"-sq", "-5", "5", "-e", "-nd", "out"});
  EXPECT_EQ(p.settings.ring.firstIndex, -5);
  EXPECT_EQ(p.settings.ring.lastIndex, 5);
  EXPECT_STREQ(p.settings.ring.extension, "-nd");
  EXPECT_TRUE(p.settings.showImages);
  EXPECT_STREQ(p.settings.ring.outputBase, "out");
  EXPECT_EQ(p.out,
            "Verbose is on.\nv0:-5, v1:5\nNew output base filename: out\n");
}

TEST(Operands, NumbersReadByAtoiRules) {
  EXPECT_EQ(parse({"-zp", "abc"}).settings.ring.paddingWidth, 0);
  EXPECT_EQ(parse({"-zp", "-2"}).settings.ring.paddingWidth, -2);
  Parsed p = parse({"-sq", "9999999999", "x"});
  EXPECT_EQ(p.settings.ring.firstIndex, INT32_MAX);
  EXPECT_EQ(p.settings.ring.lastIndex, 0);
}

TEST(Operands, MissingAtTheEndChangeNothing) {
  for (const char* option : {"-e", "-zp", "-fps", "-size", "-sq", "-latest"}) {
    Parsed p = parse({option});
    EXPECT_EQ(p.result, ParseResult::Run) << option;
    EXPECT_EQ(p.out, std::string("Verbose is on.\nMissing value for ") +
                         option + ": option ignored.\n");
  }
  Parsed p = parse({"-sq", "7"});
  EXPECT_EQ(p.settings.ring.firstIndex, 0);
  EXPECT_EQ(p.settings.ring.lastIndex, 10);
  EXPECT_STREQ(p.settings.ring.outputBase, "f");  // 7 is not a base name
  EXPECT_EQ(p.out, "Verbose is on.\nMissing value for -sq: option ignored.\n");

  p = parse({"-nv", "-e"});
  EXPECT_EQ(p.out, "");
  EXPECT_STREQ(p.settings.ring.extension, "jpg");
}

TEST(CameraOptions, RateIsAPositiveNumberOrTheCamerasOwn) {
  EXPECT_EQ(parse({"-fps", "0.2"}).settings.frameRate, 0.2);
  EXPECT_EQ(parse({"-fps", " 15fps"}).settings.frameRate, 15);
  for (const char* own : {"0", "-5", "nan", "inf", "fast", "1e999"})
    EXPECT_EQ(parse({"-fps", own}).settings.frameRate, 0) << own;
}

TEST(CameraOptions, SizeIsTwoWholeNumbersOrRefused) {
  Parsed p = parse({"-nv", "-size", "1280x720"});
  EXPECT_EQ(p.result, ParseResult::Run);
  EXPECT_EQ(p.settings.frameSize.width, 1280);
  EXPECT_EQ(p.settings.frameSize.height, 720);
  EXPECT_EQ(parse({"-size", "65535x1"}).result, ParseResult::Run);
  for (const char* malformed :
       {"1280", "1280x", "x720", "1280X720", "0x720", "1280x0", "-1x5", "+5x5",
        "5x+5", " 5x5", "5x5 ", "65536x1", "99999999999x1", ""}) {
    p = parse({"-nv", "-size", malformed, "-h"});
    EXPECT_EQ(p.result, ParseResult::Refused) << malformed;
    EXPECT_EQ(p.err, std::string("Invalid size: ") + malformed +
                         "\n\t-size WxH Asks a camera for frames of this "
                         "size, as in 1280x720.\n");
    EXPECT_EQ(p.settings.frameSize.width, 0);
  }
}

TEST(TextFields, FillToCapacityButRefuseMore) {
  std::string base(OUTPUT_BASE_SIZE - 1, 'b');
  Parsed p = parse({"in", base});
  EXPECT_EQ(p.result, ParseResult::Run);
  EXPECT_EQ(std::string(p.settings.ring.outputBase), base);

  p = parse({"in", base + "b"});
  EXPECT_EQ(p.result, ParseResult::Refused);
  EXPECT_EQ(p.err,
            "Output base filename is too long: at most 255 characters.\n");
  EXPECT_STREQ(p.settings.ring.outputBase, "f");

  p = parse({"-e", std::string(EXTENSION_SIZE, 'e'), "-h"});
  EXPECT_EQ(p.result, ParseResult::Refused);  // stops before the help
  EXPECT_EQ(p.err, "Extension is too long: at most 249 characters.\n");
  EXPECT_EQ(p.out, "Verbose is on.\n");
}

}  // namespace
