/*
 * Turns an OsError into a kind name and a debug text. On POSIX the kinds come from errno values
 * and the message from the generic category.
 */
#include "platform/os_error.h"

#include <cerrno>
#include <system_error>

#include "platform/path_text.h"

namespace tessary {

#ifndef _WIN32

// Groups errno values by kind. EPERM and EACCES share one name, and any code not listed gives
// Uncategorized.
std::string os_error_kind_name(OsError error) {
  switch (error.code) {
    case ENOENT: return "NotFound";
    case EPERM:
    case EACCES: return "PermissionDenied";
    case EEXIST: return "AlreadyExists";
    case EAGAIN: return "WouldBlock";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case EROFS: return "ReadOnlyFilesystem";
    case ELOOP: return "FilesystemLoop";
    case ESTALE: return "StaleNetworkFileHandle";
    case EINVAL: return "InvalidInput";
    case ETIMEDOUT: return "TimedOut";
    case ENOSPC: return "StorageFull";
    case ESPIPE: return "NotSeekable";
    case EDQUOT: return "FilesystemQuotaExceeded";
    case EFBIG: return "FileTooLarge";
    case EBUSY: return "ResourceBusy";
    case ETXTBSY: return "ExecutableFileBusy";
    case EDEADLK: return "Deadlock";
    case EXDEV: return "CrossesDevices";
    case EMLINK: return "TooManyLinks";
    case ENAMETOOLONG: return "InvalidFilename";
    case E2BIG: return "ArgumentListTooLong";
    case EINTR: return "Interrupted";
    case ENOSYS: return "Unsupported";
    case ENOMEM: return "OutOfMemory";
    default: return "Uncategorized";
  }
}

// Only the text, without the " (os error N)" suffix that os_error_text adds.
std::string os_error_message(int code) { return std::generic_category().message(code); }

#endif  // !_WIN32
// The Windows codes have their own kind table (os_error_win32.cpp).

std::string os_error_debug_text(OsError error) {
  // For ENOENT on Linux this gives Os { code: 2, kind: NotFound, message: ... }, with the message
  // text passed through quoted_text.
  return "Os { code: " + std::to_string(error.code) + ", kind: " + os_error_kind_name(error) +
         ", message: " + quoted_text(os_error_message(error.code)) + " }";
}

}  // namespace tessary
