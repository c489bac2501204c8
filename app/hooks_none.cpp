// app/hooks_none.cpp: the hooks of the programs, which change nothing (app/hooks.h).
#include "app/hooks.h"

namespace app {

const RunHooks &run_hooks() {
  static const RunHooks hooks;
  return hooks;
}

}  // namespace app
