#include "platform/svcmgr/svcmgr.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/text.h"

extern char** environ;

namespace ostrel::platform::svcmgr {
namespace {

const Err& kNotFound = *new Err(Err::Sentinel("The specified service does not exist as an installed service."));  // never destroyed: tasks may read it during exit

// A path as one systemd command-line word.
std::string SystemdQuote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    // Both would be expanded by the manager: specifiers and variables.
    if (c == '%' || c == '$') out += c;
    out += c;
  }
  return out + "\"";
}

std::string SystemdUnquote(std::string_view s) {
  s = TrimSpace(s);
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::string(s);
  std::string out;
  for (size_t i = 1; i + 1 < s.size(); i++) {
    if (s[i] == '\\' && i + 2 < s.size()) i++;
    else if ((s[i] == '%' || s[i] == '$') && i + 2 < s.size() && s[i + 1] == s[i]) i++;
    out += s[i];
  }
  return out;
}

Status WriteFile(const std::string& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::trunc);
    f << text;
    if (!f.flush()) return Fail(Errf("write {}", tmp));
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) return Fail(Errf("rename {}: {}", path, ec.message()));
  return {};
}

class RealSystemctl final : public Systemctl {
 public:
  Result<std::string> Run(const std::vector<std::string>& args) override {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return Fail(ErrnoErr("pipe", errno));
    std::vector<std::string> argv_s = {"systemctl"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "systemctl", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      return Fail(ErrnoErr("systemctl", rc));
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return Fail(Errf("systemctl {}: exit status {}", args.empty() ? "" : args[0], WEXITSTATUS(status)));
    }
    return text;
  }
};

class SimSystemctl final : public Systemctl {
 public:
  explicit SimSystemctl(std::string dir) : dir_(std::move(dir)) {}
  Result<std::string> Run(const std::vector<std::string>& args) override {
    if (args.empty()) return Fail(Err("systemctl: no command"));
    const std::string& cmd = args[0];
    const std::string unit = args.back();
    const std::string state = dir_ + "/" + unit + ".state";
    if (cmd == "show") {
      // The state file holds the active state and, optionally, the sub-state.
      std::ifstream f(state);
      std::string active, sub;
      if (!(f >> active)) active = "inactive";
      f >> sub;
      return (args.size() > 2 && args[2] == "SubState" ? sub : active) + "\n";
    }
    if (cmd == "start") {
      // A marker file makes the unit fail right after its start.
      const bool fails = std::filesystem::exists(dir_ + "/" + unit + ".start-fails");
      if (auto s = WriteFile(state, fails ? "failed\n" : "active\n"); !s) return Fail(s.error());
      return std::string();
    }
    if (cmd == "stop") {
      if (auto s = WriteFile(state, "inactive\n"); !s) return Fail(s.error());
      return std::string();
    }
    if (cmd == "daemon-reload" || cmd == "enable" || cmd == "disable") return std::string();
    return Fail(Errf("systemctl: unknown command {}", cmd));
  }

 private:
  std::string dir_;
};

}  // namespace

const Err& ErrServiceNotFound() { return kNotFound; }

std::string UnitText(const ServiceConfig& c) {
  std::ostringstream o;
  // No StartLimitBurst: systemd refuses every start, a manual one included,
  // once a unit has hit its start limit, while the service's recovery must
  // restart it after each failure and never refuse an administrator's or an
  // update's start. An interval of 0 turns the limit off.
  //
  // KillMode=mixed stays: on stop the service alone gets SIGTERM and may end
  // its core children in order, then whatever is left in the control group
  // is killed. What must outlive the stop (the update's setup program, which
  // stops the service to replace its files, and the desktop program reopened
  // after an update) is started through systemd-run in a transient scope of
  // its own (see InOwnScope), so it is no longer in this control group.
  // KillMode=process would spare them too, but would leave every stray child
  // of the service running and keep the user's program inside a system
  // service's control group.
  o << "[Unit]\n"
    << "Description=" << c.description << "\n"
    << "# Display name: " << c.displayName << "\n"
    << "StartLimitIntervalSec=0\n\n"
    << "[Service]\n"
    << "Type=notify\n"
    << "NotifyAccess=main\n"
    << "User=" << c.account << "\n"
    << "Environment=" << kServiceMarker << "=1\n"
    << "ExecStart=" << SystemdQuote(c.exePath) << "\n"
    << "Restart=" << (c.failureActionsOnNonCrash ? "on-failure" : "on-abnormal") << "\n"
    << "RestartSec=" << c.restartDelaySec << "\n"
    << "KillMode=mixed\n\n"
    << "[Install]\n"
    << "WantedBy=" << (c.autoStart ? "multi-user.target" : "") << "\n";
  return o.str();
}

Result<ServiceConfig> ParseUnit(const std::string& name, const std::string& text) {
  ServiceConfig c;
  c.name = name;
  std::istringstream in(text);
  std::string line;
  auto value = [&](std::string_view key, std::string& out) {
    if (HasPrefix(line, key)) out = line.substr(key.size());
  };
  std::string delay, restart, wanted, exec;
  while (std::getline(in, line)) {
    value("Description=", c.description);
    value("# Display name: ", c.displayName);
    value("User=", c.account);
    value("ExecStart=", exec);
    value("RestartSec=", delay);
    value("Restart=", restart);
    value("WantedBy=", wanted);
  }
  if (exec.empty()) return Fail(Errf("unit {} has no ExecStart", name));
  c.exePath = SystemdUnquote(exec);
  c.autoStart = !wanted.empty();
  c.failureActionsOnNonCrash = restart == "on-failure";
  try {
    if (!delay.empty()) c.restartDelaySec = std::stoi(delay);
  } catch (const std::exception&) {
    return Fail(Errf("unit {}: bad number", name));
  }
  return c;
}

