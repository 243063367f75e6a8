#pragma once

#include <compare>
#include <cstdint>
#include <ctime>
#include <string>

namespace korbi {

// A wall-clock date and time with no time zone attached: as the instrument records a section
// (to the minute), as the archive names a transfer (to the second), and as the computer's clock
// is sent to the instrument (to the microsecond).
struct LocalDateTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;

  // Builds a date from fields that may lie outside their usual ranges; they carry into the next
  // larger unit as a calendar does (month 13 is January of the next year, day 0 the last day of
  // the previous month, hour 24 midnight of the next day, minute 60 the next full hour).
  static LocalDateTime fromFields(std::int64_t year, std::int64_t month, std::int64_t day,
                                  std::int64_t hour, std::int64_t minute, std::int64_t second = 0);

  // The computer's local date and time now, to the microsecond.
  static LocalDateTime now();
  // The fields of a broken-down time, as localtime_r gives them.
  static LocalDateTime fromTm(const std::tm& fields);

  // "yyyy-MM-dd" in ASCII digits.
  std::string isoDate() const;
  // "yyyy-MM-dd HH:mm:ss".
  std::string isoDateTime() const;
  // "yyyy-MM-dd HH:mm:ss.zzz", with three more digits of microseconds when they are not 0.
  std::string isoDateTimeMicro() const;

  auto operator<=>(const LocalDateTime&) const = default;
};

}  // namespace korbi
