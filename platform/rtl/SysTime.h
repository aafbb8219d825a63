// Clock, time zone and random numbers of the run-time, each replaceable by
// tests so that results do not depend on the machine or the moment.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// The current UTC time as a file time: 100-nanosecond intervals since
// 1601-01-01 00:00 UTC.
int64_t GetSystemTimeAsFileTime();

// The local time zone's bias in minutes, with the Windows sign:
// UTC = local time + bias (so UTC+01:00 has bias -60). Daylight saving in
// force at the given file time is included.
int32_t GetTimeZoneBias(int64_t utcFileTime);

// Local time now as a date-time value: days since 1899-12-30 with the time
// of day as the fraction.
double Now();

// File time <-> date-time value (both in the same zone; no conversion).
double FileTimeToDateTime(int64_t fileTime);
int64_t DateTimeToFileTime(double dateTime);

// The Windows system-time record: a calendar date and time of day.
struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;      // 1 .. 12
  uint16_t wDayOfWeek;  // 0 = Sunday; ignored when converting
  uint16_t wDay;        // 1 .. 31
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

// Converts a system time to a file time (no zone conversion). False, with
// fileTime untouched, when a field is out of range or the year is outside
// 1601 .. 30827.
bool SystemTimeToFileTime(const SYSTEMTIME& time, int64_t& fileTime);
// A local file time converted to UTC by the zone's bias in force then.
int64_t LocalFileTimeToUtcFileTime(int64_t localFileTime);

// Tests install a fixed clock and zone; an empty function restores the system.
void SetClockForTesting(std::function<int64_t()> fileTimeNow);
void SetTimeZoneBiasForTesting(std::optional<int32_t> biasMinutes);

// Random numbers. The generator is seeded once from the system's entropy
// source; RandomBelow(n) is uniform in 0 .. n-1 (0 for n <= 0).
int32_t RandomBelow(int32_t range);
// Bytes straight from the system's cryptographic source (getrandom).
void RandomBytes(void* buffer, size_t count);
// Makes the pseudo-random sequence repeatable, for tests.
void SetRandomSeedForTesting(uint64_t seed);
