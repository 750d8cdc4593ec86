// Number, date and time conversions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/rtl/Conversions.h"

namespace {

// Turns a UTF-8 literal into a String.
String S(const char* Utf8) { return Utf8ToString(Utf8); }

TEST(Conversions, Integers) {
  struct Case { const char* Text; bool Ok; std::int32_t Value; };
  // Leading spaces are accepted but trailing spaces and tabs are not. Hex takes $, x, X, 0x or 0X.
  // Hex reads as a 32-bit pattern, so $FFFFFFFF is -1 and $80000000 is INT_MIN, while decimal
  // fails past the range. Leading zeros are allowed even past eight hex digits, but $100000000
  // fails.
  const Case cases[] = {
      {"0", true, 0}, {"  42", true, 42}, {"+42", true, 42}, {"-42", true, -42}, {"$1f", true, 31},
      {"x1F", true, 31}, {"X1f", true, 31}, {"0x1F", true, 31}, {"0X1F", true, 31}, {"-$1", true, -1},
      {"$FFFFFFFF", true, -1}, {"$7FFFFFFF", true, INT_MAX}, {"$80000000", true, INT_MIN},
      {"-$80000000", true, INT_MIN}, {"$0000000000000001", true, 1}, {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN}, {"0000000000002", true, 2},
      {"", false, 0}, {" ", false, 0}, {"-", false, 0}, {"$", false, 0}, {"0x", false, 0},
      {"2147483648", false, 0}, {"-2147483649", false, 0}, {"99999999999999999999", false, 0},
      {"$100000000", false, 0}, {"12 ", false, 0}, {"1 2", false, 0}, {"++1", false, 0},
      {"+-1", false, 0}, {"- 1", false, 0}, {"1.0", false, 0}, {"$G", false, 0}, {"0b1", false, 0},
      {"\t1", false, 0}, {"\xEF\xBC\x91", false, 0} /* fullwidth digit one */,
  };
  for (const Case& c : cases) {
    // The value starts at 12345 and is checked only on success, so a failed conversion may leave
    // it anywhere.
    std::int32_t v = 12345;
    EXPECT_EQ(TryStrToInt(S(c.Text), v), c.Ok) << c.Text;
    if (c.Ok) EXPECT_EQ(v, c.Value) << c.Text;
    // StrToIntDef returns the default, -9, on every failing text.
    EXPECT_EQ(StrToIntDef(S(c.Text), -9), c.Ok ? c.Value : -9) << c.Text;
  }
  EXPECT_THROW(StrToInt(u"abc"), EConvertError);
  try {
    StrToInt(u"abc");
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'abc' is not a valid integer value");
  }
}

TEST(Conversions, Floats) {
  TFormatSettings fs = TFormatSettings::Invariant();
  struct Case { double Value; const char* Text; };
  // Output keeps 15 significant digits, so 1/3 becomes 0.333333333333333. Exponent form starts at
  // 1E15 and below 0.00001, with no plus sign and no padded exponent.
  const Case cases[] = {
      {0, "0"}, {1, "1"}, {-1.5, "-1.5"}, {0.1, "0.1"}, {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"}, {123456789012345.0, "123456789012345"}, {1e15, "1E15"},
      {1.5e20, "1.5E20"}, {0.00001, "0.00001"}, {0.000001, "1E-6"}, {-2.5e-10, "-2.5E-10"},
      {100, "100"}, {1234.5678, "1234.5678"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringToUtf8(FloatToStr(c.Value, fs)), c.Text);
    double back = 0;
    EXPECT_TRUE(TryStrToFloat(S(c.Text), back, fs)) << c.Text;
    // The round trip must hold to a relative 1e-14; zero must come back exactly.
    EXPECT_NEAR(back, c.Value, std::abs(c.Value) * 1e-14) << c.Text;
  }
  // With a comma separator, "1.25" is rejected while surrounding spaces are accepted. NaN,
  // infinity, overflow such as 1e999, and hex are all errors.
  fs.DecimalSeparator = u',';
  EXPECT_EQ(FloatToStr(-1.25, fs), u"-1,25");
  EXPECT_EQ(StrToFloat(u" 1,25 ", fs), 1.25);
  for (const char* bad : {"", "1.25", ",", "1e", "e5", "1,2,3", "1 000", "nan", "inf", "1e999", "0x10"})
    EXPECT_THROW(StrToFloat(S(bad), fs), EConvertError) << bad;
  // A bare separator before the digits is allowed, and a signed exponent works: -0.5 × 10² is -50.
  EXPECT_EQ(StrToFloat(u"-,5E+2", fs), -50);
}

TEST(Conversions, DateArithmetic) {
  struct Case { int Y, M, D; double Serial; int DayOfWeek; };
  // Serial 0 is 1899-12-30. DayOfWeek runs 1 for Sunday to 7 for Saturday. 1900-03-01 is serial 61
  // (2 + 31 + 28), so 1900 counts as a common year. Years run from 1 to 9999.
  const Case cases[] = {
      {1899, 12, 30, 0, 7}, {1899, 12, 31, 1, 1}, {1900, 1, 1, 2, 2}, {1900, 3, 1, 61, 5},
      {2000, 2, 29, 36585, 3}, {2024, 2, 29, 45351, 5}, {1, 1, 1, -693593, 2}, {9999, 12, 31, 2958465, 6},
      {1899, 12, 29, -1, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeDate(c.Y, c.M, c.D), c.Serial) << c.Y << "-" << c.M << "-" << c.D;
    int y, m, d;
    DecodeDate(c.Serial, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.Y * 10000 + c.M * 100 + c.D) << c.Serial;
    EXPECT_EQ(DayOfWeek(c.Serial), c.DayOfWeek) << c.Serial;
  }
  TDateTime t;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, t));
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, t));
  // Year 0 is outside the accepted range.
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, t));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, t));
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  // Before the epoch the time still counts forwards from midnight.
  int h, n, s, ms, y, m, d;
  // -1.25 splits into day -1 (1899-12-29) plus a quarter of a day (6:00), not day -2 plus 18
  // hours.
  DecodeTime(-1.25, h, n, s, ms);
  DecodeDate(-1.25, y, m, d);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(d, 29);
  DecodeTime(EncodeTime(23, 59, 59, 999), h, n, s, ms);
  // The milliseconds come back as 999 and are not rounded up to the next second.
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 235959999);
}

