/*
 * Converts integers, floats, dates and times to and from String under a TFormatSettings.
 * FromLocale starts from Invariant and then overrides separators, pictures, AM/PM strings and
 * names with the environment's LC_TIME and LC_NUMERIC answers from nl_langinfo_l. The process-wide
 * FormatSettings is built this way during static initialization. TDateTime values are encoded and
 * decoded through day counts from 0001-01-01, with SplitDateTime separating whole days from
 * milliseconds. FormatDateTime interprets pictures and recurses for the c, t and ddddd tokens. The
 * parsers run a TScanner that reads the numbers in the order implied by the short date picture.
 */
#include "platform/rtl/Conversions.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <sys/time.h>

namespace {

// Equals 24 * 60 * 60 * 1000. It turns the fraction of a day into milliseconds and back.
constexpr double MSecsPerDay = 86400000.0;

// Index 0 is January for the months and Sunday for the days, the same order as ABMON_1 and ABDAY_1
// in FromLocale.
const char* const CMonthShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const CMonthLong[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
const char* const CDayShort[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const CDayLong[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The name arrays of a fresh TFormatSettings are empty, so Invariant needs this call to fill all
// four of them.
void SetCNames(TFormatSettings& S) {
  for (int i = 0; i < 12; ++i) {
    S.ShortMonthNames[i] = Utf8ToString(CMonthShort[i]);
    S.LongMonthNames[i] = Utf8ToString(CMonthLong[i]);
  }
  for (int i = 0; i < 7; ++i) {
    S.ShortDayNames[i] = Utf8ToString(CDayShort[i]);
    S.LongDayNames[i] = Utf8ToString(CDayLong[i]);
  }
}

// Turns a strftime picture into ours; returns false for directives we do
// not map, so that the default stays.
bool PictureFromStrftime(const std::string& Fmt, String& Picture, char16_t& Separator, bool Date) {
  // out collects the picture with the locale's own separator still in place. separator is the
  // first literal character that is not a blank, or else the one implied by %F, %D, %T, %R or %r.
  String out;
  char16_t separator = 0;
  for (std::size_t i = 0; i < Fmt.size(); ++i) {
    char c = Fmt[i];
    if (c != '%') {
      // In our pictures quotes mark literal text, so a format that contains them is refused.
      if (c == '\'' || c == '"') return false;
      if (!separator && c != ' ') separator = static_cast<char16_t>(static_cast<unsigned char>(c));
      out += static_cast<char16_t>(static_cast<unsigned char>(c));
      continue;
    }
    // A lone '%' at the end rejects the whole format.
    if (++i >= Fmt.size()) return false;
    // Skips the E and O modifiers and the -, _ and 0 flags, so %Ey and %-d read as %y and %d.
    char d = Fmt[i];
    while ((d == 'E' || d == 'O' || d == '-' || d == '_' || d == '0') && i + 1 < Fmt.size()) d = Fmt[++i];
    switch (d) {
      case 'd': out += u"dd"; break;
      case 'e': out += u"d"; break;
      case 'm': out += u"mm"; break;
      case 'b': case 'h': out += u"mmm"; break;
      case 'B': out += u"mmmm"; break;
      case 'a': out += u"ddd"; break;
      case 'A': out += u"dddd"; break;
      case 'y': case 'Y': case 'C': out += u"yyyy"; break;
      case 'F': out += u"yyyy-mm-dd"; if (!separator) separator = u'-'; break;
      case 'D': out += u"mm/dd/yyyy"; if (!separator) separator = u'/'; break;
      case 'H': out += u"hh"; break;
      case 'k': out += u"h"; break;
      case 'I': out += u"hh"; break;
      case 'l': out += u"h"; break;
      case 'M': out += u"nn"; break;
      case 'S': out += u"ss"; break;
      case 'p': case 'P': out += u"AMPM"; break;
      case 'T': out += u"hh:nn:ss"; if (!separator) separator = u':'; break;
      case 'R': out += u"hh:nn"; if (!separator) separator = u':'; break;
      case 'r': out += u"hh:nn:ss AMPM"; if (!separator) separator = u':'; break;
      case 'Z': case 'z': break;
      default: return false;
    }
  }
  // A picture with no separator, such as one built from "%H%M", is refused so that the default
  // stays.
  if (out.empty() || !separator) return false;
  // Our pictures write the separators through "/" and ":".
  String picture;
  // Example: "%d.%m.%Y" gives out "dd.mm.yyyy" with separator '.', and the picture becomes
  // "dd/mm/yyyy". FormatDateTime later writes '.' back through DateSeparator.
  for (char16_t c : out) picture += c == separator ? (Date ? u'/' : u':') : c;
  Picture = picture;
  Separator = separator;
  return true;
}

}  // namespace

// Uses the default member values plus the English names.
TFormatSettings TFormatSettings::Invariant() {
  TFormatSettings S;
  SetCNames(S);
  return S;
}

// Passing "" to newlocale takes the categories from the environment. If that fails, the invariant
// settings are returned unchanged.
TFormatSettings TFormatSettings::FromLocale() {
  TFormatSettings S = Invariant();
  locale_t loc = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (!loc) return S;
  // Copies each answer into a std::string before the next query is made.
  auto text = [&](nl_item Item) { return std::string(nl_langinfo_l(Item, loc)); };
  String decimal = Utf8ToString(text(RADIXCHAR));
  // A separator longer than one code unit is ignored and the default '.' is kept.
  if (decimal.size() == 1) S.DecimalSeparator = decimal[0];
  String thousand = Utf8ToString(text(THOUSEP));
  // When THOUSEP is empty or longer than one unit, the code picks whichever of '.' and ',' is not
  // the decimal separator. With decimal ',' it picks '.'.
  S.ThousandSeparator = thousand.size() == 1 ? thousand[0] : (S.DecimalSeparator == u',' ? u'.' : u',');
  String picture;
  // Left unset on purpose; it is read only after PictureFromStrftime has succeeded and assigned
  // it.
  char16_t separator;
  if (PictureFromStrftime(text(D_FMT), picture, separator, true)) {
    S.ShortDateFormat = picture;
    S.DateSeparator = separator;
  }
  if (PictureFromStrftime(text(T_FMT), picture, separator, false)) {
    S.LongTimeFormat = picture;
    S.TimeSeparator = separator;
    // The short time is the long one without its seconds.
    auto p = picture.find(u":ss");
    S.ShortTimeFormat = p == String::npos ? picture : picture.substr(0, p) + picture.substr(p + 3);
  }
  // Locales that give empty markers keep the defaults "AM" and "PM"; both markers must be present
  // before either one is replaced.
  String am = Utf8ToString(text(AM_STR)), pm = Utf8ToString(text(PM_STR));
  if (!am.empty() && !pm.empty()) {
    S.TimeAMString = am;
    S.TimePMString = pm;
  }
  static const nl_item Abmon[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4, ABMON_5, ABMON_6,
                                    ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  static const nl_item Mon[12] = {MON_1, MON_2, MON_3, MON_4, MON_5, MON_6,
                                  MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  static const nl_item Abday[7] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
  static const nl_item Day[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
  // Replaces the English names with the locale's names. ABDAY_1 and DAY_1 are Sunday, which
  // matches the Sunday-first arrays.
  for (int i = 0; i < 12; ++i) {
    S.ShortMonthNames[i] = Utf8ToString(text(Abmon[i]));
    S.LongMonthNames[i] = Utf8ToString(text(Mon[i]));
  }
  for (int i = 0; i < 7; ++i) {
    S.ShortDayNames[i] = Utf8ToString(text(Abday[i]));
    S.LongDayNames[i] = Utf8ToString(text(Day[i]));
  }
  // Freed only after the last query; every answer has already been copied.
  freelocale(loc);
  return S;
}

// Filled during static initialization, before main runs. Static initializers in other translation
// units may run before this one and see the settings still unfilled.
TFormatSettings FormatSettings = TFormatSettings::FromLocale();

// ---------------------------------------------------------------------------
// Integers

bool TryStrToInt(const String& S, std::int32_t& Value) {
  // Leading blanks are skipped, but trailing ones are not. Then come an optional sign, an optional
  // hex prefix and the digits, which are collected in 64 bits.
  std::size_t i = 0, n = S.size();
  while (i < n && S[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (S[i] == u'+' || S[i] == u'-')) {
    negative = S[i] == u'-';
    ++i;
  }
  bool hex = false;
  // "$", "x" and "0x" each start hex digits, so "-$10" gives -16.
  if (i < n && (S[i] == u'$' || S[i] == u'x' || S[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && S[i] == u'0' && (S[i + 1] == u'x' || S[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  // Nothing left after the sign or prefix fails, as with "", "-" or "$".
  if (i >= n) return false;
  std::uint64_t v = 0;
  for (; i < n; ++i) {
    char16_t c = S[i];
    unsigned digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (hex && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (hex && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    else return false;
    // The bound is checked after every digit, so v stays at or below 2^32 and cannot overflow 64
    // bits.
    v = v * (hex ? 16 : 10) + digit;
    // The decimal limit is 0x80000000 so that "-2147483648" can pass. A positive value of that
    // size is rejected further down.
    if (v > (hex ? 0xFFFFFFFFull : 0x80000000ull)) return false;
  }
  if (hex) {
    auto u = static_cast<std::uint32_t>(v);
    // Hex wraps at 32 bits: "$FFFFFFFF" gives -1, and so does "-$1".
    if (negative) u = 0u - u;
    Value = static_cast<std::int32_t>(u);
    return true;
  }
  if (!negative && v > 0x7FFFFFFFull) return false;
  // Negating through int64 keeps 2^31 from overflowing before the narrowing cast.
  Value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
  return true;
}

std::int32_t StrToIntDef(const String& S, std::int32_t Default) {
  std::int32_t v;
  return TryStrToInt(S, v) ? v : Default;
}

std::int32_t StrToInt(const String& S) {
  std::int32_t v;
  if (!TryStrToInt(S, v)) throw EConvertError(u"'" + S + u"' is not a valid integer value");
  return v;
}

// ---------------------------------------------------------------------------
// Floats

String FloatToStr(double Value, const TFormatSettings& Settings) {
  // These three cases come first. Negative zero compares equal to 0 and also returns "0".
  if (std::isnan(Value)) return u"NAN";
  if (std::isinf(Value)) return Value > 0 ? u"INF" : u"-INF";
  if (Value == 0) return u"0";
  // 15 significant digits and the decimal exponent.
  char buffer[64];
  // "%.14e" writes one digit, a point and 14 more digits, so printf rounds to 15 significant
  // digits. 1234.5 becomes "1.23450000000000e+03".
  std::snprintf(buffer, sizeof buffer, "%.14e", Value);
  std::string s(buffer);
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  auto e = s.find('e');
  int exponent = std::atoi(s.c_str() + e + 1);
  // Drops the point and trims trailing zeros. In the example, digits becomes "12345" and exponent
  // is 3.
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  // '\x01' marks the decimal point until the last loop puts in Settings.DecimalSeparator. 1e15
  // gives "1E15", and 1.5e-6 gives "1.5E-6".
  if (exponent >= 15 || exponent < -5) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += '\x01' + digits.substr(1);
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    // 0.00123 has exponent -3, giving "0", the separator, "00" and then "123".
    out = "0\x01" + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    // 1234.5 gives intDigits 4, so the result is "1234", the separator and "5". 1200 has digits
    // "12", padded with zeros to "1200".
    auto intDigits = static_cast<std::size_t>(exponent + 1);
    if (digits.size() <= intDigits) {
      out = digits + std::string(intDigits - digits.size(), '0');
    } else {
      out = digits.substr(0, intDigits) + '\x01' + digits.substr(intDigits);
    }
  }
  String Result = negative ? u"-" : u"";
  // The separator goes in last, so any char16_t can serve even though out is 8-bit.
  for (char c : out) Result += c == '\x01' ? Settings.DecimalSeparator : static_cast<char16_t>(c);
  return Result;
}

bool TryStrToFloat(const String& S, double& Value, const TFormatSettings& Settings) {
  // Blanks are trimmed at both ends. What remains must be an optional sign, digits, an optional
  // fraction after Settings.DecimalSeparator, and an optional exponent. Thousand separators are
  // not accepted, and neither are the "NAN" and "INF" texts that FloatToStr writes.
  std::size_t i = 0, n = S.size();
  while (i < n && S[i] == u' ') ++i;
  while (n > i && S[n - 1] == u' ') --n;
  std::string text;
  if (i < n && (S[i] == u'+' || S[i] == u'-')) text += static_cast<char>(S[i++]);
  std::size_t mantissaDigits = 0;
  while (i < n && S[i] >= u'0' && S[i] <= u'9') { text += static_cast<char>(S[i++]); ++mantissaDigits; }
  if (i < n && S[i] == Settings.DecimalSeparator) {
    text += '.';
    ++i;
    while (i < n && S[i] >= u'0' && S[i] <= u'9') { text += static_cast<char>(S[i++]); ++mantissaDigits; }
  }
  // At least one digit is needed on one side of the separator: ".5" and "5." pass, but "." fails.
  if (mantissaDigits == 0) return false;
  if (i < n && (S[i] == u'e' || S[i] == u'E')) {
    text += 'e';
    ++i;
    if (i < n && (S[i] == u'+' || S[i] == u'-')) text += static_cast<char>(S[i++]);
    std::size_t expDigits = 0;
    while (i < n && S[i] >= u'0' && S[i] <= u'9') { text += static_cast<char>(S[i++]); ++expDigits; }
    if (expDigits == 0) return false;
  }
  if (i != n) return false;
  // The C locale is created once, so strtod_l reads the '.' put into text whatever the process
  // locale is.
  static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  char* end = nullptr;
  double v = strtod_l(text.c_str(), &end, c);
  // Overflow to infinity fails. Underflow to zero is accepted.
  if (end != text.c_str() + text.size() || std::isinf(v)) return false;
  Value = v;
  return true;
}

double StrToFloat(const String& S, const TFormatSettings& Settings) {
  double v;
  if (!TryStrToFloat(S, v, Settings)) throw EConvertError(u"'" + S + u"' is not a valid floating point value");
  return v;
}

// ---------------------------------------------------------------------------
// Dates and times

namespace {

// The serial of 1899-12-30 when 0001-01-01 is day 1.
constexpr int DateDelta = 693594;

// Month must be 1..12. TryEncodeDate checks the month before it calls this.
int DaysInMonth(int Year, int Month) {
  static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

// Splits into whole days and milliseconds of the day, the fraction always
// counting forwards from midnight.
void SplitDateTime(TDateTime Value, long long& Days, long long& MSecs) {
  // trunc moves toward zero, and the fraction's magnitude counts from midnight. So -1.25 gives
  // Days -1 and MSecs 21600000, which is 06:00.
  double whole = std::trunc(Value);
  double frac = std::fabs(Value - whole);
  MSecs = std::llround(frac * MSecsPerDay);
  Days = static_cast<long long>(whole);
  // Rounding can reach a whole day, for example 0.999999999999. That day is carried into Days,
  // away from zero for negative values.
  if (MSecs >= 86400000) {
    MSecs -= 86400000;
    Days += Value < 0 ? -1 : 1;
  }
}

// Pads with zeros on the left up to Width and never cuts, so Pad(2024, 2) is "2024".
String Pad(int Value, int Width) {
  String s = IntToStr(Value);
  while (static_cast<int>(s.size()) < Width) s.insert(s.begin(), u'0');
  return s;
}

// A prefix that runs past the end of S gives false. The comparison works because UpperCaseUnits
// keeps the length.
bool StartsWithNoCase(const String& S, std::size_t At, const String& Prefix) {
  if (At + Prefix.size() > S.size()) return false;
  return UpperCaseUnits(std::u16string_view(S).substr(At, Prefix.size())) == UpperCaseUnits(Prefix);
}

}  // namespace

// Gregorian rule: 1900 is not a leap year, but 2000 is.
bool IsLeapYear(int Year) {
  return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

// Counts days in the proleptic Gregorian calendar with 0001-01-01 as day 1. For 1899-12-30, y =
// 1898 gives 692770 + 474 - 18 + 4 = 693230; adding 30 and the 334 days of January..November gives
// 693594, which is DateDelta, so the result is 0.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  long long y = Year - 1;
  long long days = y * 365 + y / 4 - y / 100 + y / 400 + Day;
  for (int m = 1; m < Month; ++m) days += DaysInMonth(Year, m);
  Date = static_cast<double>(days - DateDelta);
  return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999) return false;
  // 06:00 gives 21600000 / 86400000 = 0.25.
  Time = (((Hour * 60.0 + Min) * 60.0 + Sec) * 1000.0 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime d;
  if (!TryEncodeDate(Year, Month, Day, d)) throw EConvertError(u"Invalid argument to date encode");
  return d;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime t;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, t)) throw EConvertError(u"Invalid argument to time encode");
  return t;
}

void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day) {
  long long days, msecs;
  SplitDateTime(Date, days, msecs);
  // Dates before 0001-01-01 decode to all zeros.
  long long t = days + DateDelta - 1;  // days since 0001-01-01
  if (t < 0) {
    Year = Month = Day = 0;
    return;
  }
  long long y = 1;
  // Takes off 400-year cycles of 146097 days, then centuries of 36524, 4-year cycles of 1461, then
  // years of 365. c and a are capped at 3 because the last day of a cycle would otherwise count as
  // a fifth unit. For example, t = 1460 is 0004-12-31: a is capped at 3, which leaves t = 365, day
  // 366 of leap year 4.
  y += (t / 146097) * 400; t %= 146097;
  long long c = t / 36524; if (c == 4) c = 3; y += c * 100; t -= c * 36524;
  y += (t / 1461) * 4; t %= 1461;
  long long a = t / 365; if (a == 4) a = 3; y += a; t -= a * 365;
  Year = static_cast<int>(y);
  // Now t is the 0-based day within Year, and each whole month is subtracted in turn.
  Month = 1;
  while (t >= DaysInMonth(Year, Month)) t -= DaysInMonth(Year, Month++);
  Day = static_cast<int>(t) + 1;
}

void DecodeTime(TDateTime Time, int& Hour, int& Min, int& Sec, int& MSec) {
  long long days, msecs;
  // Only the milliseconds of the day are used. SplitDateTime has already made them count forward
  // for negative values.
  SplitDateTime(Time, days, msecs);
  Hour = static_cast<int>(msecs / 3600000);
  Min = static_cast<int>(msecs / 60000 % 60);
  Sec = static_cast<int>(msecs / 1000 % 60);
  MSec = static_cast<int>(msecs % 1000);
}

int DayOfWeek(TDateTime Date) {
  long long days, msecs;
  SplitDateTime(Date, days, msecs);
  // 1899-12-30 was a Saturday.
  long long d = (days + 6) % 7;
  // In C++, % keeps the sign of the dividend. Days -7 gives -1, which becomes 6 here, so the
  // result is 7, Saturday.
  if (d < 0) d += 7;
  return static_cast<int>(d) + 1;
}

TDateTime Now() {
  timeval tv {};
  gettimeofday(&tv, nullptr);
  std::time_t secs = tv.tv_sec;
  std::tm local {};
  localtime_r(&secs, &local);
  TDateTime d = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // tm_sec can be 60 for a leap second, which EncodeTime would reject. Microseconds are cut to
  // whole milliseconds.
  return d + EncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                        static_cast<int>(tv.tv_usec / 1000));
}

TDateTime Date() {
  // Removing the fraction is enough because current times are positive.
  return std::trunc(Now());
}

String FormatDateTime(const String& Format, TDateTime DateTime, const TFormatSettings& Settings) {
  int year, month, day, hour, minute, second, msec;
  DecodeDate(DateTime, year, month, day);
  // The value is decoded once. The picture is then read left to right; letters match in either
  // case, and a run of one letter forms a single token.
  DecodeTime(DateTime, hour, minute, second, msec);
  // An "h" seen before makes a following "m" the minutes.
  bool afterHour = false;
  // AM/PM anywhere in the picture makes the hours twelve-hour.
  bool twelve = false;
  // This pre-scan makes an "h" that comes before the marker twelve-hour as well.
  for (std::size_t i = 0; i < Format.size(); ++i)
    if (StartsWithNoCase(Format, i, u"AM/PM") || StartsWithNoCase(Format, i, u"A/P") || StartsWithNoCase(Format, i, u"AMPM"))
      twelve = true;
  String Result;
  const std::size_t n = Format.size();
  std::size_t i = 0;
  auto run = [&](char16_t c) {
    std::size_t j = i;
    while (j < n && (Format[j] == c || Format[j] == (c ^ 0x20))) ++j;
    return j - i;
  };
  while (i < n) {
    char16_t c = Format[i];
    char16_t lower = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    if (c == u'\'' || c == u'"') {
      std::size_t j = Format.find(c, i + 1);
      // An unclosed quote makes the rest of the picture literal.
      if (j == String::npos) j = n;
      Result += Format.substr(i + 1, j - i - 1);
      i = j < n ? j + 1 : n;
    } else if (c == u'/') {
      Result += Settings.DateSeparator;
      ++i;
    } else if (c == u':') {
      Result += Settings.TimeSeparator;
      ++i;
    } else if (lower == u'a' && StartsWithNoCase(Format, i, u"AM/PM")) {
      // The case of the first letter alone chooses "AM"/"PM" or "am"/"pm".
      Result += hour < 12 ? (Format[i] == u'a' ? u"am" : u"AM") : (Format[i] == u'a' ? u"pm" : u"PM");
      i += 5;
    } else if (lower == u'a' && StartsWithNoCase(Format, i, u"A/P")) {
      Result += hour < 12 ? (Format[i] == u'a' ? u"a" : u"A") : (Format[i] == u'a' ? u"p" : u"P");
      i += 3;
    } else if (lower == u'a' && StartsWithNoCase(Format, i, u"AMPM")) {
      Result += hour < 12 ? Settings.TimeAMString : Settings.TimePMString;
      i += 4;
    } else if (lower == u'd') {
      std::size_t k = run(u'd');
      if (k == 1) Result += IntToStr(day);
      else if (k == 2) Result += Pad(day, 2);
      else if (k == 3) Result += Settings.ShortDayNames[DayOfWeek(DateTime) - 1];
      else if (k == 4) Result += Settings.LongDayNames[DayOfWeek(DateTime) - 1];
      else if (k == 5) Result += FormatDateTime(Settings.ShortDateFormat, DateTime, Settings);
      else Result += FormatDateTime(Settings.LongDateFormat, DateTime, Settings);
      // "ddddd" gives the short date and six or more d's give the long date, both by recursion.
      i += k;
    } else if (lower == u'm') {
      std::size_t k = run(u'm');
      // An "m" run of one or two after an "h" means minutes, as in "hh:mm". afterHour is cleared
      // by any m or n run, so in "h mm mm" the second run is the month.
      if (afterHour && k <= 2) {
        Result += k == 1 ? IntToStr(minute) : Pad(minute, 2);
      } else if (k == 1) {
        Result += IntToStr(month);
      } else if (k == 2) {
        Result += Pad(month, 2);
      } else if (k == 3) {
        Result += Settings.ShortMonthNames[month - 1];
      } else {
        Result += Settings.LongMonthNames[month - 1];
      }
      afterHour = false;
      i += k;
    } else if (lower == u'y') {
      std::size_t k = run(u'y');
      // One or two y's give two digits. Three or more give the full year.
      Result += k <= 2 ? Pad(year % 100, 2) : Pad(year, 4);
      i += k;
    } else if (lower == u'h') {
      std::size_t k = run(u'h');
      // In twelve-hour mode, hours 0 and 12 both show as 12.
      int h = twelve ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
      Result += k == 1 ? IntToStr(h) : Pad(h, 2);
      afterHour = true;
      i += k;
    } else if (lower == u'n') {
      std::size_t k = run(u'n');
      Result += k == 1 ? IntToStr(minute) : Pad(minute, 2);
      afterHour = false;
      i += k;
    } else if (lower == u's') {
      std::size_t k = run(u's');
      Result += k == 1 ? IntToStr(second) : Pad(second, 2);
      i += k;
    } else if (lower == u'z') {
      std::size_t k = run(u'z');
      // "z" and "zz" are unpadded, while "zzz" pads to three digits.
      Result += k >= 3 ? Pad(msec, 3) : IntToStr(msec);
      i += k;
    } else if (lower == u't') {
      std::size_t k = run(u't');
      // A single "t" gives the short time; two or more give the long time.
      Result += FormatDateTime(k == 1 ? Settings.ShortTimeFormat : Settings.LongTimeFormat, DateTime, Settings);
      i += k;
    } else if (lower == u'c') {
      Result += DateTimeToStr(DateTime, Settings);
      ++i;
    } else {
      // Any other character is copied as it is, including digits and blanks.
      Result += c;
      ++i;
    }
  }
  return Result;
}

String DateToStr(TDateTime Date, const TFormatSettings& Settings) {
  return FormatDateTime(Settings.ShortDateFormat, Date, Settings);
}

String TimeToStr(TDateTime Time, const TFormatSettings& Settings) {
  return FormatDateTime(Settings.LongTimeFormat, Time, Settings);
}

String DateTimeToStr(TDateTime DateTime, const TFormatSettings& Settings) {
  int h, m, s, ms;
  DecodeTime(DateTime, h, m, s, ms);
  String Result = DateToStr(DateTime, Settings);
  // Only whole-second fields are checked, so 00:00:00.500 also leaves the time out.
  if (h != 0 || m != 0 || s != 0) Result += u" " + TimeToStr(DateTime, Settings);
  return Result;
}

namespace {

// A cursor over S that holds references to the string and the settings; both must outlive it.
// Every token skips blanks first, so "1 / 2 / 2024" is read.
class TScanner {
public:
  TScanner(const String& S, const TFormatSettings& Settings) : FS(S), FSettings(Settings) {}

  void Blanks() {
    while (FPos < FS.size() && FS[FPos] == u' ') ++FPos;
  }
  bool AtEnd() {
    Blanks();
    return FPos >= FS.size();
  }
  bool Char(char16_t C) {
    Blanks();
    if (FPos < FS.size() && FS[FPos] == C) {
      ++FPos;
      return true;
    }
    return false;
  }
  // Up to 9 digits; Digits tells how many.
  bool Number(int& Value, int& Digits) {
    // The cap of 9 digits keeps Value within int. A tenth digit makes the whole number fail rather
    // than stop early.
    Blanks();
    Value = 0;
    Digits = 0;
    while (FPos < FS.size() && FS[FPos] >= u'0' && FS[FPos] <= u'9') {
      if (Digits == 9) return false;
      Value = Value * 10 + (FS[FPos++] - u'0');
      ++Digits;
    }
    return Digits > 0;
  }
  bool Text(const String& Word) {
    Blanks();
    // An empty word never matches, so an empty locale AM string cannot match everything.
    if (Word.empty() || !StartsWithNoCase(FS, FPos, Word)) return false;
    FPos += Word.size();
    return true;
  }
  std::size_t Pos() const { return FPos; }
  void SetPos(std::size_t Pos) { FPos = Pos; }

  bool Date(TDateTime& Value) {
    // The order of day, month and year follows the short date picture.
    enum { MDY, DMY, YMD } order = MDY;
    // The first of d, y or m in the picture decides the order: "dd/mm/yyyy" gives DMY, and
    // "yyyy/mm/dd" gives YMD.
    for (char16_t c : FSettings.ShortDateFormat) {
      char16_t l = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
      if (l == u'd') { order = DMY; break; }
      if (l == u'y') { order = YMD; break; }
      if (l == u'm') { order = MDY; break; }
    }
    int n1, n2, n3 = 0, d1, d2, d3 = 0;
    if (!Number(n1, d1) || !Char(FSettings.DateSeparator) || !Number(n2, d2)) return false;
    // If no third number follows, the scanner rewinds to here so that a trailing separator can
    // still be taken below.
    std::size_t mark = FPos;
    bool three = Char(FSettings.DateSeparator) && Number(n3, d3);
    if (!three) FPos = mark;
    int year, month, day, yearDigits;
    int current, m0, d0;
    // :: reaches the global Date, which the member Date hides. The current year fills in a
    // two-number date and anchors two-digit years.
    DecodeDate(::Date(), current, m0, d0);
    if (three) {
      switch (order) {
        case MDY: month = n1; day = n2; year = n3; yearDigits = d3; break;
        case DMY: day = n1; month = n2; year = n3; yearDigits = d3; break;
        default: year = n1; month = n2; day = n3; yearDigits = d1; break;
      }
    } else {
      year = current;
      yearDigits = 4;
      if (order == DMY) { day = n1; month = n2; }
      else { month = n1; day = n2; }
    }
    // In YMD order the first number's digits are the ones counted. With the year 2024 and window
    // 50, "5" gives 2005, while "99" gives 2099, which is past 2074, so 1999. A window of 0 keeps
    // the current century.
    if (yearDigits <= 2) {
      int window = FSettings.TwoDigitYearCenturyWindow;
      int century = current - current % 100;
      year += century;
      if (window > 0) {
        if (year > current + window) year -= 100;
        else if (year < current - window) year += 100;
      }
    }
    // A trailing date separator is allowed.
    Char(FSettings.DateSeparator);
    return TryEncodeDate(year, month, day, Value);
  }

  bool Time(TDateTime& Value) {
    int hour, minute = 0, second = 0, msec = 0, digits;
    // The hour is required. Minutes, seconds and a fraction each need the part before them.
    if (!Number(hour, digits)) return false;
    bool hasMinutes = false;
    if (Char(FSettings.TimeSeparator)) {
      if (!Number(minute, digits)) return false;
      hasMinutes = true;
      if (Char(FSettings.TimeSeparator)) {
        if (!Number(second, digits)) return false;
        if (Char(FSettings.DecimalSeparator) || Char(u'.')) {
          if (!Number(msec, digits)) return false;
          // Scales the fraction to milliseconds: ".5" becomes 500 and ".1234" becomes 123.
          while (digits > 3) { msec /= 10; --digits; }
          while (digits < 3) { msec *= 10; ++digits; }
        }
      }
    }
    int half = -1;  // 0 = AM, 1 = PM
    // The locale's markers are tried before the English ones.
    if (Text(FSettings.TimeAMString) || Text(u"AM")) half = 0;
    else if (Text(FSettings.TimePMString) || Text(u"PM")) half = 1;
    // A bare hour needs a marker: "3 PM" passes, but "3" fails.
    if (!hasMinutes && half < 0) return false;
    if (half >= 0) {
      if (hour < 1 || hour > 12) return false;
      // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
      hour = hour % 12 + (half == 1 ? 12 : 0);
    }
    return TryEncodeTime(hour, minute, second, msec, Value);
  }

private:
  const String& FS;
  const TFormatSettings& FSettings;
  std::size_t FPos = 0;
};

}  // namespace

bool TryStrToDate(const String& S, TDateTime& Value, const TFormatSettings& Settings) {
  TScanner scan(S, Settings);
  TDateTime d;
  // The whole string must be used. AtEnd lets trailing blanks through.
  if (!scan.Date(d) || !scan.AtEnd()) return false;
  Value = d;
  return true;
}

bool TryStrToTime(const String& S, TDateTime& Value, const TFormatSettings& Settings) {
  TScanner scan(S, Settings);
  TDateTime t;
  if (!scan.Time(t) || !scan.AtEnd()) return false;
  Value = t;
  return true;
}

bool TryStrToDateTime(const String& S, TDateTime& Value, const TFormatSettings& Settings) {
  TScanner scan(S, Settings);
  TDateTime d, t;
  if (scan.Date(d)) {
    if (scan.AtEnd()) {
      Value = d;
      return true;
    }
    if (!scan.Time(t) || !scan.AtEnd()) return false;
    // For days before 1899-12-30 the time is subtracted, so the fraction still counts forward from
    // midnight. -1 at 06:00 gives -1.25.
    Value = d < 0 ? d - t : d + t;
    return true;
  }
  // A failed Date may have used up input, so the time is read again from the start.
  scan.SetPos(0);
  if (!scan.Time(t) || !scan.AtEnd()) return false;
  Value = t;
  return true;
}

TDateTime StrToDate(const String& S, const TFormatSettings& Settings) {
  TDateTime v;
  if (!TryStrToDate(S, v, Settings)) throw EConvertError(u"'" + S + u"' is not a valid date");
  return v;
}

TDateTime StrToTime(const String& S, const TFormatSettings& Settings) {
  TDateTime v;
  if (!TryStrToTime(S, v, Settings)) throw EConvertError(u"'" + S + u"' is not a valid time");
  return v;
}

TDateTime StrToDateTime(const String& S, const TFormatSettings& Settings) {
  TDateTime v;
  if (!TryStrToDateTime(S, v, Settings)) throw EConvertError(u"'" + S + u"' is not a valid date and time");
  return v;
}
