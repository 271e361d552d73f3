#include "service/coreprocess/launcher.h"

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <optional>
#include <thread>

#include "common/text.h"
#include "platform/iphelper/iphelper.h"
#include "platform/proxycore/proxycore.h"
#include "platform/tun/tun.h"
#include "service/coreprocess/corechild.h"
#include "service/logscrub/logscrub.h"
#include "service/tunnet/adapter.h"

extern char** environ;

namespace ostrel::coreprocess {

namespace process = platform::process;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kStdlogPrefix = "[stdlog] ";
constexpr size_t kFirstLineBuffer = 4096;
constexpr auto kPumpGrace = std::chrono::seconds(1);

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The child's standard output, read first for the answer line and then
// drained; the descriptor closes when the last of its readers lets go.
struct OutPipe {
  explicit OutPipe(process::Fd f) : fd(std::move(f)), reader(fd.get()), buffered(reader, kFirstLineBuffer) {}
  process::Fd fd;
  FdReader reader;
  BufferedReader buffered;
};

// The one-slot queue of the first line.
struct FirstLine {
  std::mutex mu;
  std::condition_variable cv;
  bool delivered = false;
  bool closed = false;
  std::string line;

  void Finish(std::optional<std::string> got) {
    {
      std::lock_guard lock(mu);
      if (got) {
        delivered = true;
        line = std::move(*got);
      } else {
        closed = true;
      }
    }
    cv.notify_all();
  }
};

// Up to and including the first line feed, without a limit on its length.
void ReadFirstLine(const std::shared_ptr<OutPipe>& out, FirstLine& q) {
  std::string line;
  while (true) {
    auto slice = out->buffered.ReadSlice('\n');
    if (!slice) break;
    line.append(slice->data);
    if (slice->end != BufferedReader::SliceEnd::BufferFull) break;
  }
  if (line.empty()) {
    q.Finish(std::nullopt);
  } else {
    q.Finish(std::move(line));
  }
}

void Drain(const std::shared_ptr<OutPipe>& out) {
  char buf[4096];
  while (true) {
    auto n = out->buffered.Read(buf, sizeof buf);
    if (!n || *n == 0) return;
  }
}

}  // namespace

// ---- CoreProc ---------------------------------------------------------------

CoreProc::CoreProc(process::Process cmd, process::Fd stdin, logging::Log* log, const Clock& clock)
    : cmd_(std::move(cmd)), stdin_(std::move(stdin)), log_(log), clock_(clock) {}

std::string CoreProc::LastError() const {
  std::lock_guard lock(mu_);
  return lastLine_;
}

void CoreProc::Stop(std::chrono::nanoseconds limit) {
  std::call_once(stopOnce_, [&] {
    if (limit > 0ns && stdin_.valid()) static_cast<void>(FdWriter(stdin_.get()).Write("STOP\n"));
    stdin_.Close();
  });
  if (limit > 0ns) {
    if (done_.WaitFor(limit)) return;
    if (log_) log_->Printf("core: did not stop in {}, terminating", FormatDuration(limit));
  }
  cmd_.Terminate();
}

void CoreProc::waitExit() {
  const process::ExitStatus st = cmd_.Wait();
  // The error output ends with the child; its last lines are waited for
  // (briefly, in case something else still holds the pipe) so that
  // LastError is final once Done fires.
  pump_done_.WaitFor(kPumpGrace);
  {
    std::lock_guard lock(mu_);
    if (lastLine_.empty()) lastLine_ = st.Text();
  }
  done_.Close();
}

void CoreProc::pumpStderr(Reader& in, std::string_view nodeHost) {
  windowStart_ = clock_.Now();
  logged_ = suppressed_ = 0;
  // The buffer holds 64 KiB; a longer line is collected up to 1 MiB, and one
  // beyond that is skipped (not the end of reading: the child must be able to
  // go on writing its log).
  BufferedReader br(in, BufferedReader::kDefaultSize);
  std::string line;
  bool skipping = false;
  while (true) {
    auto slice = br.ReadSlice('\n');
    if (!slice) break;
    const bool whole = slice->end != BufferedReader::SliceEnd::BufferFull;
    std::string_view piece = slice->data;
    if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
    if (!skipping) {
      if (line.size() + piece.size() > kCoreLogLineMax) {
        skipping = true;
        line.clear();
        line.shrink_to_fit();
      } else {
        line.append(piece);
      }
    }
    if (!whole) continue;
    if (skipping) {
      if (log_) log_->Printf("core: skipped a log line longer than {} bytes", kCoreLogLineMax);
      skipping = false;
    } else if (slice->end == BufferedReader::SliceEnd::Delimiter || !line.empty()) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      handleLine(line, nodeHost);
    }
    line.clear();
    if (slice->end == BufferedReader::SliceEnd::EndOfStream) break;
  }
  pump_done_.Close();
}

