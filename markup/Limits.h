// Size limits of a document. Offsets, lengths and the counts of the element
// index are 32-bit signed, and the text lives in one CString: a text up to
// kMaxDocLength bytes (just under 2 GB) is parsed and indexed whole; anything
// that would make it longer is refused before any byte or entry changes.
// Room computations run in 64 bits, so none of them can wrap.
#pragma once

#include <limits.h>

namespace torvane::markup
{

// The longest text a CString holds, and so a document.
constexpr int kMaxDocLength = INT_MAX - 64;

// Whether a text of nLength bytes may grow by nGrowth bytes.
inline bool DocCanGrow(int nLength, long long nGrowth)
{
    return nGrowth <= static_cast<long long>(kMaxDocLength) - nLength;
}

// The room given to a text that an edit makes nNewLength bytes long when its
// buffer is too small: half as much again plus 128 bytes, within the limit.
inline int DocRoom(int nNewLength)
{
    const long long nRoom = static_cast<long long>(nNewLength) + nNewLength / 2 + 128;
    return nRoom > kMaxDocLength ? kMaxDocLength : static_cast<int>(nRoom);
}

// n and one hundredth more (the room a conversion or read is given), within
// the limit.
inline int RoomAndAHundredth(int n)
{
    const long long nRoom = static_cast<long long>(n) + n / 100;
    return nRoom > kMaxDocLength ? kMaxDocLength : static_cast<int>(nRoom);
}

// A length of a zero-terminated string as a document length, or -1 when it is
// longer than any document can be.
inline int DocLength(size_t nLength)
{
    return nLength > static_cast<size_t>(kMaxDocLength) ? -1 : static_cast<int>(nLength);
}

} // namespace torvane::markup
