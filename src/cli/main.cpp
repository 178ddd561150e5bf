#include <string>
#include <vector>

#include "cli/commands.h"

#ifdef _WIN32

#include "platform/wide_text.h"

// The wide entry point: arguments arrive as UTF-16 whatever the code page,
// and go on as UTF-8 like everywhere else.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(tessary::narrow(argv[i]));
  return tessary::run_tessary(args);
}

#else

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return tessary::run_tessary(args);
}

#endif