void CoreProc::handleLine(std::string_view line, std::string_view nodeHost) {
  if (HasPrefix(line, kStdlogPrefix)) {
    if (log_) log_->Printf("core: {}", logscrub::Scrub(line.substr(kStdlogPrefix.size()), nodeHost));
    return;
  }
  if (!logscrub::IsErrorLine(line)) return;
  const std::string scrubbed = logscrub::Scrub(stripTimestamp(line), nodeHost);
  if (scrubbed.empty()) return;
  {
    std::lock_guard lock(mu_);
    lastLine_ = scrubbed;
  }
  const SteadyTime now = clock_.Now();
  if (now - windowStart_ > kCoreErrorWindow) {
    if (suppressed_ > 0 && log_) log_->Printf("core: {} error lines suppressed", suppressed_);
    windowStart_ = now;
    logged_ = suppressed_ = 0;
  }
  if (logged_ < kCoreErrorLinesPerWindow) {
    if (log_) log_->Printf("core: {}", scrubbed);
    ++logged_;
  } else {
    ++suppressed_;
  }
}

// ---- launcher ---------------------------------------------------------------

ChildLauncher::ChildLauncher(std::string exe, std::string geoDir, logging::Log* log)
    : ChildLauncher(std::move(exe), std::move(geoDir), log, Options{}) {}

ChildLauncher::ChildLauncher(std::string exe, std::string geoDir, logging::Log* log, Options options)
    : exe_(std::move(exe)), geoDir_(std::move(geoDir)), log_(log), options_(std::move(options)) {
  // The configuration writer and Stop write to pipes whose reader may be gone.
  process::IgnoreBrokenPipe();
  if (!options_.ip) options_.ip = platform::iphelper::IpHelper::Open();
  if (!options_.clock) options_.clock = &SystemClock::Get();
}

Result<std::shared_ptr<Core>> ChildLauncher::Launch(const Context& ctx, std::string_view configLine,
                                                       std::string_view nodeHost) {
  // 1. An adapter left by a core that died unstopped would stand in the way.
  removeStaleAdapter(*options_.ip, [this](std::string_view line) {
    if (log_) log_->Print(line);
  });

  // 2. Standard input, output and error of the child.
  auto in = process::MakePipe();
  if (!in) return Fail(in.error());
  auto out = process::MakePipe();
  if (!out) return Fail(out.error());
  auto err = process::MakePipe();
  if (!err) return Fail(err.error());

  // 3. The command: our own program in core mode, a clean environment.
  process::Spec spec;
  spec.path = exe_;
  spec.args = {"core"};
  spec.env = childEnv();
  spec.env.push_back(std::string(platform::proxycore::kAssetEnv) + "=" + geoDir_);
  std::error_code ec;
  spec.dir = std::filesystem::temp_directory_path(ec).string();
  spec.stdin_fd = in->read.get();
  spec.stdout_fd = out->write.get();
  spec.stderr_fd = err->write.get();

  // 4. Start it; our copies of the child's ends go either way.
  auto cmd = process::Start(spec);
  in->read.Close();
  out->write.Close();
  err->write.Close();
  if (!cmd) return Fail(Wrap(cmd.error(), "spawn core"));

  // 5. Into the job, so that it ends with the service.
  if (auto st = assignToJob(cmd->Pid()); !st && log_) {
    log_->Printf("core: job assignment failed: {}", st.error().Text());
  }

  // 6. The core as the engine will hold it, owning our end of its input.
  auto proc = std::make_shared<CoreProc>(*cmd, std::move(in->write), log_, *options_.clock);

  // 7. The tasks: error-output pump, waiter, configuration writer, first-line reader.
  std::thread([proc, fd = std::make_shared<process::Fd>(std::move(err->read)), host = std::string(nodeHost)] {
    FdReader reader(fd->get());
    proc->pumpStderr(reader, host);
  }).detach();
  std::thread([proc] { proc->waitExit(); }).detach();
  if (auto writeEnd = proc->stdin_.Dup(); writeEnd) {
    std::thread([fd = std::make_shared<process::Fd>(std::move(*writeEnd)), line = std::string(configLine) + "\n"] {
      static_cast<void>(FdWriter(fd->get()).Write(line));
    }).detach();
  }
  auto output = std::make_shared<OutPipe>(std::move(out->read));
  auto first = std::make_shared<FirstLine>();
  std::thread([output, first] { ReadFirstLine(output, *first); }).detach();

  // 8. Whichever comes first: the context's end or the answer. The record is
  // copied under its lock: the reader may still be filling it when the
  // context ends at the very moment the child answers.
  bool delivered = false, closed = false;
  std::string firstLine;
  {
    auto wake = ctx.OnCancel([first] {
      std::lock_guard lock(first->mu);
      first->cv.notify_all();
    });
    std::unique_lock lock(first->mu);
    while (!first->delivered && !first->closed && !ctx.Done()) {
      if (auto deadline = ctx.Deadline()) {
        first->cv.wait_until(lock, *deadline);
      } else {
        first->cv.wait(lock);
      }
    }
    delivered = first->delivered;
    closed = first->closed;
    if (delivered) firstLine = first->line;
  }
  const auto stopAndWait = [&] {
    proc->Stop(0ns);
    proc->done_.Wait();
  };

  if (!delivered && !closed) {
    stopAndWait();
    const Status why = ctx.Error();
    if (why || why.error().Is(ErrDeadlineExceeded())) return Fail(ErrCoreNotReady());
    return Fail(why.error());
  }
  if (!delivered) {
    proc->done_.Wait();
    return Fail(NewCoreError("start", "core exited: " + proc->LastError()));
  }

  auto reply = ParseReply(firstLine);
  if (!reply) {
    stopAndWait();
    return Fail(NewCoreError("start", reply.error().Text()));
  }
  if (!reply->ready) {
    if (!proc->done_.WaitFor(options_.failedGrace)) stopAndWait();
    return Fail(NewCoreError(reply->stage, reply->message));
  }

  auto luid = tunnet::AdapterLUID(*options_.ip, platform::tun::kAdapterName);
  if (!luid) {
    stopAndWait();
    return Fail(NewCoreError("start", "tunnel adapter not found: " + luid.error().Text()));
  }
  proc->luid_ = *luid;
  std::thread([output] { Drain(output); }).detach();
  return std::shared_ptr<Core>(proc);
}

