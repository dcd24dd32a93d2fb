// The basic suite and handle accounting, registration recording, pre-render data ownership over
// many frames, and Hosts running side by side on different threads.
#include "hostcore/host.h"
#include "testing/test_host.h"
#include "support/loaded_module.h"
#include "tilvane/controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace tilvane::hostcore {
namespace {

using host_testing::HostFaults;
using host_testing::TestHost;


// Returns null when the host refuses the suite. A successful call counts as one acquire that the
// caller must release under the same name and version, since nothing here gives it back. It goes
// through pica_basicP, so it cannot be used while the no_basic_suite fault is set.
const PF_HandleSuite1* AcquireHandles(PF_InData* in) {
	const void* suite = nullptr;
	return in->pica_basicP->AcquireSuite(kPFHandleSuite, kPFHandleSuiteVersion1, &suite) == kSPNoError
	           ? static_cast<const PF_HandleSuite1*>(suite)
	           : nullptr;
}

TEST(Suites, ServedRefusedAndUnknownSuitesAreCounted) {
	struct Case {
		const char* name;
		int32_t version;
		bool served;
	};
	const Case cases[] = {
	    {kPFHandleSuite, 2, true},        {kPFWorldSuite, 2, true},
	    {kPFIterate8Suite, 1, true},      {kPFIterate16Suite, 1, true},
	    {kPFIterateFloatSuite, 1, true},  {kPFWorldSuite, 1, false},
	    {"PF Iterate16 Suite", 1, false},  // names are case-sensitive
	    {"PF Nonsense Suite", 1, false},
	};
	TestHost host;
	// This suite is marked as served in the table, yet the fault must make the host refuse it. It
	// then counts as refused in the log, just as an unserved version does.
	host.faults.refused_suites = {kPFIterate16Suite};
	for (const Case& c : cases) {
		host.CallAsModule([&](PF_InData* in, PF_OutData*) -> PF_Err {
			// Starting from a non-null pointer means a refusal that merely leaves the output alone
			// fails the null check below.
			const void* suite = &c;  // must be overwritten
			const SPErr err = in->pica_basicP->AcquireSuite(c.name, c.version, &suite);
			const bool refused = std::strcmp(c.name, kPFIterate16Suite) == 0;
			const bool want = c.served && !refused;
			EXPECT_EQ(err == kSPNoError, want) << c.name << " v" << c.version;
			EXPECT_EQ(suite != nullptr, want) << c.name << " v" << c.version;
			// A refused acquire hands out nothing, so only a successful one is released. A release
			// for every row would upset the balance checked at the end.
			if (want) in->pica_basicP->ReleaseSuite(c.name, c.version);
			return PF_Err_NONE;
		});
	}
	const auto& suites = host.Log().suites;
	EXPECT_EQ(suites.at({kPFHandleSuite, 2}).acquired, 1);
	EXPECT_EQ(suites.at({kPFHandleSuite, 2}).released, 1);
	EXPECT_EQ(suites.at({kPFIterate16Suite, 1}).refused, 1);
	EXPECT_EQ(suites.at({kPFWorldSuite, 1}).refused, 1);
	EXPECT_TRUE(host.SuitesBalanced());

	// An unbalanced acquire shows; so does the null basic suite fault.
	host.CallAsModule([](PF_InData* in, PF_OutData*) -> PF_Err { return PF_Err(AcquireHandles(in) ? 0 : 1); });
	// AcquireHandles took the suite in the call just before and nobody released it, so one acquire
	// is outstanding.
	EXPECT_FALSE(host.SuitesBalanced());
	host.faults.no_basic_suite = true;
	host.CallAsModule([](PF_InData* in, PF_OutData*) -> PF_Err {
		EXPECT_EQ(in->pica_basicP, nullptr);
		return PF_Err_NONE;
	});
}

TEST(Suites, HandlesAreCountedResizedAndDisposedOnce) {
	TestHost host;
	host.CallAsModule([&](PF_InData* in, PF_OutData*) -> PF_Err {
		const PF_HandleSuite1* h = AcquireHandles(in);
		EXPECT_NE(h, nullptr);
		if (!h) return PF_Err_NONE;
		// The first of the two handles this test really creates. It is disposed inside the
		// callback, while the second is left alive on purpose.
		PF_Handle handle = h->host_new_handle(16);
		EXPECT_EQ(host.LiveHandles(), 1);
		auto* bytes = static_cast<uint8_t*>(h->host_lock_handle(handle));
		// Locking yields the same address that the handle points to, so the module may reach the
		// block either way.
		EXPECT_EQ(bytes, *handle);
		EXPECT_EQ(h->host_get_handle_size(handle), 16u);
		std::memset(bytes, 0xAB, 16);
		// The resize takes the handle's address and may move the block, so the data pointer has to
		// be read again from the handle before it is used.
		EXPECT_EQ(h->host_resize_handle(64, &handle), PF_Err_NONE);
		bytes = static_cast<uint8_t*>(*handle);
		EXPECT_EQ(h->host_get_handle_size(handle), 64u);
		EXPECT_EQ(bytes[15], 0xAB);  // kept
		EXPECT_EQ(bytes[16], 0);     // grown bytes are zero
		h->host_unlock_handle(handle);
		h->host_dispose_handle(handle);
		h->host_dispose_handle(handle);  // a second dispose is ignored
		EXPECT_EQ(host.LiveHandles(), 0);
		// The disposed handle is passed in once more. The host has to recognise it as gone and
		// answer zero.
		EXPECT_EQ(h->host_get_handle_size(handle), 0u);

		// Faults are read at the time of each call, so they can be switched on and off in the
		// middle of one callback.
		host.faults.new_handle_null = true;
		EXPECT_EQ(h->host_new_handle(16), nullptr);
		host.faults.new_handle_null = false;
		// This fault affects locking alone: the 8-byte handle is still created and counted as
		// live, though it cannot be locked.
		host.faults.lock_handle_null = true;
		PF_Handle other = h->host_new_handle(8);
		EXPECT_EQ(h->host_lock_handle(other), nullptr);
		in->pica_basicP->ReleaseSuite(kPFHandleSuite, kPFHandleSuiteVersion1);
		return PF_Err_NONE;
	});
	// The 16-byte and 8-byte handles make two. Neither the allocation that returned null nor the
	// resize counts as a creation.
	EXPECT_EQ(host.HandlesCreated(), 2);
	EXPECT_EQ(host.LiveHandles(), 1);  // the last one, freed when the Host goes
	EXPECT_TRUE(host.SuitesBalanced());
}

TEST(Registration, RecordsEveryCallAndPassesTheResultBack) {
	const RegistrationResult ok = test_support::LoadedModule().Register();
	EXPECT_EQ(ok.returned, PF_Err_NONE);
	// This must stop the test on failure, because the lines below index the first call.
	ASSERT_EQ(ok.calls.size(), 1u);
	EXPECT_EQ(ok.calls[0].plugin_data, ok.plugin_data);
	EXPECT_EQ(ok.calls[0].name, "Tilvane");
	EXPECT_EQ(ok.calls[0].entry_point, "MainEntry");
	EXPECT_TRUE(ok.calls[0].support_url.has_value());
	// The argument is the answer the host's registration callback gives the module, and the module
	// has to return it unchanged instead of reporting success.
	EXPECT_EQ(test_support::LoadedModule().Register(PF_Err_INTERNAL_STRUCT_DAMAGED).returned, PF_Err_INTERNAL_STRUCT_DAMAGED);
}

TEST(Module, LoadErrorsNameThePath) {
	try {
		Module missing("/nonexistent/Nothing.so");
		// Reached only if the constructor did not throw, so a silent load fails the test.
		FAIL() << "loaded a missing module";
	} catch (const ModuleError& e) {
		EXPECT_NE(std::string(e.what()).find("/nonexistent/Nothing.so"), std::string::npos);
	}
}

// A host set up for smart frames of a 64 x 48 layer half way through the transition.
struct SmartFixture {
	// The completion is a raw 16.16 fixed-point value: 0x8000 / 0x10000 is 0.5.
	explicit SmartFixture(A_long completion_raw = 0x8000) : host(test_support::LoadedModule()), input(64, 48, PixelDepth::U8),
	                                                         output(64, 48, PixelDepth::U8) {
		host.SetLayerSize(64, 48);
		// These are EXPECT checks because the ASSERT macros return from the function, which a
		// constructor does not allow.
		EXPECT_EQ(host.GlobalSetup(), PF_Err_NONE);
		EXPECT_EQ(host.ParamsSetup(), PF_Err_NONE);
		host.SetParam(PARAM_COMPLETION, completion_raw);
	}
	// Declared first, so it is destroyed last, after both images.
	TestHost host;
	Image input, output;
};

// 10,000 smart frames, every third pre-render replaced by the next one before any render and every
// seventh frame abandoned after its pre-render: each pre-render's data goes back through the
// module's deletion function exactly once, and nothing is left, during the run or after it.
TEST(PreRenderData, EveryPreRenderOutputIsDeletedOnceOverManyFrames) {
	constexpr int FRAMES = 10000;
	// Stays at -1 if the destroy callback never runs, which then fails the final check. It lives
	// outside the block because the callback writes it while the fixture is being destroyed.
	A_long left_at_end = -1;
	A_long pre_renders = 0;
	{
		SmartFixture f;
		f.host.on_destroy = [&](A_long live) { left_at_end = live; };
		for (int frame = 0; frame < FRAMES; ++frame) {
			f.host.SetTime(frame);
			if (frame % 3 == 0) {
				ASSERT_EQ(f.host.SmartPreRender(f.input), PF_Err_NONE);  // replaced unused below
				++pre_renders;
			}
			ASSERT_EQ(f.host.SmartPreRender(f.input), PF_Err_NONE);
			++pre_renders;
			// One handle even on frames with two pre-renders: the second must already have given
			// back the first one's data.
			ASSERT_EQ(f.host.LiveHandles(), 1) << "frame " << frame;
			if (frame % 7 == 0) {
				f.host.AbandonFrame();
			} else {
				ASSERT_EQ(f.host.SmartRender(f.input, f.output), PF_Err_NONE);
			}
			ASSERT_EQ(f.host.LiveHandles(), 0) << "frame " << frame;
			// Keeps the log from growing over the run. The handle and deletion totals checked
			// after the loop are not reset by it.
			f.host.ClearLog();
		}
		// The last one is pending when the Host goes.
		ASSERT_EQ(f.host.SmartPreRender(f.input), PF_Err_NONE);
		++pre_renders;
		// Each pre-render creates one handle and rendering creates none. Frames 0, 3, ... 9999 add
		// 3,334 to the 10,000, and the pending one brings the total to 13,335, of which 13,334 are
		// deleted by now.
		EXPECT_EQ(f.host.HandlesCreated(), pre_renders);
		EXPECT_EQ(f.host.PreRenderDataDeleted(), pre_renders - 1);
		EXPECT_EQ(f.host.StaleDisposals(), 0);
		EXPECT_TRUE(f.host.SuitesBalanced());
	}
	EXPECT_EQ(left_at_end, 0);
}

TEST(PreRender, CheckoutAnswersTheRequestClippedToTheLayerBuffer) {
	SmartFixture f;
	// The 64 x 48 buffer now covers x from -10 to 54 and y from -20 to 28.
	f.input.SetOrigin(-10, -20);
	ASSERT_EQ(f.host.SmartPreRender(f.input, PF_LRect{-100, -100, 30, 100}), PF_Err_NONE);
	ASSERT_EQ(f.host.Log().layer_checkouts.size(), 1u);
	const LayerCheckout& c = f.host.Log().layer_checkouts[0];
	EXPECT_EQ(c.index, 0);
	EXPECT_EQ(c.what_time, f.host.InData().current_time);
	const PF_LRect& result = c.result.result_rect;
	const PF_LRect& max = c.result.max_result_rect;
	// The request reaches past the buffer on three sides, so left, top and bottom come from the
	// buffer, while right stays at the requested 30. The maximum below ignores the request and is
	// the whole buffer.
	EXPECT_EQ((std::array{result.left, result.top, result.right, result.bottom}), (std::array{-10, -20, 30, 28}));
	EXPECT_EQ((std::array{max.left, max.top, max.right, max.bottom}), (std::array{-10, -20, 54, 28}));
}

TEST(SmartRender, CheckoutFaultsReachTheModule) {
	constexpr PF_Err NOT_CHECKED = -1;  // what the module makes of it is its own affair
	struct Case {
		const char* what;
		void (*inject)(HostFaults&);
		PF_Err pre, render;
	};
	// A checkout that returns an error must have that same code come back from the module. A
	// checkout that succeeds but hands over a null world must end without an error.
	const Case cases[] = {
	    {"checkout_layer error", [](HostFaults& f) { f.checkout_layer_error = 7; }, 7, NOT_CHECKED},
	    {"pixels error", [](HostFaults& f) { f.checkout_layer_pixels_error = 8; }, PF_Err_NONE, 8},
	    {"output error", [](HostFaults& f) { f.checkout_output_error = 9; }, PF_Err_NONE, 9},
	    {"pixels null", [](HostFaults& f) { f.checkout_layer_pixels_null = true; }, PF_Err_NONE, PF_Err_NONE},
	    {"output null", [](HostFaults& f) { f.checkout_output_null = true; }, PF_Err_NONE, PF_Err_NONE},
	};
	for (const Case& c : cases) {
		// A new host for each row, so no fault or pending data carries over to the next.
		SmartFixture f;
		c.inject(f.host.faults);
		EXPECT_EQ(f.host.SmartPreRender(f.input), c.pre) << c.what;
		// Called even when the pre-render failed, so the handle and suite checks below cover that
		// path as well.
		const PF_Err render = f.host.SmartRender(f.input, f.output);
		if (c.render != NOT_CHECKED) {
			EXPECT_EQ(render, c.render) << c.what;
		}
		EXPECT_EQ(f.host.LiveHandles(), 0) << c.what;
		EXPECT_TRUE(f.host.SuitesBalanced()) << c.what;
	}
}

// No state is shared between Hosts: each on its own thread sees exactly its own frames.
TEST(TestHost, HostsOnDifferentThreadsStayApart) {
	constexpr int FRAMES = 200;
	struct Outcome {
		// The starting values of all three fields fail the checks below, so a thread that never
		// stores its result is noticed.
		int param_checkouts = -1;
		A_long live_handles = -1;
		bool balanced = false;
	};
	// Each thread writes only its own element and the main thread reads them after the joins, so
	// no lock is needed.
	Outcome outcomes[4];
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t) {
		// The index is captured by value because the loop goes on changing it while the threads
		// run.
		threads.emplace_back([&outcomes, t] {
			// Gives the four threads completions of 0, 0.25, 0.5 and 0.75.
			SmartFixture f(0x4000 * t);
			f.host.SetThreads(2);
			// Drops whatever the setup commands logged, so the count below covers the frames
			// alone.
			f.host.ClearLog();
			for (int frame = 0; frame < FRAMES; ++frame) f.host.SmartFrame(f.input, f.output);
			outcomes[t] = {int(f.host.Log().param_checkouts.size()), f.host.LiveHandles(), f.host.SuitesBalanced()};
		});
	}
	for (std::thread& t : threads) t.join();
	for (const Outcome& o : outcomes) {
		EXPECT_EQ(o.live_handles, 0);
		EXPECT_TRUE(o.balanced);
		// At 3 checkouts a frame, for example, the total would be 600. A single stray one makes it
		// 601 and leaves a remainder of 1.
		EXPECT_EQ(o.param_checkouts % FRAMES, 0) << o.param_checkouts;  // the same count every frame
	}
}

}  // namespace
}  // namespace tilvane::hostcore
