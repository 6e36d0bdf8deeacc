// System time and the FILETIME, SYSTEMTIME and DOS date conversions.
#include <sys/time.h>
#include <time.h>

#include "Internal.h"
#include "shared/Trace.h"

// Converts between host time and the Win32 time forms. FILETIME counts 100 ns units and is handled
// as one 64-bit value through FileTimeValue and MakeFileTime; it is tied to a host timespec by
// adding or removing the fixed offset of the Unix epoch. SYSTEMTIME values go to FILETIME by day
// arithmetic in DaysFromCivil and come back through gmtime_r. Local conversions shift by the zone
// offset that localtime_r reports for the instant, and the DOS date calls go through SYSTEMTIME
// both ways.
TORVANE_TRACE_CHANNEL(kernel);

namespace torvane::platform
{

namespace
{
const ULONGLONG kUnixEpochInFileTime = 116444736000000000ULL; // 1970-01-01 in 100 ns since 1601
}

// Joins the two 32-bit halves: high 1 and low 0 give 2^32.
ULONGLONG FileTimeValue(const FILETIME& ft)
{
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME MakeFileTime(ULONGLONG value)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(value);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return ft;
}

// Anything below 100 ns is dropped: 1 s and 250 ns past the Unix epoch gives the epoch value plus
// 10000002.
FILETIME FileTimeFromTimespec(const timespec& ts)
{
    long long hundreds = static_cast<long long>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100;
    return MakeFileTime(static_cast<ULONGLONG>(hundreds + static_cast<long long>(kUnixEpochInFileTime)));
}

// Before the Unix epoch the remainder is negative and is moved into the seconds, so tv_nsec stays
// between 0 and 999999999. For 5 units (500 ns) before the epoch, the division gives 0 s and -500
// ns, which becomes tv_sec -1 and tv_nsec 999999500.
timespec TimespecFromFileTime(const FILETIME& ft)
{
    long long hundreds = static_cast<long long>(FileTimeValue(ft)) - static_cast<long long>(kUnixEpochInFileTime);
    timespec ts;
    ts.tv_sec = static_cast<time_t>(hundreds / 10000000LL);
    ts.tv_nsec = static_cast<long>((hundreds % 10000000LL) * 100);
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1000000000L;
        ts.tv_sec -= 1;
    }
    return ts;
}

} // namespace torvane::platform

using namespace torvane::platform;

