// libFuzzer target: drives the loaded module through MainEntry on the host core with commands,
// parameter values, in_data fields, buffers and host faults all taken from the fuzzed bytes.
//
// Besides the sanitizers, every command is checked for: a result that is success, one of the
// module's own codes or exactly a code the host injected; no byte written outside the output's
// pixels (guard bytes and row padding), into the input, or outside the output's extent rectangle
// when the kernels drew; every suite released; pre-render data given back through the module's
// deletion function exactly once (no handle disposed twice), and no handle left behind beyond the
// one pending and those the host made impossible to give back by refusing its handle suite.
#include "hostapi/pf_suites.h"
#include "hostcore/host.h"
#include "hostcore/image.h"
#include "hostcore/module.h"
#include "testing/test_host.h"
#include "tilvane/controls.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tilvane::host_testing::TestHost;
using tilvane::host_testing::HostFaults;
using tilvane::hostcore::Image;
using tilvane::hostcore::Keyframe;
using tilvane::hostcore::Module;
using tilvane::hostcore::PixelDepth;
using tilvane::hostcore::PixelBytes;
using namespace tilvane;

// Largest fuzzed buffer side: big enough for several tiles and every edge case of the clipping,
// small enough for thousands of inputs a second.
constexpr A_long FUZZ_MAX_SIDE = 40;
constexpr int FUZZ_MAX_COMMANDS = 10;

// The codes the host injects: distinct from every code the module makes, so a result can be told
// apart from a made-up one.
constexpr PF_Err FUZZ_INJECTED[] = {0x7A000001, 0x7A000002, 0x7A000003, 0x7A000004,
                                    0x7A000005, 0x7A000006, 0x7A000007, PF_Err_OUT_OF_MEMORY};

// Codes the module itself may answer with.
constexpr PF_Err FUZZ_MODULE_CODES[] = {PF_Err_NONE, PF_Err_OUT_OF_MEMORY,
                                        PF_Err_INTERNAL_STRUCT_DAMAGED, PF_Err_BAD_CALLBACK_PARAM};

const char* const FUZZ_SUITES[] = {kPFHandleSuite, kPFWorldSuite, kPFIterate8Suite, kPFIterate16Suite,
                                   kPFIterateFloatSuite};

// Raw values that sit on the edges of the declared ranges, of 16.16 fixed point and of A_long.
constexpr A_long FUZZ_RAW_EDGES[] = {0,          1,          -1,         0x8000,     0x10000,
                                     0xFFFF,     0x10001,    -0x10000,   30 << 16,   200 << 16,
                                     25 << 16,   360 << 16,  -720 << 16, 1000 << 16, INT32_MAX,
                                     INT32_MIN,  INT32_MAX - 1, INT32_MIN + 1, 0x40000000, -0x40000000};

[[noreturn]] void Fail(const char* what, PF_Cmd cmd) {
	std::fprintf(stderr, "host-interface fuzzer: %s (command %d)\n", what, int(cmd));
	std::abort();
}

A_long RawValue(FuzzedDataProvider& in) {
	switch (in.ConsumeIntegralInRange<int>(0, 3)) {
		case 0: return in.PickValueInArray(FUZZ_RAW_EDGES);
		case 1: return in.ConsumeIntegralInRange<A_long>(-(4 << 16), 4 << 16);
		case 2: return in.ConsumeIntegralInRange<A_long>(-(2000 << 16), 2000 << 16);
		default: return in.ConsumeIntegral<A_long>();
	}
}

// Small, near the buffer, or anywhere in the 32-bit range.
A_long Coordinate(FuzzedDataProvider& in, A_long size) {
	switch (in.ConsumeIntegralInRange<int>(0, 2)) {
		case 0: return A_long(in.ConsumeIntegralInRange<int64_t>(-2, std::max<int64_t>(int64_t(size) + 2, -2)));
		case 1: return in.ConsumeIntegralInRange<A_long>(-100000, 100000);
		default: return in.ConsumeIntegral<A_long>();
	}
}

PF_LRect Rect(FuzzedDataProvider& in, A_long width, A_long height) {
	PF_LRect r;
	r.left = Coordinate(in, width);
	r.top = Coordinate(in, height);
	r.right = Coordinate(in, width);
	r.bottom = Coordinate(in, height);
	return r;
}

