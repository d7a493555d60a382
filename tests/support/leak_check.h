// The leak checker of the sanitizer build, asked from inside a test: the blocks that nothing
// reaches any more. Without the sanitizer there is no checker and nothing is found.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LANTERN_HAS_LEAK_CHECKER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LANTERN_HAS_LEAK_CHECKER 1
#endif

#if defined(LANTERN_HAS_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

namespace testing_support {

// 1 when the checker found blocks that were lost (it reports them on the error output).
inline int LeaksFound() {
#if defined(LANTERN_HAS_LEAK_CHECKER)
  return __lsan_do_recoverable_leak_check();
#else
  return 0;
#endif
}

}  // namespace testing_support
