// Date-time texts, PDF date strings under several time zones, and the age
// of a system time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>

#include "CorvanPDFLibraryExtra.h"
#include "Rtl.h"
#include "SysTime.h"
#include "TestSupport.h"

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixEpochSeconds = 11644473600LL;

int64_t FileTimeOfUnix(int64_t seconds, int64_t ticks = 0) {
  return (seconds + kUnixEpochSeconds) * kTicksPerSecond + ticks;
}

// Runs a test with a fixed clock and a chosen TZ, restoring both after.
class ExtraDate : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) savedTz_ = tz;
  }
  void TearDown() override {
    SetClockForTesting({});
    SetTimeZoneBiasForTesting(std::nullopt);
    if (savedTz_) setenv("TZ", savedTz_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  static void UseClock(int64_t fileTime) {
    SetClockForTesting([fileTime] { return fileTime; });
  }

private:
  std::optional<std::string> savedTz_;
};

TEST_F(ExtraDate, FormatDateTimePattern) {
  struct Case {
    const char* pattern;
    double value;
    const char* expected;
  } cases[] = {
      {"yyyymmdd", 45000.5, "20230315"},
      {"hhmmss", 45000.5, "120000"},
      {"yyyymmdd", 0, "18991230"},
      {"yyyymmdd", 36526, "20000101"},
      {"yyyymmdd", 60, "19000228"},  // 1900 is no leap year
      {"yyyymmdd", 61, "19000301"},
      {"hh:mm:ss", 0.75 + 1.0 / 1440 * 5 + 1.0 / 86400 * 7, "18:05:07"},
      {"d/m/yy h:n", 36530.0 + 1.0 / 24 * 9 + 1.0 / 1440 * 3, "5/1/00 9:3"},
      {"hhmmss", 45000.0 + 86399.9996 / 86400, "000000"},  // rounds up into the next day
      {"yyyymmdd", 45000.0 + 86399.9996 / 86400, "20230316"},
      {"hhmmsszzz", 45000.0 + 1.0 / 86400 * 1.25, "000001250"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTimePattern(c.pattern, c.value), c.expected) << c.pattern;
  EXPECT_THROW(FormatDateTimePattern("yyyy", std::numeric_limits<double>::quiet_NaN()), EConvertError);
  EXPECT_THROW(FormatDateTimePattern("yyyy", 1e300), EConvertError);
}

TEST_F(ExtraDate, PDFDateStringFollowsTheZone) {
  struct Case {
    const char* tz;
    const char* expectedZone;
  } cases[] = {
      {"UTC", "Z"}, {"EST5", "-05'00'"}, {"Asia/Kolkata", "+05'30'"}, {"America/St_Johns", "-02'30'"},
  };
  // 2024-06-01 12:00:00 UTC; St John's keeps daylight time then.
  UseClock(FileTimeOfUnix(1717243200));
  for (const Case& c : cases) {
    UseZone(c.tz);
    const std::string date = CurrentPDFDateString();
    EXPECT_TRUE(TextEndsWith(date, c.expectedZone)) << c.tz << ": " << date;
    EXPECT_EQ(date.size(), 16 + std::string(c.expectedZone).size()) << date;
  }
  UseZone("EST5");
  EXPECT_EQ(CurrentPDFDateString(), "D:20240601070000-05'00'");
  UseZone("Asia/Kolkata");
  EXPECT_EQ(CurrentPDFDateString(), "D:20240601173000+05'30'");
}

TEST_F(ExtraDate, PDFDateStringAgreesWithDate) {
  REQUIRE_PROGRAM("date");
  const char* zones[] = {"UTC", "EST5", "Asia/Kolkata", "EST5EDT", "Australia/Adelaide", "Pacific/Kiritimati"};
  const int64_t instants[] = {
      0,           // 1970-01-01
      951782399,   // 2000-02-28 23:59:59 UTC
      1709251199,  // 2024-02-29 23:59:59 UTC
      1710054000,  // 2024-03-10 07:00 UTC, the hour EST5EDT springs forward
      1735689599,  // 2024-12-31 23:59:59 UTC
      4102444800,  // 2100-01-01
  };
  for (const char* tz : zones) {
    UseZone(tz);
    for (int64_t t : instants) {
      UseClock(FileTimeOfUnix(t, 9999999));  // 0.9999999 s past the second
      const auto r = testsupport::RunOracle(
          {"env", std::string("TZ=") + tz, "date", "-d", "@" + std::to_string(t), "+%Y%m%d%H%M%S %z"}, "", 30);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const std::string digits = r.out.substr(0, 14);
      const std::string z = r.out.substr(15, 5);  // +hhmm
      const std::string zone = z == "+0000" ? "Z" : z.substr(0, 3) + "'" + z.substr(3, 2) + "'";
      EXPECT_EQ(CurrentPDFDateString(), "D:" + digits + zone) << tz << " at " << t;
    }
  }
}

TEST_F(ExtraDate, PDFDateStringReadsTheClockOnce) {
  UseZone("UTC");
  // Each reading moves the clock; before the fix the date came from one
  // reading and the time from another, so a string made at midnight could
  // carry one day's date with the next day's time.
  int reads = 0;
  const int64_t lastTickOfDay = FileTimeOfUnix(1709251199, 9990000);  // 2024-02-29 23:59:59.999
  SetClockForTesting([&] { return lastTickOfDay + 10000 * (reads++); });
  EXPECT_EQ(CurrentPDFDateString(), "D:20240229235959Z");
  EXPECT_EQ(reads, 1);
}

TEST_F(ExtraDate, MillisecondsSince) {
  UseZone("Asia/Kolkata");
  UseClock(FileTimeOfUnix(1717243200, 5000000));  // 2024-06-01 12:00:00.500 UTC
  SYSTEMTIME utc{2024, 6, 0, 1, 12, 0, 0, 0};
  EXPECT_EQ(MillisecondsSince(utc, true), 500);
  SYSTEMTIME local{2024, 6, 0, 1, 17, 30, 0, 0};
  EXPECT_EQ(MillisecondsSince(local, false), 500);
  SYSTEMTIME future{2024, 6, 0, 1, 12, 0, 1, 0};
  EXPECT_EQ(MillisecondsSince(future, true), -500);
  // Thirty days are more than a 32-bit count of milliseconds holds.
  SYSTEMTIME monthAgo{2024, 5, 0, 2, 12, 0, 0, 500};
  EXPECT_EQ(MillisecondsSince(monthAgo, true), 30LL * 86400000);
  SYSTEMTIME leapDay{2024, 2, 0, 29, 0, 0, 0, 0};
  EXPECT_EQ(MillisecondsSince(leapDay, true), (1 + 31 + 30 + 31) * 86400000LL + 12 * 3600000LL + 500);
  // No calendar date: no age.
  for (SYSTEMTIME bad : {SYSTEMTIME{2023, 2, 0, 29, 0, 0, 0, 0}, SYSTEMTIME{2024, 13, 0, 1, 0, 0, 0, 0},
                         SYSTEMTIME{1600, 1, 0, 1, 0, 0, 0, 0}, SYSTEMTIME{2024, 1, 0, 1, 24, 0, 0, 0}})
    EXPECT_EQ(MillisecondsSince(bad, true), 0);
}

}  // namespace
