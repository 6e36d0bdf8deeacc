/*
 * Checks the list of extension libraries that starts at AfxGetFirstDynLinkLibrary and is linked
 * through m_pNextDLL. The library holding AfxInitExtensionModule must appear in it exactly once. A
 * module initialised by hand gains one entry per CDynLinkLibrary and loses all of them on
 * AfxTermExtensionModule.
 */
#include <gtest/gtest.h>

#include <torvane/platform.h>

namespace
{

TEST(ExtensionLibrary, TheLibraryJoinedTheMfcStateAtLoad)
{
    HMODULE library = nullptr;
    // GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS finds the module that contains the code of
    // AfxInitExtensionModule, whatever its file name.
    ASSERT_TRUE(GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&AfxInitExtensionModule), &library));
    int found = 0;
    for (CDynLinkLibrary* dll = AfxGetFirstDynLinkLibrary(); dll; dll = dll->m_pNextDLL)
        if (dll->m_hModule == library)
            ++found;
    EXPECT_EQ(found, 1);
}

TEST(ExtensionLibrary, InitAndTermRegisterAndLeave)
{
    AFX_EXTENSION_MODULE module = { FALSE, nullptr, nullptr };
    // Initialising with a null module handle fails and leaves the module unusable for the steps
    // below.
    EXPECT_FALSE(AfxInitExtensionModule(module, nullptr));
    HMODULE fake = reinterpret_cast<HMODULE>(0x1000);
    ASSERT_TRUE(AfxInitExtensionModule(module, fake));
    // The test never deletes these two objects; after AfxTermExtensionModule neither is reachable
    // from the list any more.
    new CDynLinkLibrary(module);
    new CDynLinkLibrary(module);
    auto count = [&] {
        int n = 0;
        for (CDynLinkLibrary* dll = AfxGetFirstDynLinkLibrary(); dll; dll = dll->m_pNextDLL)
            n += dll->m_hModule == fake;
        return n;
    };
    EXPECT_EQ(count(), 2);
    AfxTermExtensionModule(module);
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(module.bInitialized);
}

} // namespace
