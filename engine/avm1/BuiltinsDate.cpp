// Date, in the local time zone of the environment (TZ), with the runtime's
// toString form "Thu Jan 1 00:00:00 GMT+0000 1970".
#include "engine/avm1/Conversions.h"
#include "engine/avm1/Vm.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace engine::avm1 {

namespace {

// Keeps a date as one number in the object's `primitive`: milliseconds since 1 January 1970 UTC,
// or NaN for an invalid date. Getters shift that number to local time if asked, cut it into Parts
// with split and return one part. Setters do the same, overwrite some parts, and go back through
// join, to_utc and time_clip. Splitting needs a finite number, so callers deal with NaN first.
// Parts that are out of range are not errors: they carry into the next larger unit when joined.
constexpr double kMsPerDay = 86400000.0;

// Rounds down, not toward zero, so times before 1970 land on the right day: -1 ms is in day -1,
// not day 0.
double day(double t)
{
    return std::floor(t / kMsPerDay);
}
// 1900 divides by 4 and 100 but not by 400 and gets 365; 2000 passes all three tests and gets 366.
double days_in_year(double y)
{
    if (std::fmod(y, 4) != 0) return 365;
    if (std::fmod(y, 100) != 0) return 366;
    if (std::fmod(y, 400) != 0) return 365;
    return 366;
}
// Day number of 1 January of year y: 365 days a year, plus one per fourth year, less the
// centuries, plus every fourth century. For 2001 that is 11315 + 8 - 1 + 1 = 11323, which is 366
// more than for 2000.
double day_from_year(double y)
{
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100)
        + std::floor((y - 1601) / 400);
}
// Guesses from the mean year length, then steps until t lies between the start of y and the start
// of y + 1. The guess alone can miss near New Year: day 365 gives 1970, and the second loop moves
// it to 1971.
double year_from_time(double t)
{
    double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970;
    while (day_from_year(y) * kMsPerDay > t)
        --y;
    while (day_from_year(y + 1) * kMsPerDay <= t)
        ++y;
    return y;
}
bool leap(double y)
{
    return days_in_year(y) == 366;
}
// Returns the month from 0 and sets `date` to the day of the month from 1. Day index 59 is 1 March
// in a common year, but 29 February in a leap year, where every boundary from March on moves up by
// one.
int month_from_time(double t, int& date)
{
    double y = year_from_time(t);
    int d = static_cast<int>(day(t) - day_from_year(y));
    static const int cum[] = { 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365 };
    int l = leap(y) ? 1 : 0;
    for (int m = 0; m < 12; ++m) {
        int start = cum[m] + (m >= 2 ? l : 0);
        int end = cum[m + 1] + (m + 1 >= 2 ? l : 0);
        if (d < end) {
            date = d - start + 1;
            return m;
        }
    }
    date = 31;
    return 11;
}
// Day number of a date whose month counts from 0 and may lie outside the year: month 14 of 2023
// becomes month 2 of 2024. The day of the month is simply added, so date 0 is the last day of the
// month before.
double make_day(double year, double month, double date)
{
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return NAN;
    double y = year + std::floor(month / 12);
    double m = std::fmod(month, 12);
    // fmod keeps the sign of its input: month -1 leaves -1 and becomes 11, while the floor above
    // has already moved the year back by one.
    if (m < 0) m += 12;
    static const int cum[] = { 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334 };
    double d = day_from_year(y) + cum[static_cast<int>(m)] + (m >= 2 && leap(y) ? 1 : 0);
    return d + date - 1;
}
double make_time(double h, double m, double s, double ms)
{
    return h * 3600000.0 + m * 60000.0 + s * 1000.0 + ms;
}

// Offset of local time from UTC in ms at UTC time t.
double local_offset(double t)
{
    if (!std::isfinite(t)) return 0;
    // Rounded down so that a time before 1970 with a fraction of a second does not slip into the
    // following second.
    time_t secs = static_cast<time_t>(std::floor(t / 1000));
    struct tm lt;
    if (!localtime_r(&secs, &lt)) return 0;
    return static_cast<double>(lt.tm_gmtoff) * 1000.0;
}
double to_local(double t)
{
    return t + local_offset(t);
}
// The offset depends on UTC time, but only local time is known, so it is looked up twice. Where
// clocks go from UTC-5 to UTC-4 at 07:00 UTC, local 03:30 first gives offset -5 and the guess
// 08:30 UTC; the offset there is -4, and the result is 07:30 UTC.
double to_utc(double local)
{
    double guess = local - local_offset(local);
    return local - local_offset(guess);
}

