#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <torvane/platform.h>

namespace {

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
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCSTR>(&GetTickCount), &library));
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
        int devnull = open("/dev/null", 1);
        dup2(devnull, 2);
        torvane_dll_attach(&FailingEntry, reinterpret_cast<const void*>(&FailingEntry));
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 127);
}

}  // namespace
