// A geometry header that reaches up into the state layer.
#pragma once
#include "core/qov_state.h"
#include "runtime/qov_vm.h"
