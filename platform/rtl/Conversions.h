// Text conversions of numbers, dates and times under process-wide format
// settings taken from the user's locale.
#pragma once

#include <cstdint>

#include "platform/rtl/SysUtils.h"

// Days since 1899-12-30; the fraction is the time of day. Before that day
// the fraction still counts forwards from midnight (-1.25 is 1899-12-29 06:00).
using TDateTime = double;

struct TFormatSettings {
  char16_t DecimalSeparator = u'.';
  char16_t ThousandSeparator = u',';
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  // Format pictures: d dd ddd dddd, m mm mmm mmmm, yy yyyy, h hh, n nn,
  // s ss, z zzz, AM/PM, am/pm, a/p, ampm; "/" and ":" stand for the
  // separators; text in quotes is literal.
  String ShortDateFormat = u"mm/dd/yyyy";
  String LongDateFormat = u"dddd, mmmm d, yyyy";
  String ShortTimeFormat = u"hh:nn";
  String LongTimeFormat = u"hh:nn:ss";
  String TimeAMString = u"AM";
  String TimePMString = u"PM";
  String ShortMonthNames[12];
  String LongMonthNames[12];
  String ShortDayNames[7];  // Sunday first
  String LongDayNames[7];
  // Two-digit years fall within this many years before and after today.
  int TwoDigitYearCenturyWindow = 50;

  // The settings of the user's locale (LC_TIME, LC_NUMERIC from the
  // environment). Two-digit year pictures are widened to four digits so
  // that a written date reads back as the same date.
  static TFormatSettings FromLocale();
  // Fixed settings independent of the environment: C-locale names, "." and
  // "mm/dd/yyyy hh:nn:ss".
  static TFormatSettings Invariant();
};

// The process-wide settings, filled from the user's locale at start.
extern TFormatSettings FormatSettings;

// Integers: optional leading blanks, at most one sign, then decimal digits
// within the 32-bit range, or a hexadecimal prefix ("$", "x", "X", "0x",
// "0X") and up to FFFFFFFF (wrapping to negative); nothing may follow.
bool TryStrToInt(const String& S, std::int32_t& Value);
std::int32_t StrToIntDef(const String& S, std::int32_t Default);
// EConvertError "'S' is not a valid integer value".
std::int32_t StrToInt(const String& S);

// General format, 15 significant digits; scientific below 0.00001 and from
// 1E15 on.
String FloatToStr(double Value, const TFormatSettings& Settings = FormatSettings);
bool TryStrToFloat(const String& S, double& Value, const TFormatSettings& Settings = FormatSettings);
// EConvertError "'S' is not a valid floating point value".
double StrToFloat(const String& S, const TFormatSettings& Settings = FormatSettings);

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time);
// EConvertError when out of range.
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Time, int& Hour, int& Min, int& Sec, int& MSec);
bool IsLeapYear(int Year);
int DayOfWeek(TDateTime Date);  // 1 = Sunday
TDateTime Now();
TDateTime Date();

String FormatDateTime(const String& Format, TDateTime DateTime, const TFormatSettings& Settings = FormatSettings);
String DateToStr(TDateTime Date, const TFormatSettings& Settings = FormatSettings);
String TimeToStr(TDateTime Time, const TFormatSettings& Settings = FormatSettings);
// Date, a blank and the long time; the time is left out at midnight.
String DateTimeToStr(TDateTime DateTime, const TFormatSettings& Settings = FormatSettings);

// Dates are up to three numbers in the order of the short date picture,
// separated by the date separator (two numbers: this year); times are
// h:n[:s[.z]] with an optional AM/PM marker. Raise EConvertError
// "'S' is not a valid date" / "time" / "date and time".
bool TryStrToDate(const String& S, TDateTime& Value, const TFormatSettings& Settings = FormatSettings);
bool TryStrToTime(const String& S, TDateTime& Value, const TFormatSettings& Settings = FormatSettings);
bool TryStrToDateTime(const String& S, TDateTime& Value, const TFormatSettings& Settings = FormatSettings);
TDateTime StrToDate(const String& S, const TFormatSettings& Settings = FormatSettings);
TDateTime StrToTime(const String& S, const TFormatSettings& Settings = FormatSettings);
TDateTime StrToDateTime(const String& S, const TFormatSettings& Settings = FormatSettings);
