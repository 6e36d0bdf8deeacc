/*
 * Tests the Netbios export of the NetApi32.dll that the Netbios fixture loads and resolves for
 * each test. Results are compared with the host's adapters as read from /sys/class/net, and with
 * fake adapters set by TvSetFakeAdapters. Enumerated follows the usual sequence: NCBENUM lists the
 * adapter numbers, then NCBRESET and NCBASTAT on each number return its address. Further tests
 * cover error codes for bad requests, asynchronous completion through an event or a callback, and
 * the library's load counting and name matching.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <torvane/platform.h>
#include <torvane/platform/extension.h>

namespace
{

// The signature of the Netbios export, so the address from GetProcAddress can be called.
typedef UCHAR(APIENTRY* NetbiosProc)(PNCB);
using Address = std::array<UCHAR, 6>;

// The buffer handed to NCBASTAT: the adapter status followed by room for 16 name entries.
struct AdapterStatus {
    ADAPTER_STATUS status;
    NAME_BUFFER names[16];
};

// The host's adapters as the kernel lists them: hardware addresses of 6
// bytes, loopback and all-zero addresses left out, by interface index.
std::vector<Address> HostAdapters()
{
    // Pairs keyed by ifindex, so the sort below orders adapters by interface index.
    std::vector<std::pair<int, Address>> found;
    DIR* folder = opendir("/sys/class/net");
    if (!folder)
        return {};
    while (dirent* entry = readdir(folder)) {
        // Skips "." and ".." along with any other name that starts with a dot.
        if (entry->d_name[0] == '.')
            continue;
        std::string base = std::string("/sys/class/net/") + entry->d_name + "/";
        int index = 0, type = 0;
        std::string text;
        // A file that cannot be read leaves index and type at 0 and text empty, and an empty text
        // fails the address check below.
        std::ifstream(base + "ifindex") >> index;
        std::ifstream(base + "type") >> type;
        std::ifstream(base + "address") >> text;
        unsigned values[6];
        // Only text of exactly 17 characters that parses as six hex fields is kept, that is six
        // two-digit pairs and five colons, so addresses of other lengths are skipped.
        if (type == 772 /* loopback */
            || sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &values[0], &values[1], &values[2], &values[3], &values[4],
                   &values[5])
                != 6
            || text.size() != 17)
            continue;
        Address address;
        for (int i = 0; i < 6; ++i)
            address[i] = static_cast<UCHAR>(values[i]);
        if (std::any_of(address.begin(), address.end(), [](UCHAR b) { return b != 0; }))
            found.emplace_back(index, address);
    }
    closedir(folder);
    std::sort(found.begin(), found.end());
    std::vector<Address> addresses;
    for (auto& entry : found)
        addresses.push_back(entry.second);
    return addresses;
}

class Netbios : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each SetUp load is matched by one FreeLibrary in TearDown, so no test changes the
        // library's load count for the next.
        m_module = LoadLibraryA("NetApi32.dll");
        ASSERT_NE(m_module, nullptr);
        m_netbios = reinterpret_cast<NetbiosProc>(GetProcAddress(m_module, "Netbios"));
        ASSERT_NE(m_netbios, nullptr);
    }
    void TearDown() override
    {
        // A count of -1 is passed here; the fake-adapter test shows that a count of 0 instead
        // leaves no adapters at all.
        TvSetFakeAdapters(nullptr, -1);
        EXPECT_TRUE(FreeLibrary(m_module));
    }

    UCHAR Command(UCHAR command, UCHAR lana, void* buffer, WORD length, const char* callname = "*")
    {
        NCB ncb;
        // Zeroing leaves the ASYNCH bit, ncb_event and ncb_post unset, so the command completes
        // before the call returns.
        memset(&ncb, 0, sizeof ncb);
        ncb.ncb_command = command;
        ncb.ncb_lana_num = lana;
        ncb.ncb_buffer = static_cast<PUCHAR>(buffer);
        ncb.ncb_length = length;
        // The call name is copied without its terminator into the zeroed field; "*" asks the local
        // adapter, while the table below shows that a real host name times out.
        memcpy(ncb.ncb_callname, callname, strlen(callname));
        UCHAR result = m_netbios(&ncb);
        // The returned code and ncb_retcode must agree.
        EXPECT_EQ(ncb.ncb_retcode, result);
        return result;
    }

    std::vector<Address> Enumerated()
    {
        LANA_ENUM lanas;
        // The 0xEE fill makes any field the call fails to write show up, so a length of 0 read
        // back was really written.
        memset(&lanas, 0xEE, sizeof lanas);
        std::vector<Address> addresses;
        EXPECT_EQ(Command(NCBENUM, 0, &lanas, sizeof lanas), NRC_GOODRET);
        for (int i = 0; i < lanas.length; ++i) {
            AdapterStatus status;
            // Each adapter number is reset before its status is asked, in the order NCBENUM listed
            // them.
            EXPECT_EQ(Command(NCBRESET, lanas.lana[i], nullptr, 0), NRC_GOODRET);
            EXPECT_EQ(Command(NCBASTAT, lanas.lana[i], &status, sizeof status), NRC_GOODRET);
            Address address;
            memcpy(address.data(), status.status.adapter_address, 6);
            addresses.push_back(address);
        }
        return addresses;
    }

    HMODULE m_module = nullptr;
    NetbiosProc m_netbios = nullptr;
};

TEST_F(Netbios, ReportsTheHostsAdaptersInIndexOrder)
{
    EXPECT_EQ(Enumerated(), HostAdapters());
    EXPECT_EQ(Enumerated(), Enumerated()) << "the order is stable";
}

