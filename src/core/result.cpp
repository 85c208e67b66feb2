#include "core/result.hpp"

#include <cstring>

namespace vornix {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns a pointer that may or may not be the buffer.
  const char* description = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(description) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(std::string_view sentence, int error_number) {
  std::string text(sentence);
  text += ": ";
  text += os_error_text(error_number);
  return text;
}

}  // namespace vornix
