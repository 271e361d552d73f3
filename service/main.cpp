// OstrelService: one program, several modes chosen by its first argument.
#include <cstdio>
#include <string_view>

#include "common/stream.h"
#include "platform/process/fd.h"
#include "service/corechild/corechild.h"

namespace {

namespace process = ostrel::platform::process;

[[noreturn]] void usage() {
  std::fputs("usage: OstrelService.exe [debug|install|uninstall|version]\n", stderr);
  std::fflush(stderr);
  std::_Exit(2);
}

// The core child. The real standard output carries the one reply line; the
// process's standard output goes to standard error, so whatever else prints
// there (the proxy core included) can never be taken for the reply.
int runCore() {
  auto reply = process::DivertStdout();
  if (!reply) {
    std::fprintf(stderr, "[stdlog] %s\n", reply.error().Text().c_str());
    return ostrel::corechild::kExitNoConfig;
  }
  ostrel::FdReader in(0);
  ostrel::FdWriter out(reply->get());
  return ostrel::corechild::Run(in, out);
}

}  // namespace

int main(int argc, char** argv) {
  process::IgnoreBrokenPipe();
  if (argc < 2) usage();
  const std::string_view mode = argv[1];
  if (mode == "core") return runCore();
  usage();
}