namespace
{

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // Counting years from March puts the leap day at the end of the year, so January and February
    // count with the previous year; 400-year eras of 146097 days keep the rest in unsigned ranges.
    // For 1970-03-01 the result is 59.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Accepts only years 1601 to 30827, months 1 to 12, days within the month and times within a day;
// wDayOfWeek is not checked. The table allows February 29, and the leap test then rejects it
// outside leap years: 1900 fails (divisible by 100 but not 400) and 2000 passes.
bool ValidSystemTime(const SYSTEMTIME& st)
{
    static const int kDays[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wHour > 23
        || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999)
        return false;
    if (st.wDay > kDays[st.wMonth - 1])
        return false;
    const bool leap = (st.wYear % 4 == 0 && st.wYear % 100 != 0) || st.wYear % 400 == 0;
    return !(st.wMonth == 2 && st.wDay == 29 && !leap);
}

// tm counts years from 1900 and months from 0, hence the offsets; the milliseconds come from the
// caller since tm has none.
void SystemTimeFromTm(const tm& t, WORD milliseconds, LPSYSTEMTIME st)
{
    st->wYear = static_cast<WORD>(t.tm_year + 1900);
    st->wMonth = static_cast<WORD>(t.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(t.tm_wday);
    st->wDay = static_cast<WORD>(t.tm_mday);
    st->wHour = static_cast<WORD>(t.tm_hour);
    st->wMinute = static_cast<WORD>(t.tm_min);
    st->wSecond = static_cast<WORD>(t.tm_sec);
    st->wMilliseconds = milliseconds;
}

// The local time zone's offset from UTC, in seconds, at a given instant.
long OffsetAt(time_t instant)
{
    // tm_gmtoff is positive east of UTC and includes daylight saving when it is in force at that
    // instant.
    tm local;
    localtime_r(&instant, &local);
    return local.tm_gmtoff;
}

} // namespace

extern "C" {

void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *lpSystemTimeAsFileTime = FileTimeFromTimespec(ts);
}

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t;
    // Splits the current time in UTC; the milliseconds are truncated from the nanoseconds.
    gmtime_r(&ts.tv_sec, &t);
    SystemTimeFromTm(t, static_cast<WORD>(ts.tv_nsec / 1000000), lpSystemTime);
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t;
    localtime_r(&ts.tv_sec, &t);
    SystemTimeFromTm(t, static_cast<WORD>(ts.tv_nsec / 1000000), lpSystemTime);
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime)
{
    if (!lpSystemTime || !lpFileTime || !ValidSystemTime(*lpSystemTime)) {
        if (lpSystemTime)
            TORVANE_WARN("%04u-%02u-%02u %02u:%02u:%02u.%03u refused", lpSystemTime->wYear, lpSystemTime->wMonth,
                lpSystemTime->wDay, lpSystemTime->wHour, lpSystemTime->wMinute, lpSystemTime->wSecond,
                lpSystemTime->wMilliseconds);
        else
            TORVANE_WARN("no time");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SYSTEMTIME& st = *lpSystemTime;
    long long days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
    // Seconds since the Unix epoch come first, then milliseconds are added at 10000 units each
    // before the epoch offset. For 1970-01-02 00:00:01.500 this is 86401 × 10^7 + 5000000 units
    // past the epoch value.
    long long seconds = days * 86400LL + st.wHour * 3600LL + st.wMinute * 60LL + st.wSecond;
    long long hundreds = seconds * 10000000LL + st.wMilliseconds * 10000LL;
    *lpFileTime = MakeFileTime(static_cast<ULONGLONG>(hundreds + static_cast<long long>(kUnixEpochInFileTime)));
    return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime)
{
    // A set top bit would turn negative in the signed 64-bit arithmetic used below, so such values
    // are refused.
    if (!lpFileTime || !lpSystemTime || (lpFileTime->dwHighDateTime & 0x80000000u)) {
        TORVANE_WARN("file time %08lx%08lx refused",
            lpFileTime ? static_cast<unsigned long>(lpFileTime->dwHighDateTime) : 0ul,
            lpFileTime ? static_cast<unsigned long>(lpFileTime->dwLowDateTime) : 0ul);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    timespec ts = TimespecFromFileTime(*lpFileTime);
    tm t;
    // gmtime_r returns null when the host cannot represent the year.
    if (!gmtime_r(&ts.tv_sec, &t)) {
        TORVANE_WARN("the host's calendar does not reach %lld s", static_cast<long long>(ts.tv_sec));
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SystemTimeFromTm(t, static_cast<WORD>(ts.tv_nsec / 1000000), lpSystemTime);
    return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime)
{
    if (!lpFileTime || !lpLocalFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    timespec ts = TimespecFromFileTime(*lpFileTime);
    // The offset is taken at the UTC instant itself and added in 100 ns units: +3600 s adds
    // 36000000000.
    long long value = static_cast<long long>(FileTimeValue(*lpFileTime)) + OffsetAt(ts.tv_sec) * 10000000LL;
    *lpLocalFileTime = MakeFileTime(static_cast<ULONGLONG>(value));
    return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime)
{
    if (!lpLocalFileTime || !lpFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The offset is the one in force at the UTC instant the local time
    // names; near a clock change the earlier reading wins.
    timespec local = TimespecFromFileTime(*lpLocalFileTime);
    // The inner call reads the local value as if it were UTC to get an approximate instant; the
    // offset in force at that instant is then subtracted.
    long offset = OffsetAt(local.tv_sec - OffsetAt(local.tv_sec));
    long long value = static_cast<long long>(FileTimeValue(*lpLocalFileTime)) - offset * 10000000LL;
    *lpFileTime = MakeFileTime(static_cast<ULONGLONG>(value));
    return TRUE;
}

BOOL WINAPI DosDateTimeToFileTime(WORD wFatDate, WORD wFatTime, LPFILETIME lpFileTime)
{
    SYSTEMTIME st {};
    // The date word packs years since 1980 in bits 9 to 15, the month in 5 to 8 and the day in 0
    // to 4; the time word packs the hour in 11 to 15, the minute in 5 to 10 and two-second units
    // in 0 to 4. Date 0x0021 gives 1980-01-01, and fields out of range, such as month 0, are
    // rejected by SystemTimeToFileTime.
    st.wYear = static_cast<WORD>(1980 + (wFatDate >> 9));
    st.wMonth = static_cast<WORD>((wFatDate >> 5) & 0x0F);
    st.wDay = static_cast<WORD>(wFatDate & 0x1F);
    st.wHour = static_cast<WORD>(wFatTime >> 11);
    st.wMinute = static_cast<WORD>((wFatTime >> 5) & 0x3F);
    st.wSecond = static_cast<WORD>((wFatTime & 0x1F) * 2);
    return SystemTimeToFileTime(&st, lpFileTime);
}

BOOL WINAPI FileTimeToDosDateTime(const FILETIME* lpFileTime, LPWORD lpFatDate, LPWORD lpFatTime)
{
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(lpFileTime, &st))
        return FALSE; // ERROR_INVALID_PARAMETER is set
    // Seven bits of years from 1980 reach only 2107, so other years are refused. Odd seconds and
    // milliseconds are lost: 59.5 s is stored as 29 units, meaning 58 s.
    if (st.wYear < 1980 || st.wYear > 2107) {
        TORVANE_WARN("no DOS date in %u", st.wYear);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpFatDate = static_cast<WORD>(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    *lpFatTime = static_cast<WORD>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
    return TRUE;
}

LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2)
{
    // Compares whole 64-bit values, so the high halves decide first.
    ULONGLONG a = FileTimeValue(*lpFileTime1);
    ULONGLONG b = FileTimeValue(*lpFileTime2);
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // extern "C"
