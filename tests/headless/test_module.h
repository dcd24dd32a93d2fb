// The built module, loaded once per test program.
#pragma once

#include "headless/module.h"

namespace tilvane::headless {

inline const Module& BuiltModule() {
	static const Module module(TILVANE_MODULE_PATH);
	return module;
}

}  // namespace tilvane::headless
