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
  return (static_cast<int64_t>(ts.tv_sec) + kUnixEpochAsFileTimeSeconds) * kFileTimeTicksPerSecond + ts.tv_nsec / 100;
}

int32_t GetTimeZoneBias(int64_t utcFileTime) {
  if (BiasOverride()) return *BiasOverride();
  time_t t = static_cast<time_t>(utcFileTime / kFileTimeTicksPerSecond - kUnixEpochAsFileTimeSeconds);
  tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<int32_t>(-local.tm_gmtoff / 60);
}

double Now() {
  int64_t utc = GetSystemTimeAsFileTime();
  int64_t local = utc - static_cast<int64_t>(GetTimeZoneBias(utc)) * 60 * kFileTimeTicksPerSecond;
  return FileTimeToDateTime(local);
}

double FileTimeToDateTime(int64_t fileTime) {
  return static_cast<double>(fileTime) / kFileTimeTicksPerDay - kDateTimeDaysOffset;
}

int64_t DateTimeToFileTime(double dateTime) {
  return Round((dateTime + kDateTimeDaysOffset) * kFileTimeTicksPerDay);
}

void SetClockForTesting(std::function<int64_t()> fileTimeNow) { ClockOverride() = std::move(fileTimeNow); }

void SetTimeZoneBiasForTesting(std::optional<int32_t> biasMinutes) { BiasOverride() = biasMinutes; }

int32_t RandomBelow(int32_t range) {
  if (range <= 0) return 0;
  RandomState& state = Random();
  std::lock_guard<std::mutex> guard(state.lock);
  return std::uniform_int_distribution<int32_t>(0, range - 1)(state.engine);
}

void RandomBytes(void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (count > 0) {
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
  state.engine.seed(seed);
}
