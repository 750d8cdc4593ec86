/*
 * Parses the command line into the process-wide switch set, which the other functions then read:
 * the server choice and both log channels test ProductSwitches, so ParseSwitches has to run first.
 * LogLine sends each line to standard output, the log file, or both, flushing after every line and
 * raising EInOutError on any failed write.
 */
#include "vlrv2constants/vlrv2Switches.h"

#include <cerrno>
#include <cstdio>
#include <memory>

const char16_t* const SwitchTexts[8] = {
    u"/nowebinterface", u"/loglevel0", u"/loglevel1",   u"/dev",
    u"/staging",        u"/fixedmonitor", u"/noupdates", u"/genhlpfiles",
};

TProductSwitches ProductSwitches;

void ParseSwitches() {
  const int count = ParamCount();
  for (int i = 1; i <= count; ++i) {
    const String parameter = ParamStr(i);
    // Matching is by substring, so one parameter such as "/dev/staging" sets both swDev and
    // swStaging; row is the bit number.
    for (int row = 0; row < 8; ++row)
      if (parameter.find(SwitchTexts[row]) != String::npos)
        ProductSwitches.Include(static_cast<TProductSwitch>(row));
  }
}

String GetServerBaseURL() {
  if (ProductSwitches.Contains(swStaging)) return Utf8ToString(VLRV2_STAGING_URL);
  if (ProductSwitches.Contains(swDev)) return Utf8ToString(VLRV2_DEVELOPMENT_URL);
  return Utf8ToString(VLRV2_PRODUCTION_URL);
}

String LogFileName() {
  return ExtractFilePath(ParamStr(0)) + u"vlrv2setup.log";
}

namespace {

struct TFileCloser {
  void operator()(std::FILE* File) const { std::fclose(File); }
};

[[noreturn]] void RaiseInOutError(int ErrorCode) {
  throw EInOutError(u"I/O error " + IntToStr(ErrorCode) + u": " + SysErrorMessage(ErrorCode), ErrorCode);
}

void WriteLine(std::FILE* Channel, const std::string& Line) {
  errno = 0;
  if (std::fwrite(Line.data(), 1, Line.size(), Channel) != Line.size() || std::fflush(Channel) != 0) {
    // A failed fwrite or fflush may leave errno at zero, so EIO is reported then; clearerr lets
    // later lines try again.
    int error = errno ? errno : EIO;
    std::clearerr(Channel);
    RaiseInOutError(error);
  }
}

}  // namespace

void LogLine(const String& Text) {
  const std::string line = StringToUtf8(Text) + "\n";
  if (ProductSwitches.Contains(swLogLevel0)) WriteLine(stdout, line);
  if (ProductSwitches.Contains(swLogLevel1)) {
    // Opened on the first line and kept for the life of the process.
    static std::unique_ptr<std::FILE, TFileCloser> logFile;
    if (!logFile) {
      logFile.reset(std::fopen(StringToUtf8(LogFileName()).c_str(), "ae"));
      if (!logFile) RaiseInOutError(errno);
    }
    WriteLine(logFile.get(), line);
  }
}