TEST(Conversions, DateAndTimeText) {
  TFormatSettings fs = TFormatSettings::Invariant();
  const TDateTime when = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
  struct Case { const char* Format; const char* Text; };
  // "mm" right after an hour means minutes. Any AM/PM, a/p or ampm marker switches to the 12-hour
  // clock. Quoted text is copied literally. "c" is the short date followed by the long time.
  const Case cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.045"},
      {"d/m/yy", "5/3/24"},
      {"ddd dddd mmm mmmm", "Tue Tuesday Mar March"},
      {"h:mm", "14:07"},  // minutes after an hour
      {"hh:nn AM/PM", "02:07 PM"},
      {"h a/p", "2 p"},
      {"hh ampm", "02 PM"},
      {"'yyyy' \"mm\" x", "yyyy mm x"},
      {"c", "03/05/2024 14:07:09"},
  };
  for (const Case& c : cases) EXPECT_EQ(StringToUtf8(FormatDateTime(S(c.Format), when, fs)), c.Text) << c.Format;
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5), fs), u"03/05/2024");

  // A NaN in Expected marks an input that must fail.
  struct Parse { const char* Text; int Kind; double Expected; };  // 0 date, 1 time, 2 date-time; NaN: error
  const double bad = std::nan("");
  // Dates read month first with surrounding spaces allowed, so month 13, day 30 of February, a
  // dash separator and trailing text all fail. A bare hour is accepted only with AM or PM; 12 AM
  // is 0, 12 PM is 0.5, and 13 PM fails.
  const Parse parses[] = {
      {"03/05/2024", 0, EncodeDate(2024, 3, 5)},
      {" 3 / 5 / 2024 ", 0, EncodeDate(2024, 3, 5)},
      {"02/30/2024", 0, bad},
      {"13/01/2024", 0, bad},
      {"03-05-2024", 0, bad},
      {"03/05/2024x", 0, bad},
      {"14:07", 1, EncodeTime(14, 7, 0, 0)},
      {"14:07:09.5", 1, EncodeTime(14, 7, 9, 500)},
      {"2:07 pm", 1, EncodeTime(14, 7, 0, 0)},
      {"12:00 AM", 1, 0},
      {"12 PM", 1, 0.5},
      {"13:00 PM", 1, bad},
      {"14", 1, bad},
      {"24:00", 1, bad},
      {"03/05/2024 14:07:09", 2, EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0)},
      {"03/05/2024", 2, EncodeDate(2024, 3, 5)},
      {"14:07", 2, EncodeTime(14, 7, 0, 0)},
      {"03/05/2024 junk", 2, bad},
  };
  for (const Parse& p : parses) {
    // The value is compared only when parsing succeeds.
    TDateTime v = -12345;
    bool ok = p.Kind == 0 ? TryStrToDate(S(p.Text), v, fs)
            : p.Kind == 1 ? TryStrToTime(S(p.Text), v, fs)
                          : TryStrToDateTime(S(p.Text), v, fs);
    EXPECT_EQ(ok, !std::isnan(p.Expected)) << p.Text;
    if (ok) EXPECT_NEAR(v, p.Expected, 1e-9) << p.Text;
  }
  try {
    StrToDate(u"x", fs);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'x' is not a valid date");
  }

  // Day-first and year-first pictures read in their own order; two-digit
  // years fall near today.
  fs.ShortDateFormat = u"dd.mm.yyyy";
  fs.DateSeparator = u'.';
  EXPECT_EQ(StrToDate(u"05.03.2024", fs), EncodeDate(2024, 3, 5));
  fs.ShortDateFormat = u"yyyy/mm/dd";
  fs.DateSeparator = u'-';
  EXPECT_EQ(StrToDate(u"2024-03-05", fs), EncodeDate(2024, 3, 5));
  EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 5), fs), u"2024-03-05");
  // A two-digit year "00" must resolve to a century year within 50 years of the current one.
  int thisYear, m, d;
  DecodeDate(Date(), thisYear, m, d);
  int y;
  DecodeDate(StrToDate(u"00-01-01", fs), y, m, d);
  EXPECT_LE(std::abs(y - thisYear), 50);
  EXPECT_EQ(y % 100, 0);
}

