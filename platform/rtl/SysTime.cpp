/*
 * Converts between the system clock, file times (100 ns ticks since 1601) and day-based date-time
 * values, and hands out random numbers. Clock and time-zone bias each first check a function-local
 * override set by tests, falling back to clock_gettime and localtime_r. Random numbers come from
 * one mt19937_64, seeded from getrandom on first use and guarded by a mutex that the test reseed
 * shares.
 */
#include "SysTime.h"

#include <sys/random.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <random>

#include "Rtl.h"

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochAsFileTimeSeconds = 11644473600LL;
constexpr int64_t kFileTimeTicksPerSecond = 10000000LL;
// Days between 1899-12-30 and 1601-01-01.
constexpr double kDateTimeDaysOffset = 109205.0;
// 86400 seconds times 10^7 ticks.
constexpr double kFileTimeTicksPerDay = 864000000000.0;

std::function<int64_t()>& ClockOverride() {
  static std::function<int64_t()> clock;
  return clock;
}

std::optional<int32_t>& BiasOverride() {
  static std::optional<int32_t> bias;
  return bias;
}

struct RandomState {
  std::mutex lock;
  std::mt19937_64 engine;
  // If RandomBytes throws here, the exception leaves the first Random() call and the static is
  // constructed again on the next call.
  RandomState() {
    uint64_t seed = 0;
    RandomBytes(&seed, sizeof seed);
    engine.seed(seed);
  }
};

RandomState& Random() {
  static RandomState state;
  return state;
}

}  // namespace

int64_t GetSystemTimeAsFileTime() {
  if (ClockOverride()) return ClockOverride()();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // At the Unix epoch this gives 116444736000000000; tv_nsec / 100 drops nanoseconds below one
  // tick.
  return (static_cast<int64_t>(ts.tv_sec) + kUnixEpochAsFileTimeSeconds) * kFileTimeTicksPerSecond + ts.tv_nsec / 100;
}

int32_t GetTimeZoneBias(int64_t utcFileTime) {
  if (BiasOverride()) return *BiasOverride();
  time_t t = static_cast<time_t>(utcFileTime / kFileTimeTicksPerSecond - kUnixEpochAsFileTimeSeconds);
  tm local{};
  // A failed conversion counts as bias 0, as UTC.
  if (!localtime_r(&t, &local)) return 0;
  // tm_gmtoff is seconds east of UTC, so +3600 becomes -60.
  return static_cast<int32_t>(-local.tm_gmtoff / 60);
}

double Now() {
  int64_t utc = GetSystemTimeAsFileTime();
  int64_t local = utc - static_cast<int64_t>(GetTimeZoneBias(utc)) * 60 * kFileTimeTicksPerSecond;
  return FileTimeToDateTime(local);
}

double FileTimeToDateTime(int64_t fileTime) {
  // 116444736000000000 / 8.64e11 = 134774 days, minus 109205 gives 25569 for 1970-01-01.
  return static_cast<double>(fileTime) / kFileTimeTicksPerDay - kDateTimeDaysOffset;
}

int64_t DateTimeToFileTime(double dateTime) {
  // Rounds to the nearest tick; Round raises ERangeError when the value does not fit.
  return Round((dateTime + kDateTimeDaysOffset) * kFileTimeTicksPerDay);
}

bool SystemTimeToFileTime(const SYSTEMTIME& time, int64_t& fileTime) {
  static constexpr uint8_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int64_t y = time.wYear;
  if (y < 1601 || y > 30827 || time.wMonth < 1 || time.wMonth > 12 || time.wHour > 23 || time.wMinute > 59 ||
      time.wSecond > 59 || time.wMilliseconds > 999)
    return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // 2000 is leap, 1900 is not.
  const int64_t monthDays = kDaysInMonth[time.wMonth - 1] + (time.wMonth == 2 && leap ? 1 : 0);
  if (time.wDay < 1 || time.wDay > monthDays) return false;
  // Days since 1601-01-01 by the proleptic Gregorian calendar.
  const int64_t m = time.wMonth;
  // Years are counted from March so that February 29 falls at a year's end.
  const int64_t yy = m <= 2 ? y - 1 : y;
  const int64_t era = yy / 400;
  const int64_t yoe = yy - era * 400;
  // Day of the year from March 1: March adds 0, April (153 + 2) / 5 = 31.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + time.wDay - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t daysSince0000_03_01 = era * 146097 + doe;
  // 1601-01-01 is day 584694 counted from 0000-03-01.
  const int64_t days = daysSince0000_03_01 - 584694;
  const int64_t ms = ((days * 24 + time.wHour) * 60 + time.wMinute) * 60000 + time.wSecond * 1000 + time.wMilliseconds;
  fileTime = ms * 10000;
  return true;
}

int64_t LocalFileTimeToUtcFileTime(int64_t localFileTime) {
  constexpr int64_t ticksPerMinute = 60 * kFileTimeTicksPerSecond;
  // The bias depends on the UTC instant; a first guess from the local time
  // is corrected once, which settles every zone outside the skipped or
  // repeated hour of a clock change.
  int64_t guess = localFileTime + static_cast<int64_t>(GetTimeZoneBias(localFileTime)) * ticksPerMinute;
  return localFileTime + static_cast<int64_t>(GetTimeZoneBias(guess)) * ticksPerMinute;
}

void SetClockForTesting(std::function<int64_t()> fileTimeNow) { ClockOverride() = std::move(fileTimeNow); }

void SetTimeZoneBiasForTesting(std::optional<int32_t> biasMinutes) { BiasOverride() = biasMinutes; }

int32_t RandomBelow(int32_t range) {
  // Returns before taking the lock, leaving the engine's sequence untouched.
  if (range <= 0) return 0;
  RandomState& state = Random();
  std::lock_guard<std::mutex> guard(state.lock);
  return std::uniform_int_distribution<int32_t>(0, range - 1)(state.engine);
}

void RandomBytes(void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    // getrandom may fill fewer bytes than asked, so the loop continues from where it stopped.
    ssize_t got = getrandom(out, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EOSError("The system's random source failed");
    }
    out += got;
    count -= static_cast<size_t>(got);
  }
}

void SetRandomSeedForTesting(uint64_t seed) {
  RandomState& state = Random();
  std::lock_guard<std::mutex> guard(state.lock);
  // Takes the same lock as RandomBelow, so a reseed never interleaves with a draw.
  state.engine.seed(seed);
}
