/*
 * Checks switch parsing, server URL choice and the two log channels. ParseArgs rebuilds the global
 * command line behind a fake program name, clears ProductSwitches and parses again, so each check
 * must follow its own ParseArgs call. The log tests run a copy of logline_probe in a temporary
 * directory, with switches before "--" and log lines after. They check standard output,
 * vlrv2setup.log beside the probe, and exit code 2 with an "error:" line when logging throws.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/TestSupport.h"
#include "vlrv2constants/vlrv2Deployment.h"
#include "vlrv2constants/vlrv2Switches.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Args is taken by value, so inserting the program name leaves the caller's vector alone. The char
// pointers point into Args.
void ParseArgs(std::vector<std::string> Args) {
  Args.insert(Args.begin(), "vlrv2setup");
  std::vector<char*> argv;
  for (auto& a : Args) argv.push_back(a.data());
  SetCommandLine(static_cast<int>(argv.size()), argv.data());
  // Clearing first makes the bits depend only on this call's arguments.
  ProductSwitches.Reset();
  ParseSwitches();
}

struct TSwitchCase {
  std::vector<std::string> Args;
  unsigned Bits;
};

class SwitchParsing : public testing::TestWithParam<TSwitchCase> {};

TEST_P(SwitchParsing, SetsTheBitsOfEveryContainedSwitch) {
  ParseArgs(GetParam().Args);
  EXPECT_EQ(ProductSwitches.Bits(), GetParam().Bits);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SwitchParsing,
    testing::Values(TSwitchCase{{}, 0}, TSwitchCase{{"/dev", "/staging"}, 0x18}, TSwitchCase{{"/staging", "/dev"}, 0x18},
                    TSwitchCase{{"/loglevel0/dev"}, 0x0A}, TSwitchCase{{"/developer"}, 0x08},
                    TSwitchCase{{"/DEV"}, 0}, TSwitchCase{{"x/noupdatesx"}, 0x40},
                    TSwitchCase{{"/dev", "/dev/dev"}, 0x08},
                    TSwitchCase{{"/nowebinterface/loglevel0/loglevel1/dev/staging/fixedmonitor/noupdates/genhlpfiles"}, 0xFF},
                    TSwitchCase{{"/loglevel1", "plain", ""}, 0x04}, TSwitchCase{{"/genhlpfiles"}, 0x80},
                    TSwitchCase{{"/fixedmonitor"}, 0x20}, TSwitchCase{{"dev", "staging"}, 0}));

TEST(ServerChoice, StagingWinsOverDevelopmentWhichWinsOverProduction) {
  ParseArgs({});
  EXPECT_EQ(GetServerBaseURL(), Utf8ToString(VLRV2_TEST_PRODUCTION_URL));
  ParseArgs({"/dev"});
  EXPECT_EQ(GetServerBaseURL(), Utf8ToString(VLRV2_TEST_DEVELOPMENT_URL));
  // ShortcutArguments repeats only the switch that chose the server, and is empty for production.
  EXPECT_EQ(ShortcutArguments(), u"/dev");
  ParseArgs({"/dev", "/staging"});
  EXPECT_EQ(GetServerBaseURL(), Utf8ToString(VLRV2_TEST_STAGING_URL));
  EXPECT_EQ(ShortcutArguments(), u"/staging");
  ParseArgs({"/noupdates"});
  EXPECT_EQ(ShortcutArguments(), u"");
  // The URL left after the last parse is the production one, and it must not end in a slash.
  for (const String& url : {GetServerBaseURL()}) EXPECT_NE(url.back(), u'/');
}

// The log is checked through a copy of a probe program, so that its log
// file lands beside it in a directory of the test's own.
class LogChannels : public testing::Test {
protected:
  void SetUp() override {
    Probe = Dir / "logline_probe";
    // The copy puts the probe's log file inside Dir.
    fs::copy_file(BinaryDir() / "tests/runtime/logline_probe", Probe);
  }
  TTempDir Dir;
  fs::path Probe;
};

TEST_F(LogChannels, NoSwitchWritesNothing) {
  auto result = RunProgram(Probe, {"--", "Checking for installation folder"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out, "");
  EXPECT_FALSE(fs::exists(Dir / "vlrv2setup.log"));
}

TEST_F(LogChannels, ConsoleChannelWritesEachLineToStandardOutput) {
  auto result = RunProgram(Probe, {"/loglevel0", "--", "Checking for installation folder", "unpacking", "Grüße"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  // Non-ASCII UTF-8 passes through to standard output unchanged.
  EXPECT_EQ(result.Out, "Checking for installation folder\nunpacking\nGrüße\n");
  EXPECT_FALSE(fs::exists(Dir / "vlrv2setup.log"));
}

TEST_F(LogChannels, SecondChannelAppendsToTheLogFileBesideTheProgram) {
  WriteFile(Dir / "vlrv2setup.log", "earlier\n");
  auto result = RunProgram(Probe, {"/loglevel1", "--", "one", "two"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out, "");
  // The file channel appends to the existing text rather than truncating it, and both channels can
  // be active at once.
  EXPECT_EQ(ReadFile(Dir / "vlrv2setup.log"), "earlier\none\ntwo\n");

  result = RunProgram(Probe, {"/loglevel0/loglevel1", "--", "three"});
  EXPECT_EQ(result.Out, "three\n");
  EXPECT_EQ(ReadFile(Dir / "vlrv2setup.log"), "earlier\none\ntwo\nthree\n");
}

TEST_F(LogChannels, AFailedWriteRaisesAnInputOutputError) {
  // A log file that cannot be opened: a directory squats its name.
  fs::create_directory(Dir / "vlrv2setup.log");
  auto result = RunProgram(Probe, {"/loglevel1", "--", "line"});
  EXPECT_EQ(result.ExitCode, 2);
  // 21 is EISDIR, the error from opening the directory that holds the log's name.
  EXPECT_NE(result.Err.find("error: I/O error 21"), std::string::npos) << result.Err;
}

TEST(LogConsole, AFullStandardOutputRaisesAnInputOutputError) {
  // /dev/full refuses every write with ENOSPC.
  auto result = RunProgram("/bin/sh", {"-c", "\"$0\" /loglevel0 -- line > /dev/full",
                                (BinaryDir() / "tests/runtime/logline_probe").string()});
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_NE(result.Err.find("error: I/O error 28"), std::string::npos) << result.Err;
}

}  // namespace
