// The PE resource reader through the Win32 calls that use it: PE files as
// data-file modules with their resources, and the version functions.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <torvane/platform.h>

namespace
{

// Joins the fixtures folder macro with the "version" subfolder where these PE images live.
std::string Fixture(const char* name)
{
    return std::string(TORVANE_FIXTURES) + "/version/" + name;
}

std::string ReadBytes(const std::string& path)
{
    // Binary mode keeps the bytes as stored, since the damage test rewrites them exactly.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A module opened as a data file, freed at the end of the scope.
struct DataFile {
    // The module is null when the load fails; callers check module before use.
    explicit DataFile(const std::string& path, DWORD flags = LOAD_LIBRARY_AS_DATAFILE)
        : module(LoadLibraryExA(path.c_str(), nullptr, flags))
    {
    }
    ~DataFile()
    {
        // A failed load leaves nothing to free, so only a non-null module is released.
        if (module)
            FreeLibrary(module);
    }
    HMODULE module;
};

std::string ResourceBytes(HMODULE module, HRSRC resource)
{
    HGLOBAL loaded = LoadResource(module, resource);
    if (!loaded)
        return "<not loaded>";
    // The length comes from SizeofResource, not from a terminator, so embedded zeros are kept.
    return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, resource));
}

TEST(PeModule, OpensAsADataFileOnlyAndFindsTypedResources)
{
    // Running a Windows image's code is not possible here: a plain load is
    // refused as Windows refuses an image of another machine.
    EXPECT_EQ(LoadLibraryA(Fixture("full.dll").c_str()), nullptr);
    // A normal load of a foreign image fails with ERROR_BAD_EXE_FORMAT, and only the data-file
    // flags below open it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));

    for (DWORD flags :
        { LOAD_LIBRARY_AS_DATAFILE, LOAD_LIBRARY_AS_IMAGE_RESOURCE, LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE }) {
        // The trace names the flag value of any failing pass.
        SCOPED_TRACE(flags);
        DataFile dll(Fixture("full.dll"), flags);
        ASSERT_NE(dll.module, nullptr);
        EXPECT_EQ(GetProcAddress(dll.module, "DllMain"), nullptr) << "a data file runs no code";

        HRSRC data = FindResourceA(dll.module, MAKEINTRESOURCE(2), RT_RCDATA);
        ASSERT_NE(data, nullptr);
        // The 16 expected bytes include the resource's trailing zero.
        EXPECT_EQ(ResourceBytes(dll.module, data), std::string("a data resource\0", 16));
        // "#2" and "#10" parse as the numbers 2 and 10, and RT_RCDATA is 10, so the lookup returns
        // the same handle.
        EXPECT_EQ(FindResourceA(dll.module, "#2", "#10"), data) << "numbers written as \"#n\"";

        // Strings come in blocks of 16: string 1 in block 1, string 17 in block 2.
        for (int block : { 1, 2 }) {
            HRSRC strings = FindResourceA(dll.module, MAKEINTRESOURCE(block), RT_STRING);
            ASSERT_NE(strings, nullptr) << block;
            // A block holds 16 entries of at least a 2-byte length each, which is 32 bytes, so
            // more than 32 means at least one string is present.
            EXPECT_GT(SizeofResource(dll.module, strings), 32u);
        }
        HRSRC version = FindResourceExA(
            dll.module, RT_VERSION, MAKEINTRESOURCE(VS_VERSION_INFO), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        ASSERT_NE(version, nullptr);
        // 0x3a8 is 936 bytes, the same size that GetFileVersionInfoSizeA reports for this file.
        EXPECT_EQ(SizeofResource(dll.module, version), 0x3a8u);
    }
}

TEST(PeModule, MissingResourcesReportWhatIsMissing)
{
    DataFile dll(Fixture("full.dll"));
    ASSERT_NE(dll.module, nullptr);
    struct Case {
        const char* what;
        LPCSTR type;
        LPCSTR name;
        WORD language;
        DWORD error;
    } cases[] = {
        { "type", RT_BITMAP, MAKEINTRESOURCE(1), 0, ERROR_RESOURCE_TYPE_NOT_FOUND },
        { "name", RT_RCDATA, MAKEINTRESOURCE(3), 0, ERROR_RESOURCE_NAME_NOT_FOUND },
        { "named", RT_RCDATA, "NOSUCHNAME", 0, ERROR_RESOURCE_NAME_NOT_FOUND },
        { "language", RT_RCDATA, MAKEINTRESOURCE(2), MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED),
            ERROR_RESOURCE_LANG_NOT_FOUND },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the error first means a value left over from an earlier call cannot make the
        // check pass.
        SetLastError(0);
        // Each case fails at a different step of the lookup (type, then name as a number or a
        // string, then language), and each step reports its own error.
        EXPECT_EQ(FindResourceExA(dll.module, c.type, c.name, c.language), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }

    DataFile bare(Fixture("noresources.dll"));
    ASSERT_NE(bare.module, nullptr);
    EXPECT_EQ(FindResourceA(bare.module, MAKEINTRESOURCE(1), RT_VERSION), nullptr);
    // A file with no resource section gives ERROR_RESOURCE_DATA_NOT_FOUND, not the type error that
    // noversion.dll gives.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));

    // Modules that are not PE files have none of these resources.
    EXPECT_EQ(FindResourceA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(1), RT_VERSION), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

TEST(PeModule, SixtyFourBitImagesAndTheirLanguages)
{
    DataFile exe(Fixture("chinese.exe"));
    ASSERT_NE(exe.module, nullptr);
    const WORD prc = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
    HRSRC any = FindResourceA(exe.module, MAKEINTRESOURCE(VS_VERSION_INFO), RT_VERSION);
    // No language preference falls back to the single language present.
    ASSERT_NE(any, nullptr) << "the only language is taken when none is preferred";
    EXPECT_EQ(FindResourceExA(exe.module, RT_VERSION, MAKEINTRESOURCE(VS_VERSION_INFO), prc), any);
    // A language that is asked for and absent gives null; there is no fallback to another
    // language.
    EXPECT_EQ(FindResourceExA(exe.module, RT_VERSION, MAKEINTRESOURCE(VS_VERSION_INFO),
                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
        nullptr);
}

TEST(PeModule, LoadingTwiceSharesTheModuleUntilTheLastFree)
{
    HMODULE first = LoadLibraryExA(Fixture("noversion.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HMODULE second = LoadLibraryExA(Fixture("noversion.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(first, nullptr);
    // The second load returns the same handle rather than a new mapping.
    EXPECT_EQ(first, second);
    HRSRC data = FindResourceA(first, MAKEINTRESOURCE(1), RT_RCDATA);
    ASSERT_NE(data, nullptr);
    const void* bytes = LockResource(LoadResource(first, data));
    // The first free only drops a count, so the module and its data stay mapped.
    EXPECT_TRUE(FreeLibrary(first));
    // Still loaded once: the data stays where it was.
    EXPECT_EQ(LockResource(LoadResource(second, data)), bytes);
    EXPECT_EQ(std::string(static_cast<const char*>(bytes)), "only data here");
    EXPECT_TRUE(FreeLibrary(second));
    // After the last free the old resource handle reports a size of 0.
    EXPECT_EQ(SizeofResource(second, data), 0u);
}

// --- version functions ---------------------------------------------------------

std::vector<BYTE> VersionBlock(const std::string& path)
{
    // The handle is preset to 77, so the check shows that the size call sets it to 0.
    DWORD handle = 77;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    // An empty vector means no block: either the size was 0 or the fetch failed.
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, block.data()))
        block.clear();
    return block;
}

std::string StringValue(const std::vector<BYTE>& block, const char* path)
{
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), path, &value, &length))
        return "<none>";
    // The reported length counts the terminator: strlen + 1.
    EXPECT_EQ(length, strlen(static_cast<const char*>(value)) + 1) << path;
    return static_cast<const char*>(value);
}

