// Strings, exceptions and the file and path helpers every unit shares.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Text is UTF-16 throughout; conversions happen only at the edges.
using String = std::u16string;
using TBytes = std::vector<std::uint8_t>;

constexpr char16_t PathDelim = u'/';

// The root of the objects that raise events; handlers receive the sender as
// a TObject*.
class TObject {
public:
  virtual ~TObject() = default;
};

// The root of every error the program raises. An error may carry the error
// that caused it; the error display shows the innermost non-empty message.
class Exception : public std::exception {
public:
  explicit Exception(String Message);
  Exception(String Message, std::shared_ptr<const Exception> InnerException);

  const String& Message() const noexcept { return FMessage; }
  void SetMessage(String Message);
  const Exception* InnerException() const noexcept { return FInnerException.get(); }
  const char* what() const noexcept override { return FWhat.c_str(); }

private:
  String FMessage;
  std::string FWhat;
  std::shared_ptr<const Exception> FInnerException;
};

// The silent abort: the error display shows nothing for it.
class EAbort : public Exception { using Exception::Exception; };
class EConvertError : public Exception { using Exception::Exception; };
class EOutOfMemory : public Exception { using Exception::Exception; };
class EResNotFound : public Exception { using Exception::Exception; };
class EOSError : public Exception {
public:
  EOSError(String Message, int ErrorCode) : Exception(std::move(Message)), FErrorCode(ErrorCode) {}
  int ErrorCode() const noexcept { return FErrorCode; }
private:
  int FErrorCode;
};
// An input/output failure of a text channel; carries the system's error code.
class EInOutError : public Exception {
public:
  EInOutError(String Message, int ErrorCode) : Exception(std::move(Message)), FErrorCode(ErrorCode) {}
  int ErrorCode() const noexcept { return FErrorCode; }
private:
  int FErrorCode;
};
class EStreamError : public Exception { using Exception::Exception; };
class EFileStreamError : public EStreamError { using EStreamError::EStreamError; };
// "Cannot create file "<path>". <reason>"
class EFCreateError : public EFileStreamError { using EFileStreamError::EFileStreamError; };
// "Cannot open file "<path>". <reason>"
class EFOpenError : public EFileStreamError { using EFileStreamError::EFileStreamError; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };

// UTF-8 and UTF-16. Invalid UTF-8 bytes decode as U+FFFD; lone surrogates
// encode as "?".
String Utf8ToString(std::string_view Text);
std::string StringToUtf8(std::u16string_view Text);
inline String operator""_S(const char* Text, std::size_t Length) { return Utf8ToString({Text, Length}); }

String IntToStr(std::int64_t Value);

// The system's text for an errno value.
String SysErrorMessage(int ErrorCode);
// EInOutError for the given errno, with the system's text.
[[noreturn]] void RaiseLastOSError(int ErrorCode);

// Per-unit simple upper-case mapping: the length never changes and
// surrogates stay as they are.
String UpperCaseUnits(std::u16string_view Text);

// Path helpers. A directory used as a prefix ends in PathDelim.
String IncludeTrailingPathDelimiter(const String& Path);
String ExcludeTrailingPathDelimiter(const String& Path);
String ExtractFilePath(const String& FileName);  // with its trailing delimiter
String ExtractFileDir(const String& FileName);   // without it
String ExtractFileName(const String& FileName);
String ExpandFileName(const String& FileName);
bool FileExists(const String& FileName);         // a regular file, links followed
bool DirectoryExists(const String& Directory);  // links followed
bool DeleteFile(const String& FileName);
// One level only; false on failure.
bool CreateDir(const String& Directory);
String GetHomeDir();

// The process's command line. Parameter 0 is the full path of the running
// executable.
void SetCommandLine(int Argc, char** Argv);
int ParamCount();
String ParamStr(int Index);
