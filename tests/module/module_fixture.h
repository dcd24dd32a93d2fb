// The loaded module shared by a test program, and a fresh test host (the host core with the
// testing layer) per test.
#pragma once

#include "hostcore/host.h"
#include "testing/test_host.h"
#include "hostcore/module.h"
#include "support/loaded_module.h"
#include "kernels/kernel_context.h"
#include "tilvane/controls.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tilvane::testing {

using test_support::LoadedModule;

class ModuleTest : public ::testing::Test {
protected:
	ModuleTest() : host(LoadedModule()) { host.SetThreads(2); }
	host_testing::TestHost host;
};

constexpr A_long FIXED(double v) { return A_long(v * 65536.0); }

// Captures the KernelContext the driver hands to the host's iterate call, so tests can check the
// frame's geometry against values worked out by hand.
struct KernelContextProbe {
	explicit KernelContextProbe(host_testing::TestHost& host) : host(host) {
		host.iterate_observer = [this](const void* refcon) {
			std::memcpy(&k, refcon, sizeof k);
			++calls;
		};
	}
	~KernelContextProbe() { host.iterate_observer = nullptr; }
	KernelContextProbe(const KernelContextProbe&) = delete;
	KernelContextProbe& operator=(const KernelContextProbe&) = delete;

	host_testing::TestHost& host;
	KernelContext k{};
	int calls = 0;
};

}  // namespace tilvane::testing
