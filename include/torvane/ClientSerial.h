// The machine-identity record: the system version, network adapter addresses
// and volume serial numbers.
#pragma once

#include <torvane/platform.h>

struct tagClientSerial {
    unsigned int dwOSVersion; // minor version << 16 | major version
    unsigned int dwMachineID[3]; // adapter addresses, then volume serials
};

class TORVANE_API CClientSerial
{
public:
    CClientSerial();
    ~CClientSerial();

    // Fills the whole record: the version, then up to two adapters' addresses
    // (6 bytes each) in the identity words, the rest of a partly filled word
    // 0, and each word left over the serial number of C:\, D:\, E:\ in turn
    // (0 when a volume cannot be read). Cannot fail.
    void GetClientSerial(tagClientSerial& ClientSerial);
    // Copies adapter addresses, 6 bytes each in adapter order, into pBuffer
    // until wBufferSize bytes are filled or the adapters run out; returns the
    // bytes filled. A failure stops the copy and keeps what was filled.
    unsigned short GetMACAddress(unsigned char* const pBuffer, unsigned short wBufferSize);
};
