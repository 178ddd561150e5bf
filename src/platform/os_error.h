// An operating-system error kept as its numeric code, for the places that
// show it in its debug rendering instead of the plain file-system text:
//   Os { code: 2, kind: NotFound, message: "No such file or directory" }
#pragma once

#include <string>

namespace tessary {

struct OsError {
  int code = 0;
};

// The name of the error's kind ("NotFound", "PermissionDenied", ...;
// "Uncategorized" for codes without a kind of their own).
std::string os_error_kind_name(OsError error);

// The platform's description of the error, without the " (os error N)"
// tail that file-system failure messages add.
std::string os_error_message(int code);

// Os { code: N, kind: K, message: "text" }, the message being the platform's
// description without the " (os error N)" tail.
std::string os_error_debug_text(OsError error);

}  // namespace tessary