class UnitService final : public Service {
 public:
  UnitService(Manager& m, std::string name) : m_(m), name_(std::move(name)) {}
  std::string Unit() const { return name_ + ".service"; }

  Result<State> Query() override {
    auto out = m_.ctl_->Run({"show", "-p", "ActiveState", "--value", Unit()});
    if (!out) return Fail(out.error());
    const std::string_view s = TrimSpace(*out);
    if (s == "active" || s == "reloading") return State::Running;
    if (s == "activating") {
      // Between a failed run and its automatic restart the unit counts as
      // starting; it is stopped, as a service waiting for its recovery is.
      auto sub = m_.ctl_->Run({"show", "-p", "SubState", "--value", Unit()});
      if (!sub) return Fail(sub.error());
      return TrimSpace(*sub) == "auto-restart" ? State::Stopped : State::StartPending;
    }
    if (s == "deactivating") return State::StopPending;
    return State::Stopped;
  }
  Status Stop() override { return Ctl({"stop", "--no-block", Unit()}); }
  Status Start() override { return Ctl({"start", "--no-block", Unit()}); }
  Result<ServiceConfig> Config() override {
    std::ifstream f(m_.UnitPath(name_));
    if (!f) return Fail(kNotFound);
    std::stringstream text;
    text << f.rdbuf();
    return ParseUnit(name_, text.str());
  }
  Status Update(const ServiceConfig& c) override {
    if (auto s = WriteFile(m_.UnitPath(name_), UnitText(c)); !s) return s;
    if (auto s = Ctl({"daemon-reload"}); !s) return s;
    return Ctl({c.autoStart ? "enable" : "disable", Unit()});
  }
  Status Delete() override {
    (void)Ctl({"disable", Unit()});
    std::error_code ec;
    if (!std::filesystem::remove(m_.UnitPath(name_), ec) || ec) {
      return Fail(Errf("remove {}: {}", m_.UnitPath(name_), ec ? ec.message() : "not found"));
    }
    return Ctl({"daemon-reload"});
  }

 private:
  Status Ctl(const std::vector<std::string>& args) {
    auto r = m_.ctl_->Run(args);
    if (!r) return Fail(r.error());
    return {};
  }
  Manager& m_;
  std::string name_;
};

Manager::Manager(std::string root, std::unique_ptr<Systemctl> ctl) : root_(std::move(root)), ctl_(std::move(ctl)) {}

std::string Manager::UnitPath(const std::string& name) const {
  return root_ + "/etc/systemd/system/" + name + ".service";
}

Result<std::unique_ptr<Service>> Manager::Open(const std::string& name) {
  if (!std::filesystem::exists(UnitPath(name))) return Fail(kNotFound);
  return std::unique_ptr<Service>(new UnitService(*this, name));
}

Result<std::unique_ptr<Service>> Manager::Create(const ServiceConfig& config) {
  auto svc = std::make_unique<UnitService>(*this, config.name);
  if (auto s = svc->Update(config); !s) return Fail(s.error());
  return std::unique_ptr<Service>(std::move(svc));
}

Result<std::unique_ptr<Manager>> Connect(const std::string& root) {
  if (root.empty()) {
    if (!std::filesystem::exists("/run/systemd/system")) return Fail(Err("systemd is not running"));
    return std::make_unique<Manager>(root, std::make_unique<RealSystemctl>());
  }
  return std::make_unique<Manager>(root, SimulatedSystemctl(root + "/run/ostrel/sim/systemd"));
}

Status Notify(std::string_view state) {
  const char* where = std::getenv("NOTIFY_SOCKET");
  if (!where || !*where) return {};
  const std::string_view path = where;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path || (path[0] != '/' && path[0] != '@')) {
    return Fail(Errf("notify socket {}: unusable address", path));
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  if (path[0] == '@') addr.sun_path[0] = '\0';  // an abstract name
  else len++;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(ErrnoErr("notify socket", errno));
  const ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), len);
  const int e = errno;
  ::close(fd);
  if (sent < 0) return Fail(ErrnoErr("notify " + std::string(path), e));
  return {};
}

bool ManagedBySystemd() {
  const char* marker = std::getenv(kServiceMarker);
  return marker && std::string_view(marker) == "1" && ::access("/run/systemd/system", F_OK) == 0;
}

process::Spec InOwnScope(const process::Spec& spec, const ScopeStart& scope) {
  process::Spec wrapped = spec;
  wrapped.path = ::access("/usr/bin/systemd-run", X_OK) == 0 ? "/usr/bin/systemd-run" : "/bin/systemd-run";
  // --collect: the scope is unloaded when the program ends, however it ends.
  wrapped.args = {"--scope", "--quiet", "--collect"};
  if (!scope.description.empty()) wrapped.args.push_back("--description=" + scope.description);
  if (!scope.user.empty()) wrapped.args.push_back("--uid=" + scope.user);
  if (!scope.group.empty()) wrapped.args.push_back("--gid=" + scope.group);
  wrapped.args.push_back("--");
  wrapped.args.push_back(spec.path);
  wrapped.args.insert(wrapped.args.end(), spec.args.begin(), spec.args.end());
  return wrapped;
}

std::unique_ptr<Systemctl> SimulatedSystemctl(std::string dir) { return std::make_unique<SimSystemctl>(std::move(dir)); }

}  // namespace ostrel::platform::svcmgr
