// Failures of the API client that a screen tells apart from the others.
#pragma once

#include <stdexcept>

namespace ostrel::ui {

// No API base answered at all (as opposed to an answer that was wrong).
class ApiUnreachableError : public std::runtime_error {
 public:
  ApiUnreachableError() : std::runtime_error("all api bases unreachable") {}
};

}  // namespace ostrel::ui
