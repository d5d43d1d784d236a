#include "app/patch_completion.h"

namespace morvane {

int PatchCompletion() { return 0; }

}  // namespace morvane
