/*
 * Checks system queries against the host: GetVersionExA against uname's release,
 * GetVolumeInformationA on drive letters mapped to host folders through TORVANE_DRIVE_*
 * environment variables, and module handles and exports of shared objects already loaded in the
 * process. The Volumes fixture removes the mappings in TearDown so one test's drives cannot leak
 * into the next. The error cases check both the failing return and the code left for GetLastError.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <string>

#include <torvane/platform.h>

namespace
{

TEST(System, VersionIsTheRunningKernelsRelease)
{
    struct utsname names;
    ASSERT_EQ(uname(&names), 0);
    unsigned major = 0, minor = 0, build = 0;
    // A release such as "5.15.0-91" yields three numbers; a release with only two leaves build at
    // 0, and dwBuildNumber is then expected to be 0.
    ASSERT_GE(sscanf(names.release, "%u.%u.%u", &major, &minor, &build), 2);

    OSVERSIONINFOA info;
    // Filling with 0xCC exposes any field GetVersionExA leaves unwritten; szCSDVersion, for one,
    // must come back as an empty string.
    memset(&info, 0xCC, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    // 148 bytes is five DWORDs plus the 128-byte szCSDVersion, the size of the basic structure.
    ASSERT_EQ(sizeof info, 148u);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwMajorVersion, major);
    EXPECT_EQ(info.dwMinorVersion, minor);
    EXPECT_EQ(info.dwBuildNumber, build);
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_STREQ(info.szCSDVersion, "");

    OSVERSIONINFOEXA extended;
    memset(&extended, 0, sizeof extended);
    extended.dwOSVersionInfoSize = sizeof extended;
    // The size field tells the call that the larger extended structure was passed, so it also
    // fills wProductType.
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&extended)));
    EXPECT_EQ(extended.dwMajorVersion, major);
    EXPECT_EQ(extended.wProductType, VER_NT_WORKSTATION);

    // A size of 100 is smaller than the basic structure, so the call fails with
    // ERROR_INSUFFICIENT_BUFFER.
    info.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

class Volumes : public ::testing::Test
{
protected:
    void TearDown() override
    {
        unsetenv("TORVANE_DRIVE_D");
        unsetenv("TORVANE_DRIVE_E");
    }
    static bool Serial(const char* root, DWORD* serial)
    {
        // Asks for the serial number only; a zero return means failure.
        return GetVolumeInformationA(root, nullptr, 0, serial, nullptr, nullptr, nullptr, 0) != 0;
    }
};

TEST_F(Volumes, SerialFollowsTheFileSystemOfTheMappedFolder)
{
    // volumeName starts as "x", so the empty-string check below proves that the call wrote an
    // empty name.
    char volumeName[32] = "x", fileSystem[32] = "";
    DWORD serial = 0, maxComponent = 0, flags = 0;
    ASSERT_TRUE(GetVolumeInformationA(
        "C:\\", volumeName, sizeof volumeName, &serial, &maxComponent, &flags, fileSystem, sizeof fileSystem));
    EXPECT_STREQ(volumeName, "");
    EXPECT_EQ(maxComponent, 255u);
    EXPECT_TRUE(flags & FILE_CASE_SENSITIVE_SEARCH);
    EXPECT_STRNE(fileSystem, "");

    // A folder on the same file system as "/" is the same volume; /proc is
    // another one.
    struct stat root, tmp;
    ASSERT_EQ(stat("/", &root), 0);
    ASSERT_EQ(stat(TORVANE_SOURCE_DIR, &tmp), 0);
    // Maps D: to the source tree and E: to /proc; the serial of a mapped letter follows the file
    // system that holds its folder.
    setenv("TORVANE_DRIVE_D", TORVANE_SOURCE_DIR, 1);
    setenv("TORVANE_DRIVE_E", "/proc", 1);
    DWORD d = 0, e = 0, again = 0;
    // A forward slash after the letter is accepted as well as a backslash.
    ASSERT_TRUE(Serial("D:/", &d));
    ASSERT_TRUE(Serial("E:\\", &e));
    ASSERT_TRUE(Serial("c:\\", &again));
    EXPECT_EQ(again, serial) << "stable, and the letter's case does not matter";
    // The source tree can sit on a different device from "/", and in that case D's serial is not
    // compared.
    if (root.st_dev == tmp.st_dev) {
        EXPECT_EQ(d, serial);
    }
    EXPECT_NE(e, serial);
    char procType[32];
    // Asks only for the file system name, which for E: must be that of /proc.
    ASSERT_TRUE(GetVolumeInformationA("E:\\", nullptr, 0, nullptr, nullptr, nullptr, procType, sizeof procType));
    EXPECT_STREQ(procType, "proc");
}

TEST_F(Volumes, BadRootsFail)
{
    struct Case {
        const char* root;
        DWORD error;
    } cases[] = {
        { "C:", ERROR_INVALID_NAME }, // the root needs its separator
        { "C:\\Windows\\", ERROR_INVALID_NAME }, { "\\", ERROR_INVALID_NAME },
        { "D:\\", ERROR_PATH_NOT_FOUND }, // D: maps nowhere
        { "E:\\", ERROR_PATH_NOT_FOUND }, // E: maps to a missing folder
    };
    // E: maps to a folder that does not exist, while D: is left unmapped.
    setenv("TORVANE_DRIVE_E", "/no/such/folder", 1);
    for (const Case& c : cases) {
        DWORD serial = 0;
        // Clearing the error first ensures that the code checked below was set by this call.
        SetLastError(0);
        EXPECT_FALSE(Serial(c.root, &serial)) << c.root;
        EXPECT_EQ(GetLastError(), c.error) << c.root;
    }
    char small[2];
    // A two-byte buffer holds one character and its zero, which is too little for the file system
    // name found earlier, so the call fails.
    EXPECT_FALSE(GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, small, sizeof small));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Library, ProcAddressesOfTheProcesssSharedObjects)
{
    HMODULE library = nullptr;
    // Finds the module from an address inside it, here the address of GetTickCount.
    ASSERT_TRUE(
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&GetTickCount), &library));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(library, "GetTickCount")), reinterpret_cast<void*>(&GetTickCount));
    EXPECT_EQ(GetProcAddress(library, "malloc"), nullptr) << "only the module's own exports";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(library)) << "shared objects of the process stay loaded";
    // After FreeLibrary the handle still resolves exports, because the module stays loaded.
    EXPECT_NE(GetProcAddress(library, "GetTickCount"), nullptr);

    // 0x10 is not the handle of any module in the process, so the lookup fails with
    // ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(0x10), "GetTickCount"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    // A file of no known kind is found but cannot be loaded.
    std::string text = std::string(TORVANE_SOURCE_DIR) + "/CMakeLists.txt";
    EXPECT_EQ(LoadLibraryA(text.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

} // namespace
