/*
 * Gives Win32 error codes the kind names and system descriptions used by the debug rendering of an
 * OS error, and is compiled only on Windows. Kind names come from a fixed switch in which several
 * codes share one kind. Descriptions come from the system message table through FormatMessageW;
 * the trailing line break and spaces are stripped, and the UTF-16 text is converted with narrow().
 */
#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/os_error.h"
#include "platform/wide_text.h"

namespace tessary {

std::string os_error_kind_name(OsError error) {
  // The int is cast to DWORD so it compares with the unsigned Win32 constants; any code not
  // listed, 0 included, gives "Uncategorized".
  switch (DWORD(error.code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "NotFound";
    case ERROR_ACCESS_DENIED: return "PermissionDenied";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return "AlreadyExists";
    case ERROR_DIRECTORY: return "NotADirectory";
    case ERROR_DIR_NOT_EMPTY: return "DirectoryNotEmpty";
    case ERROR_WRITE_PROTECT: return "ReadOnlyFilesystem";
    case ERROR_CANT_RESOLVE_FILENAME: return "FilesystemLoop";
    case ERROR_INVALID_PARAMETER: return "InvalidInput";
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT: return "TimedOut";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "StorageFull";
    case ERROR_SEEK_ON_DEVICE: return "NotSeekable";
    case 1295: return "FilesystemQuotaExceeded";  // ERROR_DISK_QUOTA_EXCEEDED
    case ERROR_FILE_TOO_LARGE: return "FileTooLarge";
    case ERROR_BUSY: return "ResourceBusy";
    case ERROR_POSSIBLE_DEADLOCK: return "Deadlock";
    case ERROR_NOT_SAME_DEVICE: return "CrossesDevices";
    case ERROR_TOO_MANY_LINKS: return "TooManyLinks";
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return "InvalidFilename";
    case ERROR_CALL_NOT_IMPLEMENTED: return "Unsupported";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "OutOfMemory";
    default: return "Uncategorized";
  }
}

std::string os_error_message(int code) {
  // The system's description of the Win32 error code, without the line
  // break that ends every message-table entry.
  wchar_t* buffer = nullptr;
  // ALLOCATE_BUFFER has the system allocate the text and store its pointer through the cast
  // address, which is why LocalFree follows. IGNORE_INSERTS leaves placeholders in the message as
  // they are. The returned length counts wide characters without the terminator.
  DWORD len =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (len != 0 && buffer != nullptr) {
    std::wstring_view message(buffer, len);
    // A message ending in "\r\n" loses both characters, and any spaces before them, so the text
    // can sit inside quotes.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
      message.remove_suffix(1);
    text = narrow(message);
  } else {
    // A zero length means the system has no description for the code.
    text = "Unknown error";
  }
  // Freed on both paths, because the buffer is only set when the system allocated it.
  if (buffer != nullptr) LocalFree(buffer);
  return text;
}

}  // namespace tessary

#endif  // _WIN32
