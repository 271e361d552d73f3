// OstrelService: one program, several modes chosen by its first argument.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/stream.h"
#include "platform/process/fd.h"
#include "service/coreprocess/corechild.h"
#include "service/coreprocess/launcher.h"
#include "service/host/registration.h"
#include "service/host/service_host.h"

#if defined(__SANITIZE_THREAD__)
// The running service object is left alive at exit on purpose: its threads are
// never joined, and its engine joins its last core's watch thread only when it
// is destroyed. Only this program keeps them so, hence suppressed here and not
// for every program the thread sanitizer runs.
extern "C" const char* __tsan_default_suppressions() {
  return "thread:ostrel::host::start\n"
         "thread:ostrel::engine::Engine::Start\n"
         "thread:ostrel::engine::Engine::startWatch\n";
}
#endif

namespace {

namespace process = ostrel::platform::process;
namespace host = ostrel::host;
namespace coreprocess = ostrel::coreprocess;

[[noreturn]] void usage() {
  std::fputs("usage: OstrelService.exe [debug|install|uninstall|version]\n", stderr);
  std::fflush(stderr);
  std::_Exit(2);
}

void exitOn(const ostrel::Status& s) {
  if (s) return;
  std::fprintf(stderr, "error: %s\n", s.error().Text().c_str());
  std::fflush(stderr);
  std::exit(1);
}

// The build string as a number; 0 when it is none.
int64_t buildNumber() {
  const std::string_view s = OSTREL_BUILD_STRING;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9' || n > 1'000'000'000) return 0;
    n = n * 10 + (c - '0');
  }
  return s.empty() ? 0 : n;
}

host::Versions versions() {
  return {OSTREL_SERVICE_VERSION, buildNumber(), coreprocess::CoreVersion()};
}

void printVersion() {
  std::printf("OstrelService %s (build %s), core %s\n", OSTREL_SERVICE_VERSION, OSTREL_BUILD_STRING,
              coreprocess::CoreVersion().c_str());
}

// The core child. The real standard output carries the one reply line; the
// process's standard output goes to standard error, so whatever else prints
// there (the proxy core included) can never be taken for the reply.
int runCore() {
  auto reply = process::DivertStdout();
  if (!reply) {
    std::fprintf(stderr, "[stdlog] %s\n", reply.error().Text().c_str());
    return coreprocess::kExitNoConfig;
  }
  ostrel::FdReader in(0);
  ostrel::FdWriter out(reply->get());
  return coreprocess::Run(in, out);
}

void printLine(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  process::IgnoreBrokenPipe();
  if (argc < 2) {
    if (!host::IsService()) usage();
    return host::RunService(versions()) ? 0 : 1;
  }
  const std::string_view mode = argv[1];
  if (mode == "core") return runCore();
  if (mode == "version" || mode == "-v" || mode == "--version") {
    printVersion();
    return 0;
  }
  if (mode == "debug") {
    exitOn(host::RunDebug(versions()));
    return 0;
  }
  if (mode == "install") {
    exitOn(host::Install());
    printLine("Ostrel service installed and running");
    return 0;
  }
  if (mode == "uninstall") {
    exitOn(host::Uninstall(printLine, [](const host::PrintFn& print) {
      coreprocess::removeStaleAdapter([&](std::string_view line) { print(std::string(line)); });
    }));
    printLine("Ostrel service removed");
    return 0;
  }
  usage();
}