// Any time more than 100 million days from 1970 becomes NaN, the invalid date; the rest drop their
// fraction of a millisecond.
double time_clip(double t)
{
    if (!std::isfinite(t) || std::fabs(t) > 8.64e15) return NAN;
    return std::trunc(t);
}

// One moment as calendar fields: month counts from 0, date from 1, and weekday from 0 for Sunday.
// All are doubles, so setters can store any script number in them before join.
struct Parts {
    double year, month, date, hours, minutes, seconds, ms, weekday;
};

// `t` must be finite, and is already shifted when local fields are wanted.
Parts split(double t)
{
    Parts p;
    p.year = year_from_time(t);
    int date;
    p.month = month_from_time(t, date);
    p.date = date;
    double ms_in_day = std::fmod(t, kMsPerDay);
    // Brings times before 1970 back into the day that day() picks: -1 becomes 86399999, which is
    // 23:59:59.999 of day -1.
    if (ms_in_day < 0) ms_in_day += kMsPerDay;
    p.hours = std::floor(ms_in_day / 3600000.0);
    p.minutes = std::fmod(std::floor(ms_in_day / 60000.0), 60);
    p.seconds = std::fmod(std::floor(ms_in_day / 1000.0), 60);
    p.ms = std::fmod(ms_in_day, 1000);
    // Day 0 was a Thursday, hence the 4.
    p.weekday = std::fmod(day(t) + 4, 7);
    if (p.weekday < 0) p.weekday += 7;
    return p;
}

// Inverse of split, except that weekday is ignored. Minute 75 simply adds an hour and a quarter.
double join(const Parts& p)
{
    return make_day(p.year, p.month, p.date) * kMsPerDay + make_time(p.hours, p.minutes, p.seconds, p.ms);
}

// Also handed to make_class as the instance factory; the date is invalid until date_ctor stores a
// time.
Object* make_date(Vm& vm, Object* proto)
{
    Object* o = vm.heap().make<Object>(proto, ObjectKind::Date);
    o->primitive = Value::number(NAN);
    return o;
}

// Points into the object, so setters write the new time straight through it. Null means `self` is
// not a Date, and each method picks its own answer for that.
double* date_value(Value self)
{
    if (self.is_object() && self.o->kind() == ObjectKind::Date && self.o->primitive.is_number())
        return &self.o->primitive.n;
    return nullptr;
}

// No argument means now, one is a time in milliseconds, and two or more are local fields starting
// with year and month. Fields left out default to the first of the month at midnight.
Value date_ctor(Vm& vm, Value self, CallArgs a)
{
    double t;
    if (a.size() == 0) {
        t = std::floor(vm.host().epoch_ms());
    } else if (a.size() == 1) {
        t = vm.to_number(a[0]);
    } else {
        double f[7] = { 0, 0, 1, 0, 0, 0, 0 };
        for (int i = 0; i < 7 && i < a.size(); ++i)
            f[i] = vm.to_number(a[i]);
        // Whole years 0 to 99 mean 1900 to 1999; 99.5 is left alone.
        if (f[0] >= 0 && f[0] <= 99 && f[0] == std::floor(f[0])) f[0] += 1900;
        t = to_utc(make_day(f[0], f[1], f[2]) * kMsPerDay + make_time(f[3], f[4], f[5], f[6]));
    }
    if (!self.is_object() || self.o->kind() != ObjectKind::Date) {
        // Called as a function: the current time as a string.
        Object* d = make_date(vm, vm.date_proto);
        d->primitive = Value::number(std::floor(vm.host().epoch_ms()));
        return vm.str(vm.to_string(Value::object(d)));
    }
    self.o->primitive = Value::number(time_clip(t));
    return self;
}

