// The built module, loaded once per test program.
#pragma once

#include "hostcore/module.h"

namespace tilvane::hostcore {

inline const Module& BuiltModule() {
	static const Module module(TILVANE_MODULE_PATH);
	return module;
}

}  // namespace tilvane::hostcore
