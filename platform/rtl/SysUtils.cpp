/*
 * Provides the basic runtime services. An exception type caches its message as UTF-8. Strings
 * convert between UTF-8 and UTF-16, and code units map to upper case. Path helpers work on
 * PathDelim, and file system queries call POSIX with UTF-8 names. The command line is kept in a
 * function-local static vector that SetCommandLine fills and ParamCount and ParamStr read.
 */
#include "platform/rtl/SysUtils.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

// FWhat keeps a UTF-8 copy of FMessage. Both constructors and SetMessage refresh it whenever
// FMessage changes.
Exception::Exception(String Message) : FMessage(std::move(Message)), FWhat(StringToUtf8(FMessage)) {}

Exception::Exception(String Message, std::shared_ptr<const Exception> InnerException)
    : FMessage(std::move(Message)), FWhat(StringToUtf8(FMessage)), FInnerException(std::move(InnerException)) {}

void Exception::SetMessage(String Message) {
  FMessage = std::move(Message);
  FWhat = StringToUtf8(FMessage);
}

// Never fails. A malformed sequence gives U+FFFD and decoding resumes at the next byte. For
// example, E2 28 A1 gives U+FFFD, '(' and then U+FFFD.
String Utf8ToString(std::string_view Text) {
  String Result;
  Result.reserve(Text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(Text.data());
  const auto* end = p + Text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      Result.push_back(c);
      ++p;
      continue;
    }
    int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
    // extra -1 marks a bad lead byte. The second check stops a sequence that would run past the
    // end.
    bool ok = extra > 0 && end - p > extra;
    for (int i = 1; ok && i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Reject overlong forms, surrogates and values past U+10FFFF.
    if (ok && ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      Result.push_back(u'\uFFFD');
      ++p;
      continue;
    }
    // Code points above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, which gives D83D
    // and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      Result.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      Result.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      Result.push_back(static_cast<char16_t>(cp));
    }
    p += extra + 1;
  }
  return Result;
}

// Pairs of surrogates combine, while lone ones become '?'. D83D DE00 becomes 0x1F600, which is
// written as F0 9F 98 80.
std::string StringToUtf8(std::u16string_view Text) {
  std::string Result;
  Result.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    char32_t cp = Text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      Result.push_back('?');
      continue;
    }
    if (cp < 0x80) {
      Result.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      Result.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      Result.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      Result.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      Result.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      Result.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      Result.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      Result.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      Result.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      Result.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return Result;
}

// The ASCII digits are widened one for one.
String IntToStr(std::int64_t Value) {
  std::string s = std::to_string(Value);
  return String(s.begin(), s.end());
}

String SysErrorMessage(int ErrorCode) {
  char buffer[256];
  // GNU strerror_r returns the text, which may not live in the buffer.
  const char* text = strerror_r(ErrorCode, buffer, sizeof buffer);
  return Utf8ToString(text);
}

void RaiseLastOSError(int ErrorCode) {
  // The error code travels with the message.
  throw EInOutError(SysErrorMessage(ErrorCode), ErrorCode);
}

// Works one code unit at a time and keeps the length, which StartsWithNoCase depends on.
// Surrogates stay as they are, and so does any mapping that would leave the BMP or land on a
// surrogate. If C.UTF-8 is missing, only ASCII letters change.
String UpperCaseUnits(std::u16string_view Text) {
  // C.UTF-8 gives the Unicode simple mapping whatever the user's locale is.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  String Result(Text);
  for (char16_t& c : Result) {
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') c -= 32;
    } else if ((c < 0xD800 || c > 0xDFFF) && utf8) {
      auto upper = towupper_l(static_cast<wint_t>(c), utf8);
      if (upper <= 0xFFFF && (upper < 0xD800 || upper > 0xDFFF)) c = static_cast<char16_t>(upper);
    }
  }
  return Result;
}

String IncludeTrailingPathDelimiter(const String& Path) {
  // An empty path becomes the delimiter alone.
  if (!Path.empty() && Path.back() == PathDelim) return Path;
  return Path + PathDelim;
}

String ExcludeTrailingPathDelimiter(const String& Path) {
  // A path that is only the delimiter is kept, so the root stays the root.
  if (Path.size() > 1 && Path.back() == PathDelim) return Path.substr(0, Path.size() - 1);
  return Path;
}

// Keeps the final delimiter, which ExtractFileDir drops except at the root. A name with no
// delimiter gives an empty path.
String ExtractFilePath(const String& FileName) {
  auto pos = FileName.rfind(PathDelim);
  return pos == String::npos ? String() : FileName.substr(0, pos + 1);
}

String ExtractFileDir(const String& FileName) {
  auto pos = FileName.rfind(PathDelim);
  if (pos == String::npos) return String();
  return pos == 0 ? String(1, PathDelim) : FileName.substr(0, pos);
}

String ExtractFileName(const String& FileName) {
  auto pos = FileName.rfind(PathDelim);
  return pos == String::npos ? FileName : FileName.substr(pos + 1);
}

// Only prepends the working directory; "." and ".." parts are kept. If the working directory
// cannot be read, the name is returned unchanged.
String ExpandFileName(const String& FileName) {
  if (!FileName.empty() && FileName.front() == PathDelim) return FileName;
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  if (error) return FileName;
  return IncludeTrailingPathDelimiter(Utf8ToString(cwd.string())) + FileName;
}

bool FileExists(const String& FileName) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts.
  return ::stat(StringToUtf8(FileName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const String& Directory) {
  struct stat st {};
  return ::stat(StringToUtf8(Directory).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const String& FileName) {
  return ::unlink(StringToUtf8(FileName).c_str()) == 0;
}

bool CreateDir(const String& Directory) {
  // The umask still filters 0777, and missing parent directories are not created.
  return ::mkdir(StringToUtf8(Directory).c_str(), 0777) == 0;
}

String GetHomeDir() {
  // A non-empty HOME wins. Next comes the passwd entry, and last the delimiter alone.
  if (const char* home = std::getenv("HOME"); home && *home) return Utf8ToString(home);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return Utf8ToString(pw->pw_dir);
  return String(1, PathDelim);
}

namespace {
// Built on first use, so static initializers can call it in any order.
std::vector<String>& Params() {
  static std::vector<String> params;
  return params;
}
}  // namespace

void SetCommandLine(int Argc, char** Argv) {
  auto& params = Params();
  params.clear();
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // Index 0 is the resolved /proc/self/exe path when it can be read, or otherwise argv[0]. A
  // second call replaces every entry.
  params.push_back(error ? (Argc > 0 ? Utf8ToString(Argv[0]) : String()) : Utf8ToString(exe.string()));
  for (int i = 1; i < Argc; ++i) params.push_back(Utf8ToString(Argv[i]));
}

int ParamCount() {
  // The program name is not counted. Before SetCommandLine the count is 0.
  return Params().empty() ? 0 : static_cast<int>(Params().size()) - 1;
}

String ParamStr(int Index) {
  const auto& params = Params();
  // Before SetCommandLine, index 0 still resolves the executable. Other indexes, and any index out
  // of range, give an empty String.
  if (Index == 0 && params.empty()) {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? String() : Utf8ToString(exe.string());
  }
  return Index >= 0 && Index < static_cast<int>(params.size()) ? params[Index] : String();
}
