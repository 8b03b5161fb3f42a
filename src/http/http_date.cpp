/*
 * Writes and reads HTTP dates with its own name tables, so the locale plays no part. Formatting
 * splits the time into a day and a clock and fills a fixed template. Parsing tries three readers
 * in turn; each takes its own Cursor through the text and fills a Fields, which toTime then checks
 * and converts to seconds since 1970.
 */
#include "http/http_date.hpp"

#include <array>
#include <chrono>
#include <initializer_list>

#include "base/ascii.hpp"

namespace lupre::http {

namespace {

// Sunday comes first because formatHttpDate indexes this table with the weekday's C encoding,
// where Sunday is 0.
constexpr std::array<std::string_view, 7> shortDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                           "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> longDayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> monthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads the text from left to right; every step fails once one has failed.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : rest_(text) {}

  bool atEnd() const { return rest_.empty(); }

  bool literal(std::string_view expected) {
    // On a mismatch the position stays where it was, which lets readAsctime try an optional space.
    if (!rest_.starts_with(expected)) {
      return false;
    }
    rest_.remove_prefix(expected.size());
    return true;
  }

  // Names compare without regard to letter case. The index of the name found, or -1.
  template <std::size_t N>
  int name(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
      const std::string_view candidate = names[i];
      // Near the end of the text substr gives fewer characters than the name has, so a cut-off
      // name does not match.
      if (base::equalsIgnoringCase(rest_.substr(0, candidate.size()), candidate)) {
        rest_.remove_prefix(candidate.size());
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  // Exactly `width` digits, or -1.
  int fixedNumber(std::size_t width) {
    // Checked before the loop, which indexes without a bound of its own. The position moves only
    // once all digits have been read.
    if (rest_.size() < width) {
      return -1;
    }
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      if (!isDigit(rest_[i])) {
        return -1;
      }
      value = value * 10 + (rest_[i] - '0');
    }
    rest_.remove_prefix(width);
    return value;
  }

  // One or two digits, or -1.
  int shortNumber() {
    // "15:" takes both digits; "2 " falls through and takes one. With no digit at all,
    // fixedNumber(1) gives the -1.
    if (rest_.size() >= 2 && isDigit(rest_[0]) && isDigit(rest_[1])) {
      return fixedNumber(2);
    }
    return fixedNumber(1);
  }

 private:
  std::string_view rest_;
};

struct Fields {
  int year = -1;
  int month = -1;  // 0 for January
  int day = -1;
  int hour = -1;
  int minute = -1;
  int second = -1;
};

// "15:04:05": the hour may have one digit, minutes and seconds have two.
bool readClock(Cursor& in, Fields& fields) {
  fields.hour = in.shortNumber();
  if (fields.hour < 0 || !in.literal(":")) {
    return false;
  }
  fields.minute = in.fixedNumber(2);
  if (fields.minute < 0 || !in.literal(":")) {
    return false;
  }
  fields.second = in.fixedNumber(2);
  return fields.second >= 0;
}

// "Mon, 02 Jan 2006 15:04:05 GMT"
bool readFixdate(Cursor in, Fields& fields) {
  // The day's name must be a known one, but it is not compared with the date that follows.
  if (in.name(shortDayNames) < 0 || !in.literal(", ")) {
    return false;
  }
  fields.day = in.fixedNumber(2);
  if (fields.day < 0 || !in.literal(" ")) {
    return false;
  }
  fields.month = in.name(monthNames);
  if (fields.month < 0 || !in.literal(" ")) {
    return false;
  }
  fields.year = in.fixedNumber(4);
  if (fields.year < 0 || !in.literal(" ")) {
    return false;
  }
  return readClock(in, fields) && in.literal(" GMT") && in.atEnd();
}

// "Monday, 02-Jan-06 15:04:05 GMT"; two-digit years from 69 on are of the 1900s.
bool readRfc850(Cursor in, Fields& fields) {
  if (in.name(longDayNames) < 0 || !in.literal(", ")) {
    return false;
  }
  fields.day = in.fixedNumber(2);
  if (fields.day < 0 || !in.literal("-")) {
    return false;
  }
  fields.month = in.name(monthNames);
  if (fields.month < 0 || !in.literal("-")) {
    return false;
  }
  const int shortYear = in.fixedNumber(2);
  if (shortYear < 0 || !in.literal(" ")) {
    return false;
  }
  // 69 becomes 1969 and 68 becomes 2068.
  fields.year = shortYear + (shortYear >= 69 ? 1900 : 2000);
  return readClock(in, fields) && in.literal(" GMT") && in.atEnd();
}

// "Mon Jan  2 15:04:05 2006": the day is padded with a space or a zero, or not at all.
bool readAsctime(Cursor in, Fields& fields) {
  if (in.name(shortDayNames) < 0 || !in.literal(" ")) {
    return false;
  }
  fields.month = in.name(monthNames);
  if (fields.month < 0 || !in.literal(" ")) {
    return false;
  }
  // The result is ignored on purpose, as this second space is optional: "Jan  2" has it, "Jan 12"
  // and "Jan 2" do not.
  in.literal(" ");
  fields.day = in.shortNumber();
  if (fields.day < 0 || !in.literal(" ") || !readClock(in, fields) || !in.literal(" ")) {
    return false;
  }
  fields.year = in.fixedNumber(4);
  return fields.year >= 0 && in.atEnd();
}

// Expects fields that a reader has filled completely, so that none is still -1.
std::optional<std::time_t> toTime(const Fields& fields) {
  using namespace std::chrono;
  const year_month_day date{year{fields.year}, month{static_cast<unsigned>(fields.month + 1)},
                            day{static_cast<unsigned>(fields.day)}};
  // ok() refuses days the calendar lacks, such as 30 Feb or day 0. The clock's parts have no lower
  // check, since the readers leave no negative ones. A leap second written as 60 is refused.
  if (!date.ok() || fields.hour > 23 || fields.minute > 59 || fields.second > 59) {
    return std::nullopt;
  }
  // 2 Jan 1970 00:00:01 is one day and one second, so 86401.
  const sys_seconds moment =
      sys_days{date} + hours{fields.hour} + minutes{fields.minute} + seconds{fields.second};
  return static_cast<std::time_t>(moment.time_since_epoch().count());
}

// Fills from the right and pads with zeros: 7 in width 2 gives "07". Digits beyond the width are
// dropped, so the caller must pass a value that fits.
void putDigits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

std::string formatHttpDate(std::time_t when) {
  using namespace std::chrono;
  const sys_seconds moment{seconds{when}};
  // floor, not a truncating cast, keeps the clock from going negative before 1970: -1 falls on 31
  // Dec 1969, at 23:59:59.
  const sys_days dayStart = floor<days>(moment);
  const year_month_day date{dayStart};
  const hh_mm_ss clock{moment - dayStart};
  const int fullYear = static_cast<int>(date.year());

  // "Mon, 02 Jan 2006 15:04:05 GMT"
  std::string text = "Www, DD Mmm YYYY HH:MM:SS GMT";
  text.replace(0, 3, shortDayNames[weekday{dayStart}.c_encoding()]);
  putDigits(&text[5], static_cast<int>(static_cast<unsigned>(date.day())), 2);
  text.replace(8, 3, monthNames[static_cast<unsigned>(date.month()) - 1]);
  // A year outside four digits is written in full and may change the text's length.
  if (fullYear >= 0 && fullYear <= 9999) {
    putDigits(&text[12], fullYear, 4);
  } else {
    text.replace(12, 4, std::to_string(fullYear));
  }
  // Counted from the end, since the year may have moved the clock: "HH:MM:SS GMT" is 12
  // characters, so it starts at 17 in the usual 29.
  const std::size_t clockStart = text.size() - 12;
  putDigits(&text[clockStart], static_cast<int>(clock.hours().count()), 2);
  putDigits(&text[clockStart + 3], static_cast<int>(clock.minutes().count()), 2);
  putDigits(&text[clockStart + 6], static_cast<int>(clock.seconds().count()), 2);
  return text;
}

std::optional<std::time_t> parseHttpDate(std::string_view text) {
  // Each attempt starts with a new cursor and new fields, so a reader that failed halfway leaves
  // nothing behind.
  for (const auto read : {readFixdate, readRfc850, readAsctime}) {
    if (Fields fields; read(Cursor(text), fields)) {
      // The first form that fits decides. If it names an impossible day, the result is nullopt and
      // no other form is tried.
      return toTime(fields);
    }
  }
  return std::nullopt;
}

}  // namespace lupre::http
