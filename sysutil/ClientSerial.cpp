/*
 * Builds a client identity record from the OS version and machine bytes. GetClientSerial stores a
 * packed version word and asks GetMACAddress to copy adapter addresses into the machine-ID words.
 * Each word the addresses did not reach gets a volume serial number instead. GetMACAddress loads
 * NetApi32.dll at run time, lists the NetBIOS adapters, then resets each one and reads its status.
 * It copies each 6-byte address until the buffer is full and returns the count of bytes copied,
 * never an error.
 */
#include <torvane/ClientSerial.h>

#include <string.h>

static_assert(sizeof(tagClientSerial) == 16, "the identity record is 16 bytes");

namespace
{

// Netbios is looked up in NetApi32.dll at run time through this pointer type, so the library is
// not a link-time import.
typedef UCHAR(APIENTRY* PFN_NETBIOS)(PNCB pncb);

// The adapter status answer: the status record and room for 16 names.
struct tagAdapterStatusBuffer {
    ADAPTER_STATUS adapt;
    NAME_BUFFER NameBuff[16];
};
static_assert(sizeof(tagAdapterStatusBuffer) == 348, "status record and 16 names");

// Why a collection stopped, in the system's own (GBK) wording. The text is
// formed and dropped: the caller only learns the bytes filled.
const char* const kLoadFailed = "\xBC\xD3\xD4\xD8 NetApi32.dll \xCA\xA7\xB0\xDC";
const char* const kNoNetbios = "\xCE\xDE\xB7\xA8\xD5\xD2\xB5\xBD NetBios \xBA\xAF\xCA\xFD";
const char* const kEnumFailed = "\xC3\xB6\xBE\xD9\xCD\xF8\xBF\xA8\xCA\xA7\xB0\xDC";
const char* const kNoAdapter = "\xD5\xD2\xB2\xBB\xB5\xBD\xC8\xCE\xBA\xCE\xCD\xF8\xBF\xA8";
const char* const kResetFailed = "\xD6\xD8\xD6\xC3\xCD\xF8\xBF\xA8\xCA\xA7\xB0\xDC";
const char* const kStatusFailed = "\xBB\xF1\xC8\xA1\xCD\xF8\xBF\xA8\xD7\xB4\xCC\xAC\xCA\xA7\xB0\xDC";

} // namespace

CClientSerial::CClientSerial() { }

CClientSerial::~CClientSerial() { }

void CClientSerial::GetClientSerial(tagClientSerial& ClientSerial)
{
    OSVERSIONINFOA osvi;
    memset(&osvi, 0, sizeof osvi);
    osvi.dwOSVersionInfoSize = sizeof osvi;
    GetVersionExA(&osvi);
    // MAKELONG puts the major version in the low word and the minor version in the high word:
    // version 6.1 gives 0x00010006.
    ClientSerial.dwOSVersion = static_cast<unsigned int>(MAKELONG(osvi.dwMajorVersion, osvi.dwMinorVersion));

    // Zeroed first, so the bytes past the last copied address, up to the next word boundary, read
    // as zero.
    memset(ClientSerial.dwMachineID, 0, sizeof ClientSerial.dwMachineID);
    unsigned short nFilled
        = GetMACAddress(reinterpret_cast<unsigned char*>(ClientSerial.dwMachineID), sizeof ClientSerial.dwMachineID);

    static const char* const kDrives[] = { "C:\\", "D:\\", "E:\\" };
    // This is the number of words touched by address bytes, rounded up. 6 bytes give 2, so only
    // word 2 takes a serial, the one from C:. 0 bytes give 0, so words 0 to 2 take the serials of
    // C:, D: and E: in turn. A drive whose serial cannot be read leaves 0.
    int nWords = (nFilled + 3) / 4;
    for (int i = nWords; i < 3; ++i) {
        DWORD dwSerial = 0;
        if (!GetVolumeInformationA(kDrives[i - nWords], nullptr, 0, &dwSerial, nullptr, nullptr, nullptr, 0))
            dwSerial = 0;
        ClientSerial.dwMachineID[i] = dwSerial;
    }
}

unsigned short CClientSerial::GetMACAddress(unsigned char* const pBuffer, unsigned short wBufferSize)
{
    unsigned short wFilled = 0;
    CString strError;

    HMODULE hNetApi = LoadLibraryA("NetApi32.dll");
    if (!hNetApi) {
        strError = kLoadFailed;
        return 0;
    }
    PFN_NETBIOS pfnNetbios = reinterpret_cast<PFN_NETBIOS>(GetProcAddress(hNetApi, "Netbios"));
    if (!pfnNetbios) {
        strError = kNoNetbios;
        FreeLibrary(hNetApi);
        return 0;
    }

    NCB ncb;
    LANA_ENUM lanaEnum;
    memset(&ncb, 0, sizeof ncb);
    memset(&lanaEnum, 0, sizeof lanaEnum);
    ncb.ncb_command = NCBENUM;
    ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanaEnum);
    ncb.ncb_length = sizeof lanaEnum;
    if (pfnNetbios(&ncb) != NRC_GOODRET) {
        strError = kEnumFailed;
    } else if (lanaEnum.length == 0) {
        strError = kNoAdapter;
    } else {
        // The loop stops once the buffer is full. With a 10-byte buffer, the first adapter gives 6
        // bytes, the second gives its first 4, and later adapters are not queried. A failed reset
        // or status query ends the loop but keeps the bytes already copied.
        for (int i = 0; i < lanaEnum.length && wFilled < wBufferSize; ++i) {
            memset(&ncb, 0, sizeof ncb);
            ncb.ncb_command = NCBRESET;
            ncb.ncb_lana_num = lanaEnum.lana[i];
            if (pfnNetbios(&ncb) != NRC_GOODRET) {
                strError = kResetFailed;
                break;
            }

            tagAdapterStatusBuffer adapter;
            memset(&ncb, 0, sizeof ncb);
            memset(&adapter, 0, sizeof adapter);
            ncb.ncb_command = NCBASTAT;
            ncb.ncb_lana_num = lanaEnum.lana[i];
            // The name "*" padded with spaces to NCBNAMSZ asks for the status of the local adapter
            // rather than a remote one.
            memcpy(ncb.ncb_callname, "*               ", NCBNAMSZ);
            ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&adapter);
            ncb.ncb_length = sizeof adapter;
            if (pfnNetbios(&ncb) != NRC_GOODRET) {
                strError = kStatusFailed;
                break;
            }

            unsigned short wCopy = static_cast<unsigned short>(wBufferSize - wFilled);
            if (wCopy > 6)
                wCopy = 6;
            memcpy(pBuffer + wFilled, adapter.adapt.adapter_address, wCopy);
            wFilled = static_cast<unsigned short>(wFilled + wCopy);
        }
    }

    FreeLibrary(hNetApi);
    return wFilled;
}
