// A runtime source that includes its own folder only.
#include "runtime/qov_vm.h"