TEST(Conversions, SettingsFromTheLocale) {
  // The C locale is always there; its two-digit years are widened.
  const char* saved = std::getenv("LC_ALL");
  std::string keep = saved ? saved : "";
  ::setenv("LC_ALL", "C", 1);
  TFormatSettings fs = TFormatSettings::FromLocale();
  if (saved) ::setenv("LC_ALL", keep.c_str(), 1);
  else ::unsetenv("LC_ALL");
  EXPECT_EQ(fs.ShortDateFormat, u"mm/dd/yyyy");
  EXPECT_EQ(fs.DateSeparator, u'/');
  EXPECT_EQ(fs.LongTimeFormat, u"hh:nn:ss");
  EXPECT_EQ(fs.ShortTimeFormat, u"hh:nn");
  EXPECT_EQ(fs.TimeSeparator, u':');
  EXPECT_EQ(fs.DecimalSeparator, u'.');
  // Month names are indexed from 0, so 11 is December.
  EXPECT_EQ(fs.LongMonthNames[11], u"December");
  // Whatever the locale, a written date and time read back the same.
  const TDateTime when = EncodeDate(1987, 11, 23) + EncodeTime(7, 8, 9, 0);
  // These overloads take no settings argument, so the round trip holds for whatever the process
  // locale yields.
  EXPECT_NEAR(StrToDateTime(DateTimeToStr(when)), when, 1e-9);
  EXPECT_EQ(StrToFloat(FloatToStr(-12.75)), -12.75);
}

}  // namespace
