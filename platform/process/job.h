// The kill-on-close job: process groups assigned to it are killed when the
// job closes, and it closes when the service process ends, however it ends.
//
// A small keeper process holds the job's member list. It is forked once and
// reads from a socket whose other end only the service holds; when the
// service dies the socket reaches its end and the keeper kills every member
// group. Spawning threads come and go, so the children's lives cannot follow
// the thread that started them (as a parent-death signal would).
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "common/err.h"

namespace ostrel::platform::process {

class Job {
 public:
  // The process's one job, created on the first call. When creating it fails
  // that error is kept and returned to every later call.
  static Result<Job*> KillOnClose();

  // The process group of `pid` joins the job. Refused for our own group.
  Status Assign(pid_t pid);

  // Leaves a group out of the job (when the job exists) once its leader has
  // been reaped, so the keeper never kills a group number given out anew.
  static void Forget(pid_t pgid);

 private:
  explicit Job(int ctl) : ctl_(ctl) {}
  Status Send(int32_t value);

  int ctl_;
};

}  // namespace ostrel::platform::process
