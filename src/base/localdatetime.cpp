/*
 * Converts out-of-range calendar fields, a broken-down time or the system clock into a
 * LocalDateTime and prints one as text. fromFields turns its input into seconds since 1970-01-01
 * and splits that count up again, so one division handles carries of different units. now reads
 * the clock once, lets fromTm copy the local fields and then fills in the microseconds. The text
 * methods print the fields as they stand, without normalizing them.
 */
#include "base/localdatetime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace korbi {
namespace {

// Rounds towards minus infinity, where C++ division rounds towards zero: floorDiv(-1, 12) is -1,
// not 0. Dates before 1970 and months below 1 depend on this. `b` must not be 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // January and February count with the year before, so that a leap day is the last day of the
  // counted year.
  y -= m <= 2;
  const std::int64_t era = floorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  // Day of a year that starts on 1 March: for 1 April the shifted month is 1, and (153 + 2) / 5
  // gives March's 31 days.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, std::int64_t& m, std::int64_t& d) {
  z += 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. Day 1460, the first leap day of the era, gives
  // 1459 / 365 = 3 and so stays in its own year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y = yoe + era * 400 + (m <= 2);
}

}  // namespace

LocalDateTime LocalDateTime::fromFields(std::int64_t year, std::int64_t month, std::int64_t day,
                                        std::int64_t hour, std::int64_t minute,
                                        std::int64_t second) {
  // Carry the month into the year first, then count everything else in seconds from the
  // first of that month.
  const std::int64_t monthIndex = month - 1;
  const std::int64_t y = year + floorDiv(monthIndex, 12);
  // Month 0 has index -1, which becomes month 12 of the year before.
  const std::int64_t m = monthIndex - floorDiv(monthIndex, 12) * 12 + 1;
  const std::int64_t total =
      (daysFromCivil(y, m, 1) + (day - 1)) * 86400 + hour * 3600 + minute * 60 + second;
  const std::int64_t days = floorDiv(total, 86400);
  // Lies in 0..86399 even for a negative total: -1 gives day -1 and 86399, which is 23:59:59 on
  // 1969-12-31.
  const std::int64_t rest = total - days * 86400;
  std::int64_t cy = 0, cm = 0, cd = 0;
  civilFromDays(days, cy, cm, cd);
  LocalDateTime result;
  result.year = static_cast<int>(cy);
  result.month = static_cast<int>(cm);
  result.day = static_cast<int>(cd);
  result.hour = static_cast<int>(rest / 3600);
  result.minute = static_cast<int>(rest % 3600 / 60);
  result.second = static_cast<int>(rest % 60);
  return result;
}

LocalDateTime LocalDateTime::now() {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  LocalDateTime result = fromTm(local);
  // Set after fromTm, which leaves the microseconds at 0.
  result.microsecond = static_cast<int>(micros % 1000000);
  return result;
}

LocalDateTime LocalDateTime::fromTm(const std::tm& fields) {
  LocalDateTime result;
  result.year = fields.tm_year + 1900;
  result.month = fields.tm_mon + 1;
  result.day = fields.tm_mday;
  result.hour = fields.tm_hour;
  result.minute = fields.tm_min;
  result.second = fields.tm_sec;
  return result;
}

std::string LocalDateTime::isoDate() const {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  return buffer;
}

std::string LocalDateTime::isoDateTime() const {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                minute, second);
  return buffer;
}

std::string LocalDateTime::isoDateTimeMicro() const {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s.%03d", isoDateTime().c_str(), microsecond / 1000);
  std::string text = buffer;
  // 123456 microseconds print as ".123" and then "456"; 123000 stop at ".123".
  if (microsecond % 1000 != 0) {
    std::snprintf(buffer, sizeof buffer, "%03d", microsecond % 1000);
    text += buffer;
  }
  return text;
}

}  // namespace korbi
