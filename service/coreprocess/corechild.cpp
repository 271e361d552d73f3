/*
 * Runs the core child's side of the line protocol. Run reads the configuration line through one
 * buffered reader. start splits that line into core JSON and an optional tunnel plan, then loads,
 * creates and starts the core instance and applies the plan. Run answers READY or FAILED through
 * writeLine, reads command lines until STOP, end of input or an over-long line, and then closes
 * the instance. ParseReply is the service's reading of that answer line, and CoreVersion supplies
 * the READY version.
 */
#include "service/coreprocess/corechild.h"

#include <unistd.h>

#include <exception>

#include "common/text.h"
#include "service/protocol/protocol.h"
#include "service/tunnet/adapter.h"

namespace ostrel::coreprocess {

namespace proxycore = platform::proxycore;

Logf StdLogger(int fd) {
  return [fd](std::string_view message) {
    std::string line = "[stdlog] ";
    line.append(message);
    // The prefix keeps line non-empty, so a message that already ends in a line feed gets no
    // second one.
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    static_cast<void>(FdWriter(fd).Write(line));
  };
}

int Run(Reader& in, Writer& out) {
  proxycore::StandIn core;
  Deps deps;
  deps.core = &core;
  deps.apply = [](const tunnet::Plan& plan, const Logf& logf) { return tunnet::Apply(plan, logf); };
  deps.log = StdLogger(2);
  return Run(in, out, deps);
}

int Run(Reader& in, Writer& out, const Deps& deps) {
  // One buffered reader for every line, so nothing read ahead is lost.
  BufferedReader br(in, BufferedReader::kDefaultSize);

  auto config = protocol::ReadLine(br, kMaxConfigLine);
  if (!config) {
    writeLine(out, {"FAILED", "config", "cannot read config: " + config.error().Text()});
    return kExitNoConfig;
  }
  Started s = start(TrimSpace(*config), deps);
  if (!s.outcome) {
    writeLine(out, {"FAILED", s.stage, s.outcome.error().Text()});
    return kExitFailed;
  }
  writeLine(out, {"READY", CoreVersion()});

  while (true) {
    auto line = protocol::ReadLine(br, kMaxCommandLine);
    // A read error, including a command line over kMaxCommandLine, ends the wait just as STOP
    // does, and the child still exits with kExitStopped.
    if (!line || TrimSpace(*line) == "STOP") break;
  }
  static_cast<void>(s.instance->Close());
  return kExitStopped;
}

Started start(std::string_view config, const Deps& deps) {
  Started r;
  r.stage = "config";
  // Each failure drops any instance but keeps the stage reached so far, so split and load errors
  // report "config" and every later error reports "start".
  const auto fail = [&](const Err& err) {
    r.instance.reset();
    r.outcome = Fail(err);
    return std::move(r);
  };
  try {
    auto split = tunnet::Split(config);
    if (!split) return fail(split.error());
    auto loaded = deps.core->LoadJSON(split->config);
    if (!loaded) return fail(loaded.error());

    r.stage = "start";
    auto inst = deps.core->New(*loaded);
    if (!inst) return fail(inst.error());
    r.instance = std::move(*inst);
    if (auto st = r.instance->Start(); !st) {
      // Close before failing, because fail only resets the pointer.
      static_cast<void>(r.instance->Close());
      return fail(st.error());
    }
    if (split->plan) {
      if (auto st = deps.apply(*split->plan, deps.log); !st) {
        static_cast<void>(r.instance->Close());
        return fail(st.error());
      }
    }
    return r;
  } catch (const std::exception& e) {
    return fail(Err(std::string("panic: ") + e.what()));
  } catch (...) {
    return fail(Err("panic: unknown exception"));
  }
}

void writeLine(Writer& w, std::initializer_list<std::string_view> fields) {
  std::string line;
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) line.push_back(' ');
    first = false;
    line.append(f);
  }
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  line.push_back('\n');
  static_cast<void>(w.Write(line));
}

Result<Reply> ParseReply(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  const size_t blank = line.find(' ');
  const std::string_view head = line.substr(0, blank);
  const std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  Reply r;
  if (head == "READY") {
    r.ready = true;
    r.version = rest;
    return r;
  }
  if (head == "FAILED") {
    const size_t b = rest.find(' ');
    const std::string_view word = rest.substr(0, b);
    if (word == "config" || word == "start") {
      r.stage = word;
      r.message = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);
    } else {
      r.stage = "start";
      r.message = TrimSpace(rest);
    }
    return r;
  }
  return Fail(Err("unexpected core output"));
}

std::string CoreVersion() {
  return fmt::format("{}.{}.{}", proxycore::kVersionMajor, proxycore::kVersionMinor, proxycore::kVersionPatch);
}

}  // namespace ostrel::coreprocess