Value date_to_string(Vm& vm, Value self, CallArgs)
{
    double* t = date_value(self);
    if (!t) return vm.str("[object Object]");
    if (std::isnan(*t)) return vm.str("Invalid Date");
    // One offset serves both the fields and the GMT suffix, so the two cannot disagree.
    double off = local_offset(*t);
    Parts p = split(*t + off);
    static const char* days[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    // The sign is taken off before the split into hours and minutes: 5.5 hours behind UTC is -330,
    // printed as -0530.
    int offm = static_cast<int>(std::lround(off / 60000.0));
    char sign = offm < 0 ? '-' : '+';
    offm = std::abs(offm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %s %d %02d:%02d:%02d GMT%c%02d%02d %.0f",
        days[static_cast<int>(p.weekday)], months[static_cast<int>(p.month)], static_cast<int>(p.date),
        static_cast<int>(p.hours), static_cast<int>(p.minutes), static_cast<int>(p.seconds), sign, offm / 60,
        offm % 60, p.year);
    return vm.str(buf);
}

Value date_value_of(Vm&, Value self, CallArgs)
{
    double* t = date_value(self);
    return t ? Value::number(*t) : Value();
}

enum class Field { Year, FullYear, Month, Date, Day, Hours, Minutes, Seconds, Ms };

// The field and the time zone are template arguments, so each script method is its own plain
// function. An invalid date answers NaN before split can see it.
template <Field F, bool Utc> Value date_get(Vm&, Value self, CallArgs)
{
    double* t = date_value(self);
    if (!t) return Value();
    if (std::isnan(*t)) return Value::number(NAN);
    Parts p = split(Utc ? *t : to_local(*t));
    switch (F) {
    case Field::Year:
        // Counts from 1900: 2024 gives 124 and 1899 gives -1.
        return Value::number(p.year - 1900);
    case Field::FullYear:
        return Value::number(p.year);
    case Field::Month:
        return Value::number(p.month);
    case Field::Date:
        return Value::number(p.date);
    case Field::Day:
        return Value::number(p.weekday);
    case Field::Hours:
        return Value::number(p.hours);
    case Field::Minutes:
        return Value::number(p.minutes);
    case Field::Seconds:
        return Value::number(p.seconds);
    case Field::Ms:
        return Value::number(p.ms);
    }
    return Value();
}

// Setters take the field and the ones after it, as the runtime does
// (setHours(h, m, s, ms), setFullYear(y, m, d), ...).
template <Field F, bool Utc> Value date_set(Vm& vm, Value self, CallArgs a)
{
    double* t = date_value(self);
    if (!t) return Value();
    // An invalid date is set as if it stood at 1 January 1970, midnight, so a setter can make it
    // valid again.
    double base = std::isnan(*t) ? 0 : (Utc ? *t : to_local(*t));
    Parts p = split(base);
    double* fields[] = { &p.year, &p.month, &p.date, &p.hours, &p.minutes, &p.seconds, &p.ms };
    int first = 0;
    switch (F) {
    case Field::Year:
    case Field::FullYear:
        first = 0;
        break;
    case Field::Month:
        first = 1;
        break;
    case Field::Date:
        first = 2;
        break;
    case Field::Hours:
        first = 3;
        break;
    case Field::Minutes:
        first = 4;
        break;
    case Field::Seconds:
        first = 5;
        break;
    case Field::Ms:
        first = 6;
        break;
    case Field::Day:
        return Value();
    }
    // Date fields stop at the day and time fields at the milliseconds: setMonth takes two values,
    // setHours four.
    int max_args = F == Field::Year || F == Field::FullYear ? 3
        : F == Field::Month                                 ? 2
        : F == Field::Date                                  ? 1
                                                            : 7 - first;
    if (a.size() == 0) {
        *t = NAN;
        return Value::number(*t);
    }
    for (int i = 0; i < a.size() && i < max_args; ++i)
        *fields[first + i] = vm.to_number(a[i]);
    // Only setYear has the two-digit rule; setFullYear(99) means the year 99.
    if (F == Field::Year && p.year >= 0 && p.year <= 99 && p.year == std::floor(p.year)) p.year += 1900;
    // Fields that were not given keep their value, so setMonth(1) on 31 January 2023 yields 31
    // February, which joins to 3 March.
    double local = join(p);
    *t = time_clip(Utc ? local : to_utc(local));
    return Value::number(*t);
}

Value date_set_time(Vm& vm, Value self, CallArgs a)
{
    double* t = date_value(self);
    if (!t) return Value();
    *t = time_clip(vm.to_number(a[0]));
    return Value::number(*t);
}

// Minutes from local time to UTC, so the sign is the reverse of the offset: UTC-5 gives 300. An
// invalid date uses the offset at the start of 1970.
Value date_timezone_offset(Vm&, Value self, CallArgs)
{
    double* t = date_value(self);
    if (!t) return Value();
    return Value::number(-local_offset(std::isnan(*t) ? 0 : *t) / 60000.0);
}

// Like the constructor's field form but without to_utc, and returns a number, not a Date. The year
// starts as NaN, so a call without arguments gives NaN.
Value date_utc(Vm& vm, Value, CallArgs a)
{
    double f[7] = { NAN, 0, 1, 0, 0, 0, 0 };
    for (int i = 0; i < 7 && i < a.size(); ++i)
        f[i] = vm.to_number(a[i]);
    if (f[0] >= 0 && f[0] <= 99 && f[0] == std::floor(f[0])) f[0] += 1900;
    return Value::number(
        time_clip(make_day(f[0], f[1], f[2]) * kMsPerDay + make_time(f[3], f[4], f[5], f[6])));
}

} // namespace