void FillPixels(Image& image, uint32_t seed) {
	std::minstd_rand bits(seed);
	const size_t row_bytes = size_t(image.Width()) * PixelBytes(image.Depth());
	for (A_long y = 0; y < image.Height(); ++y) {
		uint8_t* row = image.Row(y);
		for (size_t i = 0; i < row_bytes; ++i) row[i] = uint8_t(bits() >> 8);
	}
}

// Plain pixels keep the float kernels on finite values; raw bits bring NaN, infinities and denormals.
void FillFloatPixels(Image& image, uint32_t seed) {
	std::minstd_rand bits(seed);
	std::uniform_real_distribution<float> value(-0.5f, 1.5f);
	for (A_long y = 0; y < image.Height(); ++y) {
		auto* row = reinterpret_cast<PF_PixelFloat*>(image.Row(y));
		for (A_long x = 0; x < image.Width(); ++x) row[x] = {value(bits), value(bits), value(bits), value(bits)};
	}
}

Image MakeImage(FuzzedDataProvider& in, PixelDepth depth) {
	const A_long width = in.ConsumeIntegralInRange<A_long>(0, FUZZ_MAX_SIDE);
	const A_long height = in.ConsumeIntegralInRange<A_long>(0, FUZZ_MAX_SIDE);
	const A_long channel = A_long(PixelBytes(depth) / 4);
	const A_long padding = in.ConsumeIntegralInRange<A_long>(0, 3) * channel;
	Image image(width, height, depth, padding);
	const uint32_t seed = in.ConsumeIntegral<uint32_t>();
	if (depth == PixelDepth::F32 && in.ConsumeBool()) {
		FillFloatPixels(image, seed);
	} else {
		FillPixels(image, seed);
	}
	if (in.ConsumeBool()) image.SetOrigin(Coordinate(in, width), Coordinate(in, height));
	if (in.ConsumeBool()) image.SetExtentHint(Rect(in, width, height));
	// A host whose flags disagree with the buffer's format.
	if (in.ConsumeIntegralInRange<int>(0, 15) == 0) image.World()->world_flags ^= PF_WorldFlag_DEEP;
	return image;
}

PixelDepth Depth(FuzzedDataProvider& in) {
	constexpr PixelDepth DEPTHS[] = {PixelDepth::U8, PixelDepth::U16, PixelDepth::F32};
	return in.PickValueInArray(DEPTHS);
}

