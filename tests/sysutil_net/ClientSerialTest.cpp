/*
 * Checks how CClientSerial builds a client record from adapter addresses, volume serial numbers
 * and the kernel release. Adapters are faked through TvSetFakeAdapters, and drives D: and E: are
 * mapped to host directories through environment variables. GetMACAddress copies the concatenated
 * addresses into a caller's buffer, and GetClientSerial fills the record's identity and version
 * words. The fixture undoes both fakes after each test.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>

#include <algorithm>
#include <string>
#include <vector>

#include <torvane/platform/extension.h>
#include <torvane/torvane.h>

namespace
{

const unsigned char kAdapters[3][6] = {
    { 0x00, 0x11, 0x22, 0x33, 0x44, 0x55 },
    { 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB },
    { 0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x02 },
};

// Fake adapters and drive mappings for one test, put back afterwards.
class ClientSerialTest : public ::testing::Test
{
protected:
    // Runs after every test, including ones that stop early, so no fake adapter list or drive
    // mapping leaks into the next test.
    void TearDown() override
    {
        TvSetFakeAdapters(nullptr, -1);
        unsetenv("TORVANE_DRIVE_D");
        unsetenv("TORVANE_DRIVE_E");
    }

    // A failed query returns 0, the same value the record should hold for a drive that maps
    // nowhere.
    static DWORD Serial(const char* root)
    {
        DWORD serial = 0;
        if (!GetVolumeInformationA(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
            return 0;
        return serial;
    }
};

TEST_F(ClientSerialTest, MacAddressesFillTheBufferInAdapterOrder)
{
    TvSetFakeAdapters(&kAdapters[0][0], 3);
    // Each case pairs a buffer size with the count expected back. The three fake adapters give 18
    // bytes, so size 20 yields 18, and sizes that split an address, such as 4 or 13, still get
    // exactly that many bytes.
    struct Case {
        unsigned short size;
        unsigned short filled;
    } cases[] = { { 12, 12 }, { 6, 6 }, { 4, 4 }, { 0, 0 }, { 18, 18 }, { 20, 18 }, { 13, 13 } };
    std::vector<unsigned char> all(&kAdapters[0][0], &kAdapters[0][0] + 18);
    CClientSerial serial;
    for (const Case& c : cases) {
        // Four guard bytes of 0xEE past the given size show any write beyond the returned count.
        std::vector<unsigned char> buffer(c.size + 4, 0xEE);
        EXPECT_EQ(serial.GetMACAddress(buffer.data(), c.size), c.filled) << c.size;
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.filled, all.begin())) << c.size;
        for (size_t i = c.filled; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], 0xEE) << "written past the addresses at " << i << " for size " << c.size;
    }

    TvSetFakeAdapters(nullptr, 0);
    unsigned char buffer[12];
    EXPECT_EQ(serial.GetMACAddress(buffer, sizeof buffer), 0);
}

TEST_F(ClientSerialTest, IdentityWordsFollowTheFillingRule)
{
    // Three different file systems for C:, D: and E:, so that a word taken
    // from the wrong drive shows.
    setenv("TORVANE_DRIVE_D", "/proc", 1);
    setenv("TORVANE_DRIVE_E", "/dev", 1);
    DWORD c = Serial("C:\\"), d = Serial("D:\\"), e = Serial("E:\\");
    // Only C: and D: must differ, since the missing-D: case has to be told apart from the C: word.
    ASSERT_NE(c, d);

    auto bytesOf = [](std::initializer_list<DWORD> words) {
        std::vector<unsigned char> bytes;
        for (DWORD w : words)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<unsigned char>(w >> (8 * i)));
        return bytes;
    };
    auto mac = [](int first, int count, std::vector<unsigned char> tail) {
        std::vector<unsigned char> bytes(&kAdapters[first][0], &kAdapters[first][0] + 6 * count);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    // With no adapters the 12 bytes are the C:, D: and E: serials, low byte first. One adapter
    // gives its 6 bytes, two zero bytes and C:'s serial. Two or more adapters fill all 12 bytes
    // with the first two addresses, so a third is dropped.
    struct Case {
        int adapters;
        const char* dDrive; // null: D: maps nowhere
        std::vector<unsigned char> expected;
    } cases[] = {
        { 0, "/proc", bytesOf({ c, d, e }) },
        { 0, nullptr, bytesOf({ c, 0, e }) }, // a missing D: leaves its word 0
        { 1, "/proc",
            mac(0, 1,
                { 0, 0, static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                    static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24) }) },
        { 2, "/proc", mac(0, 2, {}) },
        { 3, "/proc", mac(0, 2, {}) },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.adapters);
        TvSetFakeAdapters(&kAdapters[0][0], k.adapters);
        if (k.dDrive)
            setenv("TORVANE_DRIVE_D", k.dDrive, 1);
        else
            unsetenv("TORVANE_DRIVE_D");
        tagClientSerial record;
        // Pre-filling with 0xAB makes any byte the call leaves unwritten show, so the 0 word of a
        // missing D: must really be written.
        memset(&record, 0xAB, sizeof record);
        CClientSerial().GetClientSerial(record);
        // The words are compared as raw bytes, which matches bytesOf only where DWORDs are stored
        // low byte first.
        std::vector<unsigned char> words(reinterpret_cast<unsigned char*>(record.dwMachineID),
            reinterpret_cast<unsigned char*>(record.dwMachineID) + 12);
        EXPECT_EQ(words, k.expected);
    }
}

TEST_F(ClientSerialTest, VersionWordHoldsMinorHighMajorLow)
{
    struct utsname names;
    ASSERT_EQ(uname(&names), 0);
    unsigned major = 0, minor = 0;
    ASSERT_EQ(sscanf(names.release, "%u.%u", &major, &minor), 2);
    tagClientSerial record;
    CClientSerial().GetClientSerial(record);
    // A release beginning 5.15 gives (15 << 16) | 5, that is 0x000F0005.
    EXPECT_EQ(record.dwOSVersion, (minor << 16) | major);
}

} // namespace
