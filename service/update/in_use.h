// Setup copies that a request is still working on. Windows refuses to delete
// a file that is open, so the service's clean-ups could never remove a copy
// while it was written, checked or started; this system deletes open files
// freely, so the installer marks its copy and CleanDir leaves marked names.
#pragma once

#include <string>

namespace ostrel::update {

// Marks a copy's file name for as long as the object lives.
class InUse {
 public:
  explicit InUse(std::string name);
  ~InUse();
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

 private:
  std::string name_;
};

// Whether a request still works on the copy named `name` (its signature
// beside it counts as the copy).
bool IsInUse(const std::string& name);

}  // namespace ostrel::update