void SetParameters(FuzzedDataProvider& in, TestHost& host) {
	for (PF_ParamIndex index = PARAM_COMPLETION; index < PARAM_COUNT; ++index) {
		switch (in.ConsumeIntegralInRange<int>(0, 3)) {
			case 0: break;  // the declared default
			case 1:
				if (index == PARAM_CENTER) {
					host.SetParamPoint(index, RawValue(in), RawValue(in));
				} else if (index == PARAM_COMPLETION) {
					// The two end points, the values in (0, 1) that reach the kernels, or anything.
					switch (in.ConsumeIntegralInRange<int>(0, 3)) {
						case 0: host.SetParam(index, 0); break;
						case 1: host.SetParam(index, 0x10000); break;
						case 2: host.SetParam(index, in.ConsumeIntegralInRange<A_long>(1, 0xFFFF)); break;
						default: host.SetParam(index, RawValue(in)); break;
					}
				} else if (index == PARAM_SHAPE || index == PARAM_REVERSE) {
					host.SetParam(index, in.ConsumeBool() ? in.ConsumeIntegralInRange<A_long>(-1, 4)
					                                       : in.ConsumeIntegral<A_long>());
				} else {
					host.SetParam(index, RawValue(in));
				}
				break;
			case 2: {
				std::vector<Keyframe> keys(in.ConsumeIntegralInRange<size_t>(1, 3));
				for (Keyframe& key : keys) {
					key.time = in.ConsumeIntegralInRange<A_long>(-100, 100);
					key.value = RawValue(in);
					key.y = RawValue(in);
				}
				std::sort(keys.begin(), keys.end(),
				          [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
				host.SetParamKeyframes(index, std::move(keys));
				break;
			}
			default: host.ClearParam(index); break;
		}
	}
}

// The host's view of the frame: times, layer size, scale factors and the layer's extent.
void SetInData(FuzzedDataProvider& in, TestHost& host) {
	host.SetLayerSize(in.ConsumeIntegralInRange<A_long>(0, 2 * FUZZ_MAX_SIDE),
	                  in.ConsumeIntegralInRange<A_long>(0, 2 * FUZZ_MAX_SIDE));
	host.SetDownsample(in.ConsumeIntegralInRange<A_long>(1, 8), in.ConsumeIntegralInRange<A_long>(1, 8));
	host.SetPixelAspect(in.ConsumeIntegralInRange<A_long>(1, 4), in.ConsumeIntegralInRange<A_u_long>(1, 4));
	PF_InData& data = host.InData();
	data.current_time = in.ConsumeIntegralInRange<A_long>(-120, 120);
	if (in.ConsumeBool()) return;
	// Raw values no host means to send, and a few that one might.
	data.current_time = in.ConsumeIntegral<A_long>();
	data.time_step = in.ConsumeIntegral<A_long>();
	data.time_scale = in.ConsumeIntegral<A_u_long>();
	if (in.ConsumeBool()) data.width = in.ConsumeIntegral<A_long>();
	if (in.ConsumeBool()) data.height = in.ConsumeIntegral<A_long>();
	if (in.ConsumeBool()) data.downsample_x = {in.ConsumeIntegral<A_long>(), in.ConsumeIntegral<A_u_long>()};
	if (in.ConsumeBool()) data.downsample_y = {in.ConsumeIntegral<A_long>(), in.ConsumeIntegral<A_u_long>()};
	if (in.ConsumeBool()) {
		data.pixel_aspect_ratio = {in.ConsumeIntegral<A_long>(), in.ConsumeIntegral<A_u_long>()};
	}
	if (in.ConsumeBool()) data.extent_hint = Rect(in, data.width, data.height);
}

// Faults for the next command; most commands run without any.
void SetFaults(FuzzedDataProvider& in, HostFaults& faults) {
	faults = HostFaults{};
	if (in.ConsumeIntegralInRange<int>(0, 3) != 0) return;
	const uint32_t which = in.ConsumeIntegral<uint32_t>();
	auto on = [&](int bit) { return (which >> bit) & 1u; };
	auto code = [&]() { return in.PickValueInArray(FUZZ_INJECTED); };
	for (int i = 0; i < 5; ++i) {
		if (on(i)) faults.refused_suites.insert(FUZZ_SUITES[i]);
	}
	faults.no_basic_suite = on(5) && on(6);
	if (on(7)) {
		faults.add_param_fail_at = in.ConsumeIntegralInRange<int>(1, 8);
		faults.add_param_error = code();
	}
	if (on(8)) {
		faults.checkout_param_error = code();
		faults.checkout_param_index = in.ConsumeIntegralInRange<PF_ParamIndex>(-1, PARAM_COUNT);
	}
	if (on(9)) faults.checkout_layer_error = code();
	if (on(10)) faults.checkout_layer_pixels_error = code();
	faults.checkout_layer_pixels_null = on(11);
	if (on(12)) faults.checkout_output_error = code();
	faults.checkout_output_null = on(13);
	faults.new_handle_null = on(14);
	faults.lock_handle_null = on(15);
	if (on(16)) faults.iterate_error = code();
	if (on(17)) faults.copy_error = code();
	if (on(18)) faults.fill_error = code();
	if (on(20) && on(21)) {
		// A host callback that throws: the module's one catch must turn it into a code.
		const bool out_of_memory = on(22);
		faults.checkout_param_hook = [out_of_memory] {
			if (out_of_memory) throw std::bad_alloc();
			throw std::runtime_error("host callback failed");
		};
	}
	if (on(19)) {
		// The world suite names a format the buffer does not have, or none the module knows.
		constexpr PF_PixelFormat FORMATS[] = {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128,
		                                      PF_PixelFormat_INVALID, 0};
		faults.pixel_format_answer = in.ConsumeBool() ? in.PickValueInArray(FORMATS) : in.ConsumeIntegral<PF_PixelFormat>();
	}
}

bool Allowed(PF_Err err) {
	return std::find(std::begin(FUZZ_MODULE_CODES), std::end(FUZZ_MODULE_CODES), err) !=
	           std::end(FUZZ_MODULE_CODES) ||
	       std::find(std::begin(FUZZ_INJECTED), std::end(FUZZ_INJECTED), err) != std::end(FUZZ_INJECTED);
}

std::vector<uint8_t> PixelBytesOf(const Image& image) {
	std::vector<uint8_t> bytes;
	const size_t row_bytes = size_t(image.Width()) * PixelBytes(image.Depth());
	for (A_long y = 0; y < image.Height(); ++y) {
		bytes.insert(bytes.end(), image.Row(y), image.Row(y) + row_bytes);
	}
	return bytes;
}

// True when no pixel outside `area` differs from `before`.
bool UnchangedOutside(const Image& image, const std::vector<uint8_t>& before, const PF_LRect& area) {
	const size_t pixel = PixelBytes(image.Depth());
	const size_t row_bytes = size_t(image.Width()) * pixel;
	for (A_long y = 0; y < image.Height(); ++y) {
		const bool row_inside = y >= area.top && y < area.bottom;
		for (A_long x = 0; x < image.Width(); ++x) {
			if (row_inside && x >= area.left && x < area.right) continue;
			if (std::memcmp(image.Row(y) + size_t(x) * pixel, before.data() + size_t(y) * row_bytes + size_t(x) * pixel,
			                pixel) != 0) {
				return false;
			}
		}
	}
	return true;
}

// The part of the output image a smart render may draw, in its pixels: the host's region buffer
// (the request inside the layer's rectangle, which the output covers from its pixel (0, 0)) and in
// it the extent rectangle the caller set, read in the region's own pixels.
PF_LRect SmartDrawable(const Image& input, const Image& output, const std::optional<PF_LRect>& request) {
	const auto clamp = [](int64_t v) { return A_long(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
	const PF_LRect layer = tilvane::hostcore::Host::LayerRect(input);
	const PF_LRect want = request.value_or(layer);
	const int64_t left = std::max<int64_t>(want.left, layer.left), top = std::max<int64_t>(want.top, layer.top);
	const int64_t right = std::min<int64_t>({want.right, int64_t(layer.left) + output.Width(), INT32_MAX});
	const int64_t bottom = std::min<int64_t>({want.bottom, int64_t(layer.top) + output.Height(), INT32_MAX});
	if (left >= right || top >= bottom) return {0, 0, 0, 0};
	PF_LRect r = {clamp(left - layer.left), clamp(top - layer.top), clamp(right - layer.left), clamp(bottom - layer.top)};
	const PF_LRect& hint = output.World()->extent_hint;
	if (hint.left == 0 && hint.top == 0 && hint.right == output.Width() && hint.bottom == output.Height()) return r;
	return {clamp(std::max<int64_t>(r.left, int64_t(r.left) + hint.left)),
	        clamp(std::max<int64_t>(r.top, int64_t(r.top) + hint.top)),
	        clamp(std::min<int64_t>(r.right, int64_t(r.left) + hint.right)),
	        clamp(std::min<int64_t>(r.bottom, int64_t(r.top) + hint.bottom))};
}

// The command's pixels came only from the kernels: copy and fill, which cover the whole world,
// were not called.
bool OnlyKernelsDrew(const TestHost& host) {
	return host.Log().util_calls.empty() && !host.Log().iterate_calls.empty();
}

enum Command { ABOUT, GLOBAL_SETUP, PARAMS_SETUP, RENDER, SMART_PRE_RENDER, SMART_RENDER, SMART_FRAME, OTHER };

// Handles that may stay alive: pending data's, and each released while the host refused its handle
// suite to the deletion function (which then cannot reach the handle suite; it must not crash).
struct HandleLedger {
	A_long stranded = 0;
	A_long Allowed(const TestHost& host) const { return stranded + (host.PreRenderDataPending() ? 1 : 0); }
};

void RunCommand(FuzzedDataProvider& in, TestHost& host, HandleLedger& ledger) {
	const Command command = Command(in.ConsumeIntegralInRange<int>(ABOUT, OTHER));
	SetFaults(in, host.faults);
	const A_long deleted_before = host.PreRenderDataDeleted();
	const bool handle_suite_refused = host.faults.refused_suites.count(kPFHandleSuite) != 0;
	host.ClearLog();
	if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
		// Whatever the host left in the message, terminated or not.
		const std::vector<uint8_t> msg = in.ConsumeBytes<uint8_t>(sizeof host.OutData().return_msg);
		if (!msg.empty()) std::memcpy(host.OutData().return_msg, msg.data(), msg.size());
	}

	PF_Err err = PF_Err_NONE;
	PF_Cmd cmd = 0;
	std::optional<Image> input, output;
	std::vector<uint8_t> input_before, output_before;
	if (command >= RENDER && command <= SMART_FRAME) {
		const PixelDepth depth = Depth(in);
		input.emplace(MakeImage(in, depth));
		output.emplace(MakeImage(in, in.ConsumeIntegralInRange<int>(0, 7) == 0 ? Depth(in) : depth));
		input_before = PixelBytesOf(*input);
		output_before = PixelBytesOf(*output);
	}
	std::optional<PF_LRect> request;
	if (in.ConsumeBool()) request = Rect(in, host.BufferWidth(), host.BufferHeight());

	switch (command) {
		case ABOUT: err = host.About(), cmd = PF_Cmd_ABOUT; break;
		case GLOBAL_SETUP: err = host.GlobalSetup(), cmd = PF_Cmd_GLOBAL_SETUP; break;
		case PARAMS_SETUP: err = host.ParamsSetup(), cmd = PF_Cmd_PARAMS_SETUP; break;
		case RENDER: err = host.Render(*input, *output), cmd = PF_Cmd_RENDER; break;
		case SMART_PRE_RENDER: err = host.SmartPreRender(*input, request), cmd = PF_Cmd_SMART_PRE_RENDER; break;
		case SMART_RENDER: err = host.SmartRender(*input, *output, request), cmd = PF_Cmd_SMART_RENDER; break;
		case SMART_FRAME: {
			const hostcore::FrameResult frame = host.RenderFrame(hostcore::RenderPath::SMART, *input, *output, request);
			err = frame.err, cmd = frame.cmd;
			break;
		}
		case OTHER: {
			// Selectors the module does not handle; the render selectors need their extras.
			cmd = in.ConsumeIntegral<PF_Cmd>();
			if (cmd == PF_Cmd_RENDER || cmd == PF_Cmd_SMART_PRE_RENDER || cmd == PF_Cmd_SMART_RENDER) cmd = 2;
			err = host.Send(cmd);
			break;
		}
	}

	if (!Allowed(err)) Fail("result is neither the module's nor the host's code", cmd);
	if (!host.SuitesBalanced()) Fail("a suite acquired was not released", cmd);
	if (handle_suite_refused) ledger.stranded += host.PreRenderDataDeleted() - deleted_before;
	if (host.LiveHandles() != ledger.Allowed(host)) Fail("pre-render data left behind", cmd);
	if (host.StaleDisposals() != 0) Fail("a handle disposed twice or not the host's", cmd);
	if (input) {
		if (!input->GuardsIntact()) Fail("wrote outside the input buffer", cmd);
		if (PixelBytesOf(*input) != input_before) Fail("wrote into the input", cmd);
	}
	if (output) {
		if (!output->GuardsIntact()) Fail("wrote outside the output buffer", cmd);
		if (OnlyKernelsDrew(host)) {
			// A classic render draws inside the output's extent rectangle; a smart render inside its
			// region buffer's.
			const PF_LRect area =
			    command == RENDER ? output->World()->extent_hint : SmartDrawable(*input, *output, request);
			if (!UnchangedOutside(*output, output_before, area)) {
				Fail("drew outside the output's extent rectangle", cmd);
			}
		}
	}
}

const Module* g_module = nullptr;  // loaded once; read-only afterwards

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
	const char* path = std::getenv("TILVANE_MODULE");
	static const Module module(path && *path ? path : TILVANE_FUZZ_MODULE_PATH);
	g_module = &module;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	FuzzedDataProvider in(data, size);
	if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
		// Registration hands back whatever the host's callback answered, after exactly one call.
		const PF_Err answer = in.ConsumeBool() ? PF_Err_NONE : in.PickValueInArray(FUZZ_INJECTED);
		const auto registration = g_module->Register(answer);
		if (registration.returned != answer || registration.calls.size() != 1) Fail("registration", -1);
	}
	HandleLedger ledger;
	TestHost host(*g_module);
	host.on_destroy = [&ledger](A_long live) {
		if (live != ledger.stranded) Fail("pre-render data left when the host went", -1);
	};
	host.SetThreads(1);
	SetInData(in, host);
	SetParameters(in, host);
	// Most runs declare the parameters first, as a host does; the rest send commands in any order.
	if (in.ConsumeIntegralInRange<int>(0, 3) != 0) host.ParamsSetup();
	const int commands = in.ConsumeIntegralInRange<int>(1, FUZZ_MAX_COMMANDS);
	for (int i = 0; i < commands && in.remaining_bytes() > 0; ++i) RunCommand(in, host, ledger);
	host.faults = {};  // the destructor gives the pending data back with every suite served
	return 0;
}