// ---- helpers ----------------------------------------------------------------

std::string_view stripTimestamp(std::string_view line) {
  if (line.size() <= 27 || line[4] != '/' || line[7] != '/' || line[10] != ' ') return line;
  const size_t blank = line.find(' ', 11);
  if (blank == std::string_view::npos) return line;
  return line.substr(blank + 1);
}

std::vector<std::string> childEnv(const std::vector<std::string>& environment) {
  const std::string asset = UpperAscii(platform::proxycore::kAssetEnv);
  std::vector<std::string> env;
  for (const std::string& entry : environment) {
    const std::string name = UpperAscii(std::string_view(entry).substr(0, entry.find('=')));
    if (name == "NO_PROXY" || name == "ALL_PROXY" || name == "HTTP_PROXY" || name == "HTTPS_PROXY" ||
        name == asset) {
      continue;
    }
    env.push_back(entry);
  }
  return env;
}

std::vector<std::string> childEnv() {
  std::vector<std::string> environment;
  for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
  return childEnv(environment);
}

std::string geoDir(const std::string& exeDir) {
  const std::filesystem::path base(exeDir);
  // The UI engine's asset folder is "data/assets"; the application's own
  // assets lie in its "assets" folder.
  const std::filesystem::path candidates[] = {base / "data" / "assets" / "assets" / "geo", base / "geo"};
  for (const auto& c : candidates) {
    std::error_code ec;
    if (std::filesystem::is_directory(c, ec)) return c.string();
  }
  return candidates[0].string();
}

Result<process::Job*> killOnCloseJob() { return process::Job::KillOnClose(); }

Status assignToJob(pid_t pid) {
  auto job = killOnCloseJob();
  if (!job) return Fail(job.error());
  return (*job)->Assign(pid);
}

void removeStaleAdapter(platform::iphelper::IpHelper& ip, const std::function<void(std::string_view)>& printf) {
  auto adapter = ip.InterfaceByAlias(platform::tun::kAdapterName);
  if (!adapter) return;
  printf(fmt::format("[tun driver] stale {} adapter found, closing it", platform::tun::kAdapterName));
  static_cast<void>(ip.RemoveAdapter(adapter->luid));
}

void removeStaleAdapter(const std::function<void(std::string_view)>& printf) {
  auto ip = platform::iphelper::IpHelper::Open();
  removeStaleAdapter(*ip, printf);
}

}  // namespace ostrel::coreprocess
