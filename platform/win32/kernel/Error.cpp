// Last-error values, errno mapping and the system's English error texts.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "Internal.h"
#include "shared/Trace.h"

// Keeps the per-thread last error behind GetLastError and SetLastError, maps host errno values to
// Windows error codes, and serves fixed English texts for those codes through FormatMessageA.
// SetLastErrorFromErrno is what the other kernel files call after a failed host call.
// FormatMessageA looks the code up in kErrorTexts and either copies the text out or allocates it
// with LocalAlloc, to be released with LocalFree.
TORVANE_TRACE_CHANNEL(kernel);

namespace torvane::platform
{

namespace
{

// One value per thread, starting at ERROR_SUCCESS, so each thread sees only the errors it set
// itself.
thread_local DWORD t_lastError = ERROR_SUCCESS;

struct ErrorText {
    DWORD code;
    const char* text;
};

// The system's own wording, for the codes the platform reports.
const ErrorText kErrorTexts[] = {
    { ERROR_SUCCESS, "The operation completed successfully." },
    { ERROR_INVALID_FUNCTION, "Incorrect function." },
    { ERROR_FILE_NOT_FOUND, "The system cannot find the file specified." },
    { ERROR_PATH_NOT_FOUND, "The system cannot find the path specified." },
    { ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file." },
    { ERROR_ACCESS_DENIED, "Access is denied." },
    { ERROR_INVALID_HANDLE, "The handle is invalid." },
    { ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command." },
    { ERROR_INVALID_ACCESS, "The access code is invalid." },
    { ERROR_INVALID_DATA, "The data is invalid." },
    { ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation." },
    { ERROR_INVALID_DRIVE, "The system cannot find the drive specified." },
    { ERROR_CURRENT_DIRECTORY, "The directory cannot be removed." },
    { ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive." },
    { ERROR_NO_MORE_FILES, "There are no more files." },
    { ERROR_WRITE_PROTECT, "The media is write protected." },
    { ERROR_NOT_READY, "The device is not ready." },
    { ERROR_SEEK, "The drive cannot locate a specific area or track on the disk." },
    { ERROR_WRITE_FAULT, "The system cannot write to the specified device." },
    { ERROR_READ_FAULT, "The system cannot read from the specified device." },
    { ERROR_GEN_FAILURE, "A device attached to the system is not functioning." },
    { ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process." },
    { ERROR_LOCK_VIOLATION,
        "The process cannot access the file because another process has locked a portion of the file." },
    { ERROR_HANDLE_EOF, "Reached the end of the file." },
    { ERROR_HANDLE_DISK_FULL, "The disk is full." },
    { ERROR_NOT_SUPPORTED, "The request is not supported." },
    { ERROR_BAD_NETPATH, "The network path was not found." },
    { ERROR_FILE_EXISTS, "The file exists." },
    { ERROR_CANNOT_MAKE, "The directory or file cannot be created." },
    { ERROR_INVALID_PARAMETER, "The parameter is incorrect." },
    { ERROR_BROKEN_PIPE, "The pipe has been ended." },
    { ERROR_OPEN_FAILED, "The system cannot open the device or file specified." },
    { ERROR_BUFFER_OVERFLOW, "The file name is too long." },
    { ERROR_DISK_FULL, "There is not enough space on the disk." },
    { ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system." },
    { ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small." },
    { ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect." },
    { ERROR_MOD_NOT_FOUND, "The specified module could not be found." },
    { ERROR_PROC_NOT_FOUND, "The specified procedure could not be found." },
    { ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file." },
    { ERROR_DIR_NOT_EMPTY, "The directory is not empty." },
    { ERROR_BAD_PATHNAME, "The specified path is invalid." },
    { ERROR_BUSY, "The requested resource is in use." },
    { ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists." },
    { ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application." },
    { ERROR_ENVVAR_NOT_FOUND, "The system could not find the environment option that was entered." },
    { ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long." },
    { ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved." },
    { ERROR_NO_DATA, "The pipe is being closed." },
    { ERROR_MORE_DATA, "More data is available." },
    { ERROR_WAIT_TIMEOUT, "The wait operation timed out." },
    { ERROR_NO_MORE_ITEMS, "No more data is available." },
    { ERROR_DIRECTORY, "The directory name is invalid." },
    { ERROR_MR_MID_NOT_FOUND,
        "The system cannot find message text for message number 0x%1 in the message file for %2." },
    { ERROR_INVALID_ADDRESS, "Attempt to access invalid address." },
    { ERROR_ARITHMETIC_OVERFLOW, "Arithmetic result exceeded 32 bits." },
    { ERROR_OPERATION_ABORTED,
        "The I/O operation has been aborted because of either a thread exit or an application request." },
    { ERROR_IO_PENDING, "Overlapped I/O operation is in progress." },
    { ERROR_NOACCESS, "Invalid access to memory location." },
    { ERROR_INVALID_FLAGS, "Invalid flags." },
    { ERROR_CANTOPEN, "The configuration registry key could not be opened." },
    { ERROR_CANTREAD, "The configuration registry key could not be read." },
    { ERROR_CANTWRITE, "The configuration registry key could not be written." },
    { ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target multi-byte code page." },
    { ERROR_DLL_INIT_FAILED, "A dynamic link library (DLL) initialization routine failed." },
    { ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error." },
    { ERROR_NOT_FOUND, "Element not found." },
    { ERROR_CANCELLED, "The operation was canceled by the user." },
    { ERROR_CONNECTION_REFUSED, "The remote computer refused the network connection." },
    { ERROR_NETWORK_UNREACHABLE, "The network location cannot be reached." },
    { ERROR_HOST_UNREACHABLE, "The remote system is not reachable by the transport." },
    { ERROR_CONNECTION_ABORTED, "The network connection was aborted by the local system." },
    { ERROR_PRIVILEGE_NOT_HELD, "A required privilege is not held by the client." },
    { ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle." },
    { ERROR_CLASS_ALREADY_EXISTS, "Class already exists." },
    { ERROR_CLASS_DOES_NOT_EXIST, "Class does not exist." },
    { ERROR_INVALID_THREAD_ID, "Invalid thread identifier." },
    { ERROR_NO_SYSTEM_RESOURCES, "Insufficient system resources exist to complete the requested service." },
    { ERROR_TIMEOUT, "This operation returned because the timeout period expired." },
    { ERROR_RESOURCE_DATA_NOT_FOUND, "The specified image file did not contain a resource section." },
    { ERROR_RESOURCE_TYPE_NOT_FOUND, "The specified resource type cannot be found in the image file." },
    { ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found in the image file." },
    { ERROR_RESOURCE_LANG_NOT_FOUND, "The specified resource language ID cannot be found in the image file." },
    { ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system." },
};

// Linear search; a code without text gives nullptr, which FormatMessageA reports as
// ERROR_MR_MID_NOT_FOUND.
const char* FindErrorText(DWORD code)
{
    for (const ErrorText& entry : kErrorTexts)
        if (entry.code == code)
            return entry.text;
    return nullptr;
}

} // namespace

// Several errno values share one code (EACCES, EPERM and EISDIR all give ERROR_ACCESS_DENIED), and
// any value not listed becomes ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int err)
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC: return ERROR_DISK_FULL;
    case EDQUOT: return ERROR_HANDLE_DISK_FULL;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ECONNREFUSED: return ERROR_CONNECTION_REFUSED;
    case ENETUNREACH: return ERROR_NETWORK_UNREACHABLE;
    case EHOSTUNREACH: return ERROR_HOST_UNREACHABLE;
    case ECONNABORTED: return ERROR_CONNECTION_ABORTED;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    case EIO: return ERROR_IO_DEVICE;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EFAULT: return ERROR_NOACCESS;
    case EILSEQ: return ERROR_NO_UNICODE_TRANSLATION;
    case ESRCH: return ERROR_INVALID_THREAD_ID;
    case EAGAIN: return ERROR_NO_SYSTEM_RESOURCES;
    default: return ERROR_GEN_FAILURE;
    }
}

// Maps err and stores it as the last error; nativePath is optional and only refines ENOENT.
void SetLastErrorFromErrno(int err, const char* nativePath)
{
    DWORD code = ErrorFromErrno(err);
    if (err == ENOENT && nativePath && *nativePath) {
        // Windows tells a missing file from a missing folder on the way.
        std::string folder(nativePath);
        // Trailing slashes are dropped so that "/a/b/" finds the same parent as "/a/b"; a lone "/"
        // is kept.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        // A path without a slash keeps ERROR_FILE_NOT_FOUND.
        size_t slash = folder.rfind('/');
        if (slash != std::string::npos) {
            // A slash at index 0 leaves "/" as the folder; for "/a/b/c" the folder checked is
            // "/a/b", and if it is missing or not a directory the code becomes
            // ERROR_PATH_NOT_FOUND.
            folder.resize(slash == 0 ? 1 : slash);
            struct stat st;
            if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                code = ERROR_PATH_NOT_FOUND;
        }
    }
    // Written directly to the same thread_local that SetLastError uses.
    t_lastError = code;
}

} // namespace torvane::platform

using namespace torvane::platform;

extern "C" {

DWORD WINAPI GetLastError(void)
{
    return t_lastError;
}

void WINAPI SetLastError(DWORD dwErrCode)
{
    t_lastError = dwErrCode;
}

// Only FORMAT_MESSAGE_FROM_SYSTEM is served; the source, language and arguments are ignored, so
// inserts such as %1 stay in the text as written.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize, void*)
{
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || !lpBuffer) {
        if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM))
            TORVANE_FIXME("flags %#lx: system messages only", static_cast<unsigned long>(dwFlags));
        else
            TORVANE_WARN("no buffer");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = FindErrorText(dwMessageId);
    if (!text) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    std::string message(text);
    // The returned length counts the CR LF but not the NUL.
    message += "\r\n";
    const DWORD length = static_cast<DWORD>(message.size());
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is treated as a char** that receives a
    // LocalAlloc block of at least nSize bytes, to be freed with LocalFree. For example, "Access
    // is denied." plus CR LF is 19 characters, so the block is max(20, nSize) bytes.
    if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        DWORD size = length + 1 > nSize ? length + 1 : nSize;
        auto* buffer = static_cast<char*>(LocalAlloc(LMEM_FIXED, size));
        if (!buffer) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        memcpy(buffer, message.c_str(), length + 1);
        *reinterpret_cast<char**>(lpBuffer) = buffer;
        return length;
    }
    // nSize must also hold the NUL, so a buffer of exactly length bytes fails with
    // ERROR_INSUFFICIENT_BUFFER.
    if (nSize < length + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(lpBuffer, message.c_str(), length + 1);
    return length;
}

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes)
{
    // A zero-byte request still allocates one byte, so success returns a non-null pointer;
    // LMEM_ZEROINIT selects calloc, other flags are ignored, and the handle is the plain pointer.
    void* memory = (uFlags & LMEM_ZEROINIT) ? calloc(1, uBytes ? uBytes : 1) : malloc(uBytes ? uBytes : 1);
    if (!memory)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return memory;
}

HLOCAL WINAPI LocalFree(HLOCAL hMem)
{
    // free accepts null, and the null return is LocalFree's success value.
    free(hMem);
    return nullptr;
}

} // extern "C"
