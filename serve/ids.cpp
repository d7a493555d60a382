#include "serve/ids.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace serve {

std::string NewId(std::string_view instance) {
  std::array<unsigned char, 18> bytes{};  // 16 random, 2 zero to make whole groups of three
  std::size_t have = 0;
  while (have < 16) {
    const ssize_t got = getrandom(bytes.data() + have, 16 - have, 0);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
    } else if (errno != EINTR) {
      std::abort();  // the kernel's random source cannot fail on a running system; an ID must not be guessable
    }
  }
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string id;
  if (!instance.empty()) id.append(instance).append(".");
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned group = (unsigned{bytes[i]} << 16) | (unsigned{bytes[i + 1]} << 8) | unsigned{bytes[i + 2]};
    for (int shift = 18; shift >= 0; shift -= 6) text += kDigits[(group >> shift) & 63];
  }
  text.resize(22);  // 128 bits in 22 digits; the rest stood for the zero bytes
  return id + text;
}

bool InstanceNameAllowed(std::string_view name) {
  return !name.empty() && name.size() <= 32 &&
         name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string_view::npos;
}

std::string_view IdInstance(std::string_view id) {
  const std::size_t dot = id.find('.');
  return dot == std::string_view::npos ? std::string_view() : id.substr(0, dot);
}

}  // namespace serve
