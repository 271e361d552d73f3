#pragma once

// Hand-over of a second launch to the instance that already runs in this
// log-on session: a local socket in the session's private runtime folder
// carries the launch arguments, and the running instance acknowledges them.

#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace ostrel::platform::plugins {

// The running instance's socket: "Ostrel.App.HandOver.5d0c8a8e" in SessionRuntimeDir().
std::filesystem::path HandOverSocketPath();

// The wire form of one launch: "OSTL", the argument count and each argument
// with its length (32-bit big-endian numbers), then the bytes.
std::string EncodeLaunch(const std::vector<std::string>& arguments);

// Reads a launch from the start of `buffer`. Incomplete input gives
// NeedMore; malformed or oversized input gives Bad.
struct DecodedLaunch {
  enum class Status { Done, NeedMore, Bad } status = Status::NeedMore;
  std::vector<std::string> arguments;
};
DecodedLaunch DecodeLaunch(const std::string& buffer);

inline constexpr std::size_t kMaxLaunchBytes = 1 << 20;
inline constexpr std::uint32_t kMaxLaunchArguments = 4096;

// Sends a launch to the socket and waits for the acknowledgement; true only
// when it came within `timeout`.
bool SendLaunch(const std::filesystem::path& socket, const std::vector<std::string>& arguments,
                std::chrono::milliseconds timeout);

// The running instance's side: accepts launches and passes each one on, in
// the order the arguments were given, once its acknowledgement has reached
// the sender's socket.
class LaunchReceiver : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void(const std::vector<std::string>& arguments)>;

  LaunchReceiver(std::filesystem::path socket, Handler handler, QObject* parent = nullptr);
  ~LaunchReceiver() override;

  // Starts listening, replacing a socket file left by an instance that is gone.
  bool Listen();
  // A connection that sends no complete launch within this time is dropped.
  void SetIdleLimit(std::chrono::milliseconds limit) { idleLimit_ = limit; }

 private:
  void Accept();
  void Read(QLocalSocket* connection);

  std::filesystem::path socket_;
  Handler handler_;
  QLocalServer* server_;
  std::chrono::milliseconds idleLimit_{5000};
};

}  // namespace ostrel::platform::plugins
