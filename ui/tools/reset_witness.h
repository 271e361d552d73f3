// Tells a TCP reset from an orderly end after Qt has closed its socket: Qt
// reads a reset as the peer closing the connection and closes its own
// descriptor, but a second descriptor of the socket stays readable. An orderly
// end leaves the socket waiting for our side to close, a reset leaves it
// closed. Where the system tells no TCP state, nothing counts as a reset.
#pragma once

#include <QtGlobal>

namespace ostrel::ui::tools {

class ResetWitness {
 public:
  ResetWitness() = default;
  // Watches the socket of `descriptor` (nothing for a negative one).
  explicit ResetWitness(qintptr descriptor);
  ~ResetWitness();
  ResetWitness(ResetWitness&& other) noexcept;
  ResetWitness& operator=(ResetWitness&& other) noexcept;
  ResetWitness(const ResetWitness&) = delete;
  ResetWitness& operator=(const ResetWitness&) = delete;

  // True once the watched connection ended with a reset.
  bool closedByReset() const;
  // Lets the socket go.
  void drop();

 private:
  int _fd = -1;
};

}  // namespace ostrel::ui::tools
