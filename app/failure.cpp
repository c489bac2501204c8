/*
 * Turns a message into a thrown Failure, and an errno value into text.
 */
#include "app/failure.h"

#include <cstring>

namespace app {

void fail(const std::string &message) { throw Failure(message); }

std::string file_reason(const char *file, int err) {
  return std::string(file) + ": " + std::strerror(err);
}

}  // namespace app