TEST_F(Netbios, FakeAdaptersReplaceTheHostsAndBadRequestsFail)
{
    // Two fakes make adapters 0 and 1, so adapter 2 does not exist.
    const UCHAR fakes[2][6] = { { 1, 2, 3, 4, 5, 6 }, { 0xA, 0xB, 0xC, 0xD, 0xE, 0xF } };
    TvSetFakeAdapters(&fakes[0][0], 2);
    std::vector<Address> expected = { { 1, 2, 3, 4, 5, 6 }, { 0xA, 0xB, 0xC, 0xD, 0xE, 0xF } };
    EXPECT_EQ(Enumerated(), expected);

    AdapterStatus status;
    LANA_ENUM lanas;
    // A buffer one byte smaller than ADAPTER_STATUS, or a null buffer, gives NRC_BUFLEN; 0x7F is
    // not a command and gives NRC_ILLCMD.
    struct Case {
        UCHAR command;
        UCHAR lana;
        void* buffer;
        WORD length;
        const char* callname;
        UCHAR expected;
    } cases[] = {
        { NCBRESET, 2, nullptr, 0, "*", NRC_BRIDGE }, // no third adapter
        { NCBASTAT, 2, &status, sizeof status, "*", NRC_BRIDGE },
        { NCBASTAT, 0, &status, sizeof(ADAPTER_STATUS) - 1, "*", NRC_BUFLEN },
        { NCBASTAT, 0, nullptr, sizeof status, "*", NRC_BUFLEN },
        { NCBASTAT, 0, &status, sizeof status, "SOMEHOST", NRC_CMDTMO }, // nobody to ask
        { NCBENUM, 0, &lanas, 2, "", NRC_BUFLEN }, // room for one number only
        { 0x7F, 0, nullptr, 0, "", NRC_ILLCMD },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command(c.command, c.lana, c.buffer, c.length, c.callname), c.expected) << int(c.command);

    // With a count of 0 no adapter is left, so NCBENUM succeeds with a length of 0.
    TvSetFakeAdapters(nullptr, 0);
    memset(&lanas, 0xEE, sizeof lanas);
    EXPECT_EQ(Command(NCBENUM, 0, &lanas, sizeof lanas), NRC_GOODRET);
    EXPECT_EQ(lanas.length, 0);
}

// Records the NCB the post callback received; it is global because a plain CALLBACK function
// cannot capture the test's state.
NCB* g_posted = nullptr;
void CALLBACK Posted(NCB* ncb)
{
    g_posted = ncb;
}

TEST_F(Netbios, AsynchronousCommandsCompleteThroughEventOrCallback)
{
    const UCHAR fake[6] = { 9, 8, 7, 6, 5, 4 };
    TvSetFakeAdapters(fake, 1);
    AdapterStatus status;

    NCB ncb;
    memset(&ncb, 0, sizeof ncb);
    ncb.ncb_command = NCBASTAT | ASYNCH;
    ncb.ncb_callname[0] = '*';
    ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&status);
    ncb.ncb_length = sizeof status;
    // A manual-reset event, not yet signalled; the call returns NRC_GOODRET at once and the final
    // result is read from ncb_cmd_cplt once the event is set.
    ncb.ncb_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(m_netbios(&ncb), NRC_GOODRET);
    EXPECT_EQ(WaitForSingleObject(ncb.ncb_event, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ncb.ncb_cmd_cplt, NRC_GOODRET);
    EXPECT_EQ(memcmp(status.status.adapter_address, fake, 6), 0);

    // ncb_event still holds the previous handle, so this request carries both.
    ncb.ncb_post = Posted;
    EXPECT_EQ(m_netbios(&ncb), NRC_ILLCMD) << "an event and a callback at once";
    CloseHandle(ncb.ncb_event);

    // With one fake, adapter 1 does not exist; the call itself still returns NRC_GOODRET, and the
    // error arrives only as the completion code seen through the callback.
    ncb.ncb_event = nullptr;
    ncb.ncb_lana_num = 1;
    EXPECT_EQ(m_netbios(&ncb), NRC_GOODRET);
    EXPECT_EQ(g_posted, &ncb);
    EXPECT_EQ(ncb.ncb_cmd_cplt, NRC_BRIDGE);
}

TEST(NetApi32, LoadsByAnyNameFormAndCountsLoads)
{
    // The three loads under names that differ in case or lack ".dll" return the same handle and
    // count as three loads; GetModuleHandle adds none, so three FreeLibrary calls unload it and a
    // fourth fails.
    HMODULE first = LoadLibraryA("NetApi32.dll");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LoadLibraryA("netapi32"), first);
    EXPECT_EQ(LoadLibraryA("NETAPI32.DLL"), first);
    EXPECT_EQ(GetModuleHandleA("netapi32.dll"), first);
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(first, path, sizeof path);
    // The module reports a path in C:\Windows\System32 although it was loaded by a bare name.
    EXPECT_EQ(std::string(path, length), "C:\\Windows\\System32\\NetApi32.dll");

    EXPECT_EQ(GetProcAddress(first, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // In Win32 a pointer value as small as 1 asks for an export by ordinal.
    EXPECT_EQ(GetProcAddress(first, reinterpret_cast<LPCSTR>(1)), nullptr) << "no exports by ordinal";

    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_NE(GetProcAddress(first, "Netbios"), nullptr) << "one load is left";
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetProcAddress(first, "Netbios"), nullptr) << "unloaded";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleA("netapi32.dll"), nullptr);

    EXPECT_EQ(LoadLibraryA("NoSuchModule.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadLibraryA("netapi32."), nullptr) << "a trailing dot: no extension implied";
}

} // namespace
