/*
 * Writes ZIP archives through minizip, one entry per ZipItem in order, and can set timestamps,
 * attributes, host system, UTF-8 flag and a deliberately wrong CRC. DosDateTime packs calendar
 * fields into the 32-bit value the entries carry.
 */
#include "ZipWriter.h"

#include <zip.h>
#include <zlib.h>

namespace torvane::test
{

uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second)
{
    // Year is stored as seven bits from 1980 and seconds are halved. For example, 2020-01-01
    // 00:00:00 gives date (40<<9)|(1<<5)|1 = 20513 and time 0, and second 59 stores as 29.
    const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    const uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return date << 16 | time;
}

bool WriteZip(const std::string& path, const std::vector<ZipItem>& items, const char* comment)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const ZipItem& item : items) {
        zip_fileinfo info = {};
        info.dosDate = item.dosDateTime ? item.dosDateTime : DosDateTime(2020, 1, 1, 0, 0, 0);
        info.external_fa = item.externalAttributes;
        std::string extra;
        if (item.unixModificationTime) {
            const uint32_t t = item.unixModificationTime;
            // Two-byte ID, a two-byte length of 5, one flags byte, then the time as four
            // little-endian bytes. The same field goes into both the local and the central header.
            const char field[] = { 0x55, 0x54, 5, 0, 1, static_cast<char>(t), static_cast<char>(t >> 8),
                static_cast<char>(t >> 16), static_cast<char>(t >> 24) };
            extra.assign(field, sizeof field);
        }
        const int method = item.deflate ? Z_DEFLATED : 0;
        // The high byte of "version made by" names the host system, and only a Unix host makes
        // readers take the Unix mode from the high half of external attributes.
        const uLong madeBy = item.madeOnUnix ? (3u << 8 | 20) : 20;
        // A corrupt CRC needs raw mode, which stores the bytes as given.
        const int raw = item.corruptCrc ? 1 : 0;
        // With corruptCrc the method is stored, whatever deflate says, so raw mode writes the data
        // uncompressed.
        ok = zipOpenNewFileInZip4_64(zip, item.name.c_str(), &info, extra.data(), static_cast<uInt>(extra.size()),
                 extra.data(), static_cast<uInt>(extra.size()), nullptr, item.corruptCrc ? 0 : method,
                 Z_DEFAULT_COMPRESSION, raw, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy,
                 item.utf8Name ? 0x800 : 0, 0)
            == ZIP_OK;
        if (!ok)
            break;
        if (!item.data.empty())
            ok = zipWriteInFileInZip(zip, item.data.data(), static_cast<unsigned>(item.data.size())) == ZIP_OK;
        if (item.corruptCrc) {
            const uLong crc
                = crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size()));
            // XOR with a nonzero constant always changes the CRC, so the stored value never
            // matches. Closing still runs after a failed write.
            ok = zipCloseFileInZipRaw64(zip, item.data.size(), crc ^ 0x5a5a5a5a) == ZIP_OK && ok;
        } else {
            ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
        }
        if (!ok)
            break;
    }
    // zipClose runs even after a break, so the archive file is closed on every path.
    return zipClose(zip, comment) == ZIP_OK && ok;
}

} // namespace torvane::test