// getTime and valueOf share one function. UTC goes on the constructor, not the prototype, since it
// needs no Date object.
void install_date_builtins(Vm& vm)
{
    vm.date_proto = vm.heap().make<Object>(vm.object_proto);
    FunctionObject* ctor = vm.make_class(vm.global, "Date", date_ctor, vm.date_proto, make_date);
    Object* p = vm.date_proto;
    vm.define_native(p, "toString", date_to_string);
    vm.define_native(p, "valueOf", date_value_of);
    vm.define_native(p, "getTime", date_value_of);
    vm.define_native(p, "setTime", date_set_time);
    vm.define_native(p, "getTimezoneOffset", date_timezone_offset);
    vm.define_native(p, "getYear", date_get<Field::Year, false>);
    vm.define_native(p, "getFullYear", date_get<Field::FullYear, false>);
    vm.define_native(p, "getMonth", date_get<Field::Month, false>);
    vm.define_native(p, "getDate", date_get<Field::Date, false>);
    vm.define_native(p, "getDay", date_get<Field::Day, false>);
    vm.define_native(p, "getHours", date_get<Field::Hours, false>);
    vm.define_native(p, "getMinutes", date_get<Field::Minutes, false>);
    vm.define_native(p, "getSeconds", date_get<Field::Seconds, false>);
    vm.define_native(p, "getMilliseconds", date_get<Field::Ms, false>);
    vm.define_native(p, "getUTCFullYear", date_get<Field::FullYear, true>);
    vm.define_native(p, "getUTCYear", date_get<Field::Year, true>);
    vm.define_native(p, "getUTCMonth", date_get<Field::Month, true>);
    vm.define_native(p, "getUTCDate", date_get<Field::Date, true>);
    vm.define_native(p, "getUTCDay", date_get<Field::Day, true>);
    vm.define_native(p, "getUTCHours", date_get<Field::Hours, true>);
    vm.define_native(p, "getUTCMinutes", date_get<Field::Minutes, true>);
    vm.define_native(p, "getUTCSeconds", date_get<Field::Seconds, true>);
    vm.define_native(p, "getUTCMilliseconds", date_get<Field::Ms, true>);
    vm.define_native(p, "setYear", date_set<Field::Year, false>);
    vm.define_native(p, "setFullYear", date_set<Field::FullYear, false>);
    vm.define_native(p, "setMonth", date_set<Field::Month, false>);
    vm.define_native(p, "setDate", date_set<Field::Date, false>);
    vm.define_native(p, "setHours", date_set<Field::Hours, false>);
    vm.define_native(p, "setMinutes", date_set<Field::Minutes, false>);
    vm.define_native(p, "setSeconds", date_set<Field::Seconds, false>);
    vm.define_native(p, "setMilliseconds", date_set<Field::Ms, false>);
    vm.define_native(p, "setUTCFullYear", date_set<Field::FullYear, true>);
    vm.define_native(p, "setUTCMonth", date_set<Field::Month, true>);
    vm.define_native(p, "setUTCDate", date_set<Field::Date, true>);
    vm.define_native(p, "setUTCHours", date_set<Field::Hours, true>);
    vm.define_native(p, "setUTCMinutes", date_set<Field::Minutes, true>);
    vm.define_native(p, "setUTCSeconds", date_set<Field::Seconds, true>);
    vm.define_native(p, "setUTCMilliseconds", date_set<Field::Ms, true>);
    vm.define_native(ctor, "UTC", date_utc);
}

} // namespace engine::avm1
