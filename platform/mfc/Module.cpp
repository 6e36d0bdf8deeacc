// The process's MFC state: the chain of extension libraries.
#include <pthread.h>

#include <torvane/platform.h>

namespace
{

// Holds the head of a singly linked list threaded through each library's m_pNextDLL, with one
// process-wide mutex guarding every read and change of that list.
struct ModuleState {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    CDynLinkLibrary* first = nullptr;
};

// Never destroyed: libraries leave it from their unload hooks, which run
// after static destructors.
ModuleState& State()
{
    // The function-local static is initialised once, even when several threads make the first call
    // together.
    static auto* state = new ModuleState;
    return *state;
}

// Locks for exactly one scope and unlocks on every exit path, exceptions included; copying is
// deleted so no object unlocks twice.
struct StateLock {
    StateLock() { pthread_mutex_lock(&State().mutex); }
    ~StateLock() { pthread_mutex_unlock(&State().mutex); }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
};

void Append(CDynLinkLibrary* library)
{
    StateLock lock;
    // Walks to the last link, so libraries stay in the order they were constructed; each append
    // costs one step per library already listed.
    CDynLinkLibrary** link = &State().first;
    while (*link)
        link = &(*link)->m_pNextDLL;
    *link = library;
}

} // namespace

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem)
    : m_hModule(state.hModule)
    , m_hResource(state.hResource)
    , m_bSystem(bSystem)
    , m_pNextDLL(nullptr)
{
    Append(this);
}

CDynLinkLibrary::CDynLinkLibrary(HINSTANCE hModule, HINSTANCE hResource)
    : m_hModule(hModule)
    , m_hResource(hResource)
    , m_bSystem(FALSE)
    , m_pNextDLL(nullptr)
{
    Append(this);
}

CDynLinkLibrary::~CDynLinkLibrary()
{
    StateLock lock;
    // Holding a pointer to the link rather than to the node lets removing the head and removing a
    // later entry be the same assignment; a library not in the list leaves it untouched.
    for (CDynLinkLibrary** link = &State().first; *link; link = &(*link)->m_pNextDLL) {
        if (*link == this) {
            *link = m_pNextDLL;
            break;
        }
    }
}

CDynLinkLibrary* AfxGetFirstDynLinkLibrary()
{
    StateLock lock;
    return State().first;
}

extern "C" {

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule)
{
    // A state that is already initialised returns TRUE without looking at hModule.
    if (state.bInitialized)
        return TRUE;
    if (!hModule)
        return FALSE;
    state.hModule = hModule;
    // The resource handle starts out equal to the module handle.
    state.hResource = hModule;
    state.bInitialized = TRUE;
    return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL)
{
    if (!state.bInitialized)
        return;
    // Each pass finds one library of this module under the lock and deletes it after the lock is
    // released, because the destructor takes the same default (non-recursive) mutex; the search
    // then restarts from the head, since the list has changed.
    for (;;) {
        CDynLinkLibrary* found = nullptr;
        {
            StateLock lock;
            for (CDynLinkLibrary* library = State().first; library; library = library->m_pNextDLL) {
                if (library->m_hModule == state.hModule) {
                    found = library;
                    break;
                }
            }
        }
        if (!found)
            break;
        delete found;
    }
    state.bInitialized = FALSE;
}

} // extern "C"
