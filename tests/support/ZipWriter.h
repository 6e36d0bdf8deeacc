// Builds ZIP archives for tests and benchmarks with minizip's zip interface.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace torvane::test
{

struct ZipItem {
    std::string name; // as stored; a folder ends in '/'
    std::string data;
    bool deflate = true;
    uint32_t dosDateTime = 0; // DOS date << 16 | DOS time; 0 for 2020-01-01 00:00:00
    uint32_t externalAttributes = 0; // DOS attribute byte, and a Unix mode << 16 when madeOnUnix
    bool madeOnUnix = false;
    uint32_t unixModificationTime = 0; // written as an extended-timestamp extra field when non-zero
    bool corruptCrc = false; // stored with a CRC-32 that does not match the data
    bool utf8Name = false; // the name is marked as UTF-8 (general purpose flag bit 11)
};

// Writes the archive (replacing any file of that name); false on failure.
bool WriteZip(const std::string& path, const std::vector<ZipItem>& items, const char* comment = nullptr);

// The DOS date and time of a local calendar time.
uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second);

} // namespace torvane::test
