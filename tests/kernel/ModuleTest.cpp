/*
 * Checks how the platform layer names and finds modules. It covers the host program's path in
 * Windows form under a drive letter, a drive mapping to the program's own folder winning over the
 * default, and the library handle found from an address inside it. It also covers a failing DLL
 * entry point ending the process, and ANSI module names stored as UTF-8 on the disk. The
 * ModuleFiles fixture saves the current folder in EnterFolder and restores it in TearDown before
 * the scratch drive is torn down.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include <torvane/platform.h>

#include "support/ScratchDrive.h"

namespace
{

TEST(Module, HostProgramPathInWindowsForm)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(length, 3u);
    std::string name(path, length);
    EXPECT_EQ(name.rfind("C:\\", 0), 0u) << name;
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_NE(name.find("test_kernel"), std::string::npos) << name;

    char tiny[5];
    // A 5-byte buffer receives the first four characters and a NUL, and the call returns the
    // buffer size and sets ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetModuleFileNameA(nullptr, tiny, sizeof tiny), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(tiny), name.substr(0, 4));
}

TEST(Module, DriveMappingChoosesTheLongestMappedFolder)
{
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string native(exe, static_cast<size_t>(n));
    std::string folder = native.substr(0, native.rfind('/'));
    setenv("TORVANE_DRIVE_Q", folder.c_str(), 1);
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    unsetenv("TORVANE_DRIVE_Q");
    EXPECT_EQ(std::string(path, length), "Q:\\" + native.substr(native.rfind('/') + 1));
}

TEST(Module, HandleFromAddressIsTheLibraryAndHasAPath)
{
    HMODULE library = nullptr;
    // The address of GetTickCount lies in the platform library, so the handle found from it is
    // that library, not the main program.
    ASSERT_TRUE(
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&GetTickCount), &library));
    EXPECT_NE(library, GetModuleHandleA(nullptr));
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(library, path, sizeof path);
    EXPECT_NE(std::string(path, length).find("libtorvane.so"), std::string::npos);
    EXPECT_EQ(GetModuleHandleA("libtorvane.so.0"), library);
}

BOOL WINAPI FailingEntry(HINSTANCE, DWORD reason, LPVOID)
{
    return reason != DLL_PROCESS_ATTACH;
}

TEST(Module, EntryPointThatFailsEndsTheProcessLikeAFailedLoad)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The attach runs in a forked child so that ending the process leaves the test runner
        // alive; stderr goes to /dev/null to keep the child's output out of the run.
        int devnull = open("/dev/null", 1);
        dup2(devnull, 2);
        // FailingEntry returns FALSE for DLL_PROCESS_ATTACH, so the child must end with status
        // 127; reaching _exit(0) would fail the check.
        torvane_dll_attach(&FailingEntry, reinterpret_cast<const void*>(&FailingEntry));
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 127);
}

class ModuleFiles : public ScratchDrive
{
protected:
    // Restores the folder that EnterFolder saved, if there is one, before the base fixture tears
    // down the scratch drive.
    void TearDown() override
    {
        if (!m_saved.empty())
            SetCurrentDirectoryA(m_saved.c_str());
        ScratchDrive::TearDown();
    }
    // Makes a folder of the scratch drive current until the test ends.
    void EnterFolder(const char* folder)
    {
        char saved[MAX_PATH];
        DWORD length = GetCurrentDirectoryA(sizeof saved, saved);
        ASSERT_GT(length, 0u);
        // A return at or above the buffer size would be the size needed rather than a path, so it
        // must stay below.
        ASSERT_LT(length, sizeof saved);
        m_saved.assign(saved, length);
        ASSERT_TRUE(SetCurrentDirectoryA(folder));
    }

    std::string m_saved;
};

// Module names are ANSI text (code page 1252 here, where 0xE9 is "é") and
// UTF-8 on the disk, for a bare name searched for as for a path, and when a
// loaded module is looked up by name.
TEST_F(ModuleFiles, NonAsciiNamesAreFoundByBareNameAndByPath)
{
    ASSERT_EQ(GetACP(), 1252u);
    std::filesystem::create_directories(Host("caf\xC3\xA9"));
    std::filesystem::copy_file(TORVANE_FIXTURES "/version/full.dll", Host("caf\xC3\xA9/m\xC3\xA9.dll"));
    EnterFolder("T:\\caf\xE9");

    // The UTF-8 bytes of the name are another name in 1252 ("mÃ©.dll").
    EXPECT_EQ(LoadLibraryExA("m\xC3\xA9.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    // Bare names with and without the extension, a full path and a path with '..' must all resolve
    // to one module. Each load adds a reference, and the FreeLibrary loop below releases them all,
    // after which the name no longer resolves.
    const char* names[] = { "m\xE9.dll", "m\xE9", "T:\\caf\xE9\\m\xE9.dll", "T:\\caf\xE9\\..\\caf\xE9\\m\xE9" };
    HMODULE first = nullptr;
    for (const char* name : names) {
        HMODULE module = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << name;
        if (!first)
            first = module;
        EXPECT_EQ(module, first) << name << ": one file, one module";
    }
    EXPECT_NE(FindResourceA(first, MAKEINTRESOURCEA(1), RT_VERSION), nullptr) << "the fixture's version";
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(first, path, sizeof path);
    EXPECT_EQ(std::string(path, length), "T:\\caf\xE9\\m\xE9.dll");

    // Looked up by name as loaded, in the ANSI code page.
    EXPECT_EQ(GetModuleHandleA("m\xE9.dll"), first);
    // The lookup ignores case and accepts the name without '.dll'.
    EXPECT_EQ(GetModuleHandleA("M\xE9"), first);
    EXPECT_EQ(GetModuleHandleA("m\xC3\xA9.dll"), nullptr);

    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleA("m\xE9.dll"), nullptr);
}

} // namespace