TEST(Version, SizesAreTheResourceSizes)
{
    struct Case {
        const char* file;
        DWORD size;
    } cases[] = { { "full.dll", 0x3a8 }, { "size4096.dll", 4096 }, { "size4097.dll", 4097 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(GetFileVersionInfoSizeA(Fixture(c.file).c_str(), nullptr), c.size);
    }
}

TEST(Version, FixedPartTranslationsAndStrings)
{
    std::vector<BYTE> block = VersionBlock(Fixture("full.dll"));
    ASSERT_FALSE(block.empty());

    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    // The pointer is checked for 4-byte alignment inside the returned block.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fixed) % 4, 0u) << "the fixed part is aligned in the block";
    EXPECT_EQ(fixed->dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00070008u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    // 8 bytes are two pairs of a language and a code page, each a WORD.
    ASSERT_EQ(length, 8u);
    // The string tables are named from these pairs in hex: 0x0409 with 1252 (0x04E4) gives
    // "040904E4", and 0x0804 with 1200 (0x04B0) gives "080404B0".
    const WORD expected[] = { 0x0409, 1252, 0x0804, 1200 };
    EXPECT_EQ(memcmp(value, expected, sizeof expected), 0);

    struct Case {
        const char* path;
        const char* text;
    } cases[] = {
        { "\\StringFileInfo\\040904E4\\CompanyName", "Torvane Test Company" },
        { "\\StringFileInfo\\040904e4\\companyname", "Torvane Test Company" },
        { "StringFileInfo\\040904E4\\FileVersion", "1.2.3.4" },
        { "\\StringFileInfo\\040904E4\\LegalCopyright", "Copyright \xA9 2024 Torvane" },
        { "\\StringFileInfo\\040904E4\\Comments", "" },
        { "\\StringFileInfo\\080404B0\\CompanyName", "Second translation company" },
        { "\\StringFileInfo\\040904E4\\NoSuchName", "<none>" },
        { "\\StringFileInfo\\040904E5\\CompanyName", "<none>" },
        { "\\StringFileInfo\\040904E4\\CompanyName\\Deeper", "<none>" },
    };
    // The cases show that lookups ignore case and accept a path with or without the leading
    // backslash. An empty value is still found. A wrong code page, an unknown name or a path below
    // a string value fails.
    for (const Case& c : cases)
        EXPECT_EQ(StringValue(block, c.path), c.text) << c.path;
}

TEST(Version, WhatHasNoVersionResourceSaysWhy)
{
    char text[] = "/tmp/tv-version-XXXXXX";
    int fd = mkstemp(text);
    ASSERT_GE(fd, 0);
    // A file that starts with "MZ" but has nothing after it is not a valid image.
    ASSERT_EQ(write(fd, "MZ but nothing more", 19), 19);
    close(fd);
    struct Case {
        std::string file;
        DWORD error;
    } cases[] = {
        { Fixture("no-such-file.dll"), ERROR_FILE_NOT_FOUND },
        { text, ERROR_BAD_EXE_FORMAT },
        { "/proc/self/exe", ERROR_BAD_EXE_FORMAT },
        { Fixture("noversion.dll"), ERROR_RESOURCE_TYPE_NOT_FOUND },
        { Fixture("noresources.dll"), ERROR_RESOURCE_DATA_NOT_FOUND },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SetLastError(0);
        // Each file reports size 0 with its own cause, and the fetch below fails as well.
        EXPECT_EQ(GetFileVersionInfoSizeA(c.file.c_str(), nullptr), 0u);
        EXPECT_EQ(GetLastError(), c.error);
        BYTE buffer[64];
        EXPECT_FALSE(GetFileVersionInfoA(c.file.c_str(), 0, sizeof buffer, buffer));
    }
    unlink(text);
}

TEST(Version, ABufferTooSmallIsRefusedAndAForeignBlockAnswersNothing)
{
    const std::string file = Fixture("full.dll");
    // The buffer is 16 bytes larger than needed and filled with 0xEE, so any byte written would
    // show.
    std::vector<BYTE> buffer(GetFileVersionInfoSizeA(file.c_str(), nullptr) + 16, 0xEE);
    // 100 bytes is less than the 936 the block needs, so the fetch is refused.
    EXPECT_FALSE(GetFileVersionInfoA(file.c_str(), 0, 100, buffer.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(buffer[0], 0xEE) << "nothing is written";

    // Both outputs are preset to non-zero values, so the check shows that a failed query clears
    // them.
    LPVOID value = reinterpret_cast<LPVOID>(1);
    UINT length = 5;
    BYTE zeros[64] = {};
    EXPECT_FALSE(VerQueryValueA(zeros, "\\", &value, &length));
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(length, 0u);

    // The resource as stored (UTF-16 keys) is not a block of the ANSI calls.
    DataFile dll(file);
    HRSRC version = FindResourceA(dll.module, MAKEINTRESOURCE(VS_VERSION_INFO), RT_VERSION);
    ASSERT_NE(version, nullptr);
    EXPECT_FALSE(VerQueryValueA(LockResource(LoadResource(dll.module, version)), "\\", &value, &length));
}

TEST(Version, ABlockWithoutFixedPartAnswersItsStrings)
{
    std::vector<BYTE> block = VersionBlock(Fixture("nofixed.dll"));
    ASSERT_FALSE(block.empty());
    LPVOID value = nullptr;
    // length is preset to 99, so the check shows that the query set it to 0.
    UINT length = 99;
    // The "\\" query still succeeds, with length 0, when there is no fixed part.
    EXPECT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(StringValue(block, "\\StringFileInfo\\040904b0\\CompanyName"), "No fixed part");
}

// Damaged files: every truncation and a sweep of changed bytes must be
// refused or read within bounds (the sanitizers check the second).
TEST(Version, DamagedFilesAreReadWithinBounds)
{
    char folder[] = "/tmp/tv-damaged-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string damaged = std::string(folder) + "/damaged.dll";
    int readable = 0;
    for (const char* name : { "full.dll", "chinese.exe" }) {
        const std::string original = ReadBytes(Fixture(name));
        ASSERT_GT(original.size(), 1024u);
        std::vector<std::string> variants;
        // Truncations every 61 bytes, starting with cut 0, which leaves an empty file.
        for (size_t cut = 0; cut < original.size(); cut += 61)
            variants.push_back(original.substr(0, cut));
        for (size_t at = 0; at < original.size(); at += 7) {
            std::string changed = original;
            // Every 7th byte is changed: odd offsets flip all eight bits (0xFF), even offsets only
            // the top bit (0x80).
            changed[at] = static_cast<char>(changed[at] ^ (at % 2 ? 0xFF : 0x80));
            variants.push_back(changed);
        }
        for (const std::string& variant : variants) {
            // The temporary stream truncates the file and is closed at the end of the statement,
            // before the file is read.
            std::ofstream(damaged, std::ios::binary | std::ios::trunc) << variant;
            DWORD size = GetFileVersionInfoSizeA(damaged.c_str(), nullptr);
            if (size != 0) {
                std::vector<BYTE> block(size);
                // Once a size is reported, fetching the block must succeed.
                ASSERT_TRUE(GetFileVersionInfoA(damaged.c_str(), 0, size, block.data()));
                LPVOID value = nullptr;
                UINT length = 0;
                // The query results are ignored; only reading within bounds matters.
                VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\CompanyName", &value, &length);
                VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length);
                ++readable;
            }
            // Each variant is also opened as a data file, so the resource lookup path meets the
            // same damage.
            HMODULE module = LoadLibraryExA(damaged.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
            if (module) {
                if (HRSRC resource = FindResourceA(module, MAKEINTRESOURCE(2), RT_RCDATA))
                    LoadResource(module, resource);
                FreeLibrary(module);
            }
        }
    }
    EXPECT_GT(readable, 0) << "changes outside the resource leave it readable";
    unlink(damaged.c_str());
    // The damaged file is removed first because rmdir only removes an empty folder.
    rmdir(folder);
}

} // namespace
