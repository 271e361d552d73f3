// One connection of the pipe server, between the connection loop and the
// workers. The loop owns it; while a worker has it (Working) the loop leaves
// it alone, and the worker hands it back through PipeServer::returned_.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>

#include "common/clock.h"
#include "common/context.h"
#include "platform/pipe/pipe.h"
#include "service/host/pipe_server.h"

namespace ostrel::host {

struct PipeServer::Session {
  // Queued: over its user's bound, accepted but unread until a place of
  // that user frees.
  enum class Phase { Queued, Reading, Working, Writing, Flushing, Done };

  explicit Session(Context run) : run(std::move(run)) {}

  std::unique_ptr<platform::pipe::Conn> conn;
  Context run;  // the serve() context it was accepted under
  Result<platform::pipe::PeerCredentials> peer;  // as taken at accept
  // The client check (allowed, the reason of a refusal), taken at accept.
  std::pair<bool, std::string> verdict;
  uid_t uid = 0;
  Phase phase = Phase::Reading;
  SteadyTime deadline;  // of the present phase (none while Working)
  std::string in;       // the request as read so far; the line once complete
  // The last read found no more bytes waiting: the client sent nothing
  // after its line.
  bool readAll = false;
  bool reserved = false;  // holds room for a request of the largest size
  // Holds one of the places (PipeServer::active_ and perUser_), from the
  // start of reading until its answer is written or it ends.
  bool placed = false;
  bool queued = false;  // counted among the connections waiting for a place
  std::string out;      // the response line
  size_t written = 0;
  // With a worker: the loop alone reads and writes this, and looks at
  // nothing else of the session until the worker has handed it back.
  bool away = false;
};

// A log line when there is a log.
void Logf(logging::Logger* log, std::string_view message);

// Grows this process's descriptor table at once to hold every socket the
// server may keep open (within the open-file limit), through a copy of
// `anyFd`. The kernel otherwise grows it inside accept during the first
// burst, and each growth in a process of several threads waits out an RCU
// grace period: milliseconds on the clients' path.
void SizeDescriptorTable(const PipeServerOptions& opt, int anyFd);

}  // namespace ostrel::host
