// The built module (TILVANE_MODULE_PATH, given by the build), loaded once per program and shared by
// its tests and benchmarks.
#pragma once

#include "hostcore/module.h"

namespace tilvane::test_support {

inline const hostcore::Module& LoadedModule() {
	static const hostcore::Module module(TILVANE_MODULE_PATH);
	return module;
}

}  // namespace tilvane::test_support
