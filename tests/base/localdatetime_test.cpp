#include "base/localdatetime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace korbi {
namespace {

struct CarryCase {
  const char* label;
  int year, month, day, hour, minute;
  const char* expected;
};

TEST(LocalDateTime, OutOfRangeFieldsCarryLikeACalendar) {
  const CarryCase cases[] = {
      {"in range", 2023, 5, 14, 10, 30, "2023-05-14 10:30:00"},
      {"month 13", 2023, 13, 5, 0, 0, "2024-01-05 00:00:00"},
      {"month 0", 2023, 0, 5, 0, 0, "2022-12-05 00:00:00"},
      {"day 0", 2023, 3, 0, 8, 0, "2023-02-28 08:00:00"},
      {"day 0 of March in a leap year", 2024, 3, 0, 8, 0, "2024-02-29 08:00:00"},
      {"day 0 of January", 2023, 1, 0, 0, 0, "2022-12-31 00:00:00"},
      {"hour 24", 2023, 12, 31, 24, 0, "2024-01-01 00:00:00"},
      {"minute 60", 2023, 5, 14, 10, 60, "2023-05-14 11:00:00"},
      {"minute 60 at 23h on the last day", 2023, 12, 31, 23, 60, "2024-01-01 00:00:00"},
      {"Feb 29 in a leap year", 2020, 2, 29, 12, 0, "2020-02-29 12:00:00"},
      {"Feb 29 in a common year", 2023, 2, 29, 12, 0, "2023-03-01 12:00:00"},
      {"day 31 in a 30-day month", 2023, 4, 31, 0, 0, "2023-05-01 00:00:00"},
      {"every field at its byte maximum", 2023, 255, 255, 255, 255, "2044-11-20 19:15:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocalDateTime::fromFields(c.year, c.month, c.day, c.hour, c.minute).isoDateTime(),
              c.expected)
        << c.label;
  }
}

// timegm normalises out-of-range fields without any time zone, the same carry the instrument's
// dates need; it serves as an independent reference over every year byte and awkward field.
TEST(LocalDateTime, CarryAgreesWithTimegmOverTheInstrumentsByteRanges) {
  for (int year = 2016; year <= 2023; ++year) {
    for (int month : {0, 1, 2, 3, 12, 13, 25, 255}) {
      for (int day : {0, 1, 28, 29, 30, 31, 32, 255}) {
        for (int hour : {0, 23, 24, 255}) {
          for (int minute : {0, 59, 60, 255}) {
            std::tm tm{};
            tm.tm_year = year - 1900;
            tm.tm_mon = month - 1;
            tm.tm_mday = day;
            tm.tm_hour = hour;
            tm.tm_min = minute;
            timegm(&tm);
            const LocalDateTime expected{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                         tm.tm_hour,        tm.tm_min,     tm.tm_sec};
            ASSERT_EQ(LocalDateTime::fromFields(year, month, day, hour, minute), expected)
                << year << "-" << month << "-" << day << " " << hour << ":" << minute;
          }
        }
      }
    }
  }
}

// The date is the instrument's wall clock: a time that the local zone skips at the change to
// summer time (tests run with TZ=Europe/Paris) is kept as recorded, not moved by an hour.
TEST(LocalDateTime, WallClockTimeInTheSummerTimeGapIsKept) {
  EXPECT_EQ(LocalDateTime::fromFields(2023, 3, 26, 2, 30).isoDateTime(), "2023-03-26 02:30:00");
}

TEST(LocalDateTime, TextForms) {
  const LocalDateTime t{2023, 5, 4, 7, 3, 9};
  EXPECT_EQ(t.isoDate(), "2023-05-04");
  EXPECT_EQ(t.isoDateTime(), "2023-05-04 07:03:09");
  EXPECT_EQ(t.isoDateTimeMicro(), "2023-05-04 07:03:09.000");
  EXPECT_EQ((LocalDateTime{2024, 5, 1, 13, 7, 9, 123000}).isoDateTimeMicro(),
            "2024-05-01 13:07:09.123");
  EXPECT_EQ((LocalDateTime{2024, 5, 1, 13, 7, 9, 123456}).isoDateTimeMicro(),
            "2024-05-01 13:07:09.123456");
}

TEST(LocalDateTime, NowIsTheLocalClock) {
  // The same clock as now() reads: time() may lag it by a tick at a second's turn.
  const auto seconds = [] {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  };
  const std::time_t before = seconds();
  const LocalDateTime now = LocalDateTime::now();
  const std::time_t after = seconds();
  // Read back as local time with and without summer time, so the repeated hour in autumn passes.
  bool matches = false;
  for (const int isDst : {0, 1}) {
    std::tm tm{};
    tm.tm_year = now.year - 1900;
    tm.tm_mon = now.month - 1;
    tm.tm_mday = now.day;
    tm.tm_hour = now.hour;
    tm.tm_min = now.minute;
    tm.tm_sec = now.second;
    tm.tm_isdst = isDst;
    const std::time_t back = std::mktime(&tm);
    matches = matches || (back >= before && back <= after);
  }
  EXPECT_TRUE(matches) << now.isoDateTime();
}

}  // namespace
}  // namespace korbi
