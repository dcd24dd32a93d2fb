// The plug-in files as a frei0r host loads them (dlopen, the f0r_* symbols): what they describe,
// sizes they refuse, hostile values a host may send, frames at the extremes of the wipe, and one
// instance per thread on many threads at once.
#include "frei0r/api/frei0r_api.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace f0r = tilvane::frei0r;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One plug-in file, opened as the hosts open it.
class Plugin {
public:
	// RTLD_NOW resolves every symbol at once, so an unresolved dependency fails here and not in
	// the middle of a test. RTLD_LOCAL keeps the files' symbols apart, which matters because both
	// export the same f0r_ names.
	explicit Plugin(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
		if (!handle_) throw std::runtime_error(dlerror());
		Bind(init, "f0r_init");
		Bind(deinit, "f0r_deinit");
		Bind(plugin_info, "f0r_get_plugin_info");
		Bind(param_info, "f0r_get_param_info");
		Bind(construct, "f0r_construct");
		Bind(destruct, "f0r_destruct");
		Bind(set, "f0r_set_param_value");
		Bind(get, "f0r_get_param_value");
		// Looked up without Bind because a plug-in need not export both. A null pointer is a valid
		// result here, and Frame uses it to choose the call.
		update = reinterpret_cast<f0r::f0r_update_f*>(dlsym(handle_, "f0r_update"));
		update2 = reinterpret_cast<f0r::f0r_update2_f*>(dlsym(handle_, "f0r_update2"));
		// Runs last, when every required symbol has been found, and before any other plug-in
		// function is called.
		init();
	}
	~Plugin() {
		// The plug-in's code is unmapped by dlclose, so deinit has to come first. Every instance
		// must have been destroyed by then.
		deinit();
		dlclose(handle_);
	}
	// A copy would call deinit and close the handle a second time.
	Plugin(const Plugin&) = delete;
	Plugin& operator=(const Plugin&) = delete;

	f0r::f0r_plugin_info_t Info() const {
		f0r::f0r_plugin_info_t info{};
		plugin_info(&info);
		return info;
	}
	// Runs one frame; in2 only for the mixer.
	std::vector<uint32_t> Frame(f0r::f0r_instance_t i, const std::vector<uint32_t>& in1,
	                            const std::vector<uint32_t>& in2) const {
		// Prefilled so that a pixel the plug-in fails to write shows up in the comparison. No size
		// is passed to the update call: in1, and in2 for the mixer, must hold exactly the width
		// times height the instance was constructed with.
		std::vector<uint32_t> out(in1.size(), 0xDEADBEEF);
		if (update2) {
			update2(i, 0.0, in1.data(), in2.data(), nullptr, out.data());
		} else {
			update(i, 0.0, in1.data(), out.data());
		}
		return out;
	}
	// The address is that of a local, so it is good only until the call returns.
	void SetDouble(f0r::f0r_instance_t i, int index, double v) const { set(i, &v, index); }
	void SetString(f0r::f0r_instance_t i, int index, const char* s) const {
		// The interface takes the address of a char pointer, hence the extra variable. A null s
		// sends a null string, not a null parameter address.
		f0r::f0r_param_string p = const_cast<char*>(s);
		set(i, &p, index);
	}

	// These point into the loaded file and are valid only while handle_ is open. All but update
	// and update2 are non-null once the constructor has finished.
	f0r::f0r_init_f* init;
	f0r::f0r_deinit_f* deinit;
	f0r::f0r_get_plugin_info_f* plugin_info;
	f0r::f0r_get_param_info_f* param_info;
	f0r::f0r_construct_f* construct;
	f0r::f0r_destruct_f* destruct;
	f0r::f0r_set_param_value_f* set;
	f0r::f0r_get_param_value_f* get;
	f0r::f0r_update_f* update;
	f0r::f0r_update2_f* update2;

private:
	// F is deduced from the member passed in, so the cast always matches that member's declared
	// signature. A missing symbol throws with its name.
	template <class F>
	void Bind(F*& f, const char* name) {
		f = reinterpret_cast<F*>(dlsym(handle_, name));
		if (!f) throw std::runtime_error(std::string("no ") + name);
	}
	void* handle_;
};

// RGBA8888 pixels as the hosts pass them: bytes r, g, b, a in memory.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
	// Copying the bytes fixes their order in memory whatever the machine's byte order. On a
	// little-endian machine alpha ends up in the top byte: Rgba(1, 2, 3, 4) is 0x04030201, which
	// is what the tests' p >> 24 relies on.
	const uint8_t bytes[4] = {r, g, b, a};
	uint32_t v;
	std::memcpy(&v, bytes, 4);
	return v;
}

// Every fifth pixel has alpha 0 but usually keeps a colour, so passing it through and clearing it
// give different results. The others run from 60 to 255; pixel 391 is the first fully opaque one.
// The seed changes red and blue only, so two patterns of one size have the same alpha at every
// pixel.
std::vector<uint32_t> Pattern(unsigned w, unsigned h, int seed) {
	std::vector<uint32_t> px(size_t(w) * h);
	for (size_t i = 0; i < px.size(); ++i) {
		px[i] = Rgba(uint8_t(i * 7 + seed), uint8_t(i * 13), uint8_t(seed * 31 + i / 3), uint8_t(i % 5 == 0 ? 0 : 60 + i % 196));
	}
	return px;
}

// Ties an instance to a scope so that it is destroyed even when an ASSERT leaves the test early.
// The handle is null when the plug-in refuses the size, and the Plugin has to outlive it.
struct Instance {
	const Plugin& plugin;
	f0r::f0r_instance_t handle;
	Instance(const Plugin& p, unsigned w, unsigned h) : plugin(p), handle(p.construct(w, h)) {}
	~Instance() {
		if (handle) plugin.destruct(handle);
	}
};

Plugin& Mixer() {
	// Opened on first use and shared by all tests, then closed at program exit. Initialisation of
	// a local static is thread-safe.
	static Plugin plugin(TILVANE_FREI0R_MIXER_PATH);
	return plugin;
}
Plugin& Filter() {
	static Plugin plugin(TILVANE_FREI0R_FILTER_PATH);
	return plugin;
}

TEST(Frei0rPlugin, DescribesAnRgbaMixerAndFilterWithTheParameterTable) {
	const char* names[] = {"completion", "center_x", "center_y", "rotation", "border", "tiles", "shape", "reverse", "swap"};
	// In frei0r's numbering 1 is a double, 4 a string and 0 a bool. Swap comes last, so the
	// filter's eight parameters are the first eight of the same table.
	const int types[] = {1, 1, 1, 1, 1, 1, 4, 0, 0};
	struct Case {
		Plugin& plugin;
		const char* name;
		int type;
		int params;
	};
	const Case cases[] = {{Mixer(), "Tilvane", f0r::F0R_PLUGIN_TYPE_MIXER2, 9},
	                      {Filter(), "Tilvane alpha", f0r::F0R_PLUGIN_TYPE_FILTER, 8}};
	for (const Case& c : cases) {
		const f0r::f0r_plugin_info_t info = c.plugin.Info();
		EXPECT_STREQ(info.name, c.name);
		EXPECT_EQ(info.plugin_type, c.type);
		EXPECT_EQ(info.color_model, f0r::F0R_COLOR_MODEL_RGBA8888);
		EXPECT_EQ(info.frei0r_version, 1);
		ASSERT_EQ(info.num_params, c.params);
		// Holds in both directions: the mixer must export f0r_update2 and the filter must not.
		EXPECT_EQ(c.type == f0r::F0R_PLUGIN_TYPE_MIXER2, c.plugin.update2 != nullptr);
		for (int i = 0; i < info.num_params; ++i) {
			f0r::f0r_param_info_t p{};
			c.plugin.param_info(&p, i);
			EXPECT_STREQ(p.name, names[i]);
			EXPECT_EQ(p.type, types[i]) << names[i];
			EXPECT_NE(p.explanation, nullptr);
		}
	}
}

TEST(Frei0rPlugin, SizesOfZeroOrBeyondTheEffectsCoordinatesMakeNoInstance) {
	// One side at a time goes past the limit, to show that each is checked by itself. In the last
	// pair the product wraps to 1 in 32-bit arithmetic, so a check on the pixel count alone could
	// accept it.
	const std::pair<unsigned, unsigned> sizes[] = {{0, 10}, {10, 0}, {0, 0}, {30001, 1}, {1, 30001}, {~0u, ~0u}};
	for (const auto& [w, h] : sizes) {
		EXPECT_EQ(Mixer().construct(w, h), nullptr) << w << "x" << h;
		EXPECT_EQ(Filter().construct(w, h), nullptr) << w << "x" << h;
	}
}

// Completion 0 leaves clip A as it is, 1 removes it entirely: the filter passes the input or
// writes transparent black, the mixer shows B alone where A is gone.
TEST(Frei0rPlugin, TheWipesEndsShowClipAOrClipB) {
	const unsigned w = 37, h = 11;
	const std::vector<uint32_t> a = Pattern(w, h, 1), b = Pattern(w, h, 2);
	Instance filter(Filter(), w, h);
	ASSERT_NE(filter.handle, nullptr);
	// No parameter has been set, so this also shows that completion starts at 0. The match is
	// exact, including the colour of clear pixels.
	EXPECT_EQ(Filter().Frame(filter.handle, a, {}), a);
	Filter().SetDouble(filter.handle, 0, 1.0);
	EXPECT_EQ(Filter().Frame(filter.handle, a, {}), std::vector<uint32_t>(a.size(), 0));

	Instance mixer(Mixer(), w, h);
	ASSERT_NE(mixer.handle, nullptr);
	Mixer().SetDouble(mixer.handle, 0, 1.0);
	std::vector<uint32_t> b_shown = b;
	for (uint32_t& p : b_shown) {
		// Unlike the filter at completion 0, the mixer does not keep the colour hidden under zero
		// alpha, so the expected frame drops it.
		if ((p >> 24) == 0) p = 0;  // a clear B pixel is transparent black
	}
	EXPECT_EQ(Mixer().Frame(mixer.handle, a, b), b_shown);
	Mixer().SetDouble(mixer.handle, 8, 1.0);  // swap: input 1 is now B, so input 2 shows
	std::vector<uint32_t> a_shown = a;
	for (uint32_t& p : a_shown) {
		if ((p >> 24) == 0) p = 0;
	}
	EXPECT_EQ(Mixer().Frame(mixer.handle, a, b), a_shown);
}

// Values no host should send render as their clamped settings, at sizes from 1x1 up.
TEST(Frei0rPlugin, HostileValuesRenderAsTheClampedSettings) {
	struct Hostile {
		int index;
		double sent;
		double clamped;
	};
	// Indices follow the parameter table: 0 is completion and 5 is tiles. NaN maps to the default,
	// everything else to the nearer end of 0 to 1.
	const Hostile values[] = {{0, 1e300, 1.0}, {1, -INF, 0.0}, {2, NaN, 0.5}, {3, INF, 1.0}, {4, NaN, 45.0 / 170}, {5, -1e300, 0.0}};
	const std::pair<unsigned, unsigned> sizes[] = {{1, 1}, {1, 4096}, {4096, 1}, {33, 17}};
	for (const auto& [w, h] : sizes) {
		for (Plugin* plugin : {&Mixer(), &Filter()}) {
			// Both instances get the same settings by different routes, one through hostile values
			// and one through their clamped equivalents, so the frames must be equal.
			Instance hostile(*plugin, w, h), clamped(*plugin, w, h);
			ASSERT_NE(hostile.handle, nullptr);
			for (const Hostile& v : values) {
				plugin->SetDouble(hostile.handle, v.index, v.sent);
				plugin->SetDouble(clamped.handle, v.index, v.clamped);
				double read = -1;
				plugin->get(hostile.handle, &read, v.index);
				EXPECT_EQ(read, v.clamped) << "parameter " << v.index;
			}
			// The loop left completion at 1, where clip A is gone and the other settings would not
			// show. 0.6 puts the wipe part of the way, so they affect the frame.
			plugin->SetDouble(hostile.handle, 0, 0.6);
			plugin->SetDouble(clamped.handle, 0, 0.6);
			plugin->SetString(hostile.handle, 6, "doors");
			plugin->SetString(hostile.handle, 6, "TILES");  // unknown: stays doors
			plugin->SetString(hostile.handle, 6, nullptr);
			plugin->set(hostile.handle, nullptr, 6);
			plugin->SetString(clamped.handle, 6, "doors");
			plugin->SetDouble(hostile.handle, 7, NaN);  // reverse: the default, off
			// Indices outside the table must be ignored, so the other instance has no matching
			// call.
			plugin->SetDouble(hostile.handle, 99, 1.0);
			plugin->SetDouble(hostile.handle, -1, 1.0);
			const std::vector<uint32_t> a = Pattern(w, h, 3), b = Pattern(w, h, 4);
			EXPECT_EQ(plugin->Frame(hostile.handle, a, b), plugin->Frame(clamped.handle, a, b)) << w << "x" << h;
		}
	}
}

TEST(Frei0rPlugin, NullInstancesAndFramesAreIgnored) {
	const std::vector<uint32_t> a = Pattern(4, 4, 5);
	std::vector<uint32_t> out(a.size(), 7);
	Mixer().update2(nullptr, 0.0, a.data(), a.data(), nullptr, out.data());
	Filter().update(nullptr, 0.0, a.data(), out.data());
	Instance mixer(Mixer(), 4, 4);
	// A valid instance with its second input missing must also leave the output alone.
	Mixer().update2(mixer.handle, 0.0, a.data(), nullptr, nullptr, out.data());
	EXPECT_EQ(out, std::vector<uint32_t>(a.size(), 7));
	// These calls pass by returning without a crash.
	Mixer().SetDouble(nullptr, 0, 1.0);
	double v = 0;
	Mixer().get(nullptr, &v, 0);
	Mixer().destruct(nullptr);
}

// One instance per thread, as melt's real_time=-N runs them: every thread's frames equal one
// thread's.
TEST(Frei0rPlugin, OneInstancePerThreadOnManyThreadsGivesTheSameFrames) {
	const unsigned w = 96, h = 54;
	const std::vector<uint32_t> a = Pattern(w, h, 6), b = Pattern(w, h, 7);
	// The instance is created, set, rendered and destroyed inside the call, so no thread touches
	// another's. The inputs are shared but only read.
	auto render = [&](double completion) {
		Instance i(Mixer(), w, h);
		Mixer().SetDouble(i.handle, 0, completion);
		return Mixer().Frame(i.handle, a, b);
	};
	std::vector<std::vector<uint32_t>> alone;
	// Dividing by 7 makes the eight frames span the whole wipe, from 0 to exactly 1.
	for (int k = 0; k < 8; ++k) alone.push_back(render(k / 7.0));
	// Sized beforehand so that each thread writes its own element and the outer vector never
	// reallocates while they run.
	std::vector<std::vector<uint32_t>> together(8);
	std::vector<std::thread> threads;
	// k is captured by value because the loop variable changes while the threads run; the rest is
	// by reference and outlives them through the joins below.
	for (int k = 0; k < 8; ++k) threads.emplace_back([&, k] { together[size_t(k)] = render(k / 7.0); });
	for (std::thread& t : threads) t.join();
	for (int k = 0; k < 8; ++k) EXPECT_EQ(together[size_t(k)], alone[size_t(k)]) << "frame " << k;
}

// MLT's threads property: one instance of a band's height, its update called for every band of a
// frame at once from threads of their own, the values set between frames. No call may race another
// (ThreadSanitizer shows one) and every band is what the instance renders for it alone.
TEST(Frei0rPlugin, OneInstanceCalledFromManyThreadsAtOnceRendersEachBand) {
	const unsigned w = 64, band = 9, bands = 6;
	for (Plugin* plugin : {&Mixer(), &Filter()}) {
		SCOPED_TRACE(plugin->Info().name);
		const std::vector<uint32_t> a = Pattern(w, band * bands, 3), b = Pattern(w, band * bands, 4);
		auto band_of = [&](const std::vector<uint32_t>& frame, unsigned k) {
			return std::vector<uint32_t>(frame.begin() + long(k) * w * band, frame.begin() + long(k + 1) * w * band);
		};
		const double completions[] = {0.2, 0.45, 0.7};
		std::vector<std::vector<uint32_t>> alone;
		{
			Instance one(*plugin, w, band);
			for (const double c : completions) {
				plugin->SetDouble(one.handle, 0, c);
				for (unsigned k = 0; k < bands; ++k) alone.push_back(plugin->Frame(one.handle, band_of(a, k), band_of(b, k)));
			}
		}
		Instance shared(*plugin, w, band);
		std::vector<uint32_t> out(a.size());
		size_t n = 0;
		for (const double c : completions) {
			plugin->SetDouble(shared.handle, 0, c);
			std::vector<std::thread> threads;
			for (unsigned k = 0; k < bands; ++k) {
				threads.emplace_back([&, k] {
					const size_t at = size_t(k) * w * band;
					if (plugin->update2) {
						plugin->update2(shared.handle, 0.5, a.data() + at, b.data() + at, nullptr, out.data() + at);
					} else {
						plugin->update(shared.handle, 0.5, a.data() + at, out.data() + at);
					}
				});
			}
			for (std::thread& t : threads) t.join();
			for (unsigned k = 0; k < bands; ++k, ++n) EXPECT_EQ(band_of(out, k), alone[n]) << "completion " << c << ", band " << k;
		}
	}
}

// Bands that come one after the other through one instance are told from frames by their time,
// by no value being set between them and by lying whole bands apart in one buffer; only then does
// stderr say that the frame is rendered in bands, once.
TEST(Frei0rPlugin, BandsOneAfterTheOtherAreToldOnceAndFramesAreNot) {
	const unsigned w = 16, band = 5;
	const std::vector<uint32_t> a = Pattern(w, band * 3, 1), b = Pattern(w, band * 3, 2);
	std::vector<uint32_t> out(a.size());
	struct Case {
		const char* what;
		double second_time;
		bool set_between;
		size_t second_offset;  // pixels from the first call's frame
		bool told;
	};
	const Case cases[] = {
	    {"the next band of the frame", 0.5, false, w * band, true},
	    {"a band two further on", 0.5, false, 2 * w * band, true},
	    {"the same frame again", 0.5, false, 0, false},
	    {"the next frame", 0.54, false, w * band, false},
	    {"the same time, a value set before each update", 0.5, true, w * band, false},
	    {"a buffer not whole bands apart", 0.5, false, w * band - 1, false},
	};
	for (const Case& c : cases) {
		Instance i(Mixer(), w, band);
		::testing::internal::CaptureStderr();
		for (int frame = 0; frame < 2; ++frame) {  // the line comes once however often it is seen
			if (c.set_between) Mixer().SetDouble(i.handle, 0, 0.3);
			Mixer().update2(i.handle, 0.5, a.data(), b.data(), nullptr, out.data());
			if (c.set_between) Mixer().SetDouble(i.handle, 0, 0.3);
			const size_t at = c.second_offset;
			Mixer().update2(i.handle, c.second_time, a.data() + at, b.data() + at, nullptr, out.data() + at);
		}
		const std::string said = ::testing::internal::GetCapturedStderr();
		size_t lines = 0;
		for (size_t p = said.find("in bands"); p != std::string::npos; p = said.find("in bands", p + 1)) ++lines;
		EXPECT_EQ(lines, c.told ? 1u : 0u) << c.what << ": " << said;
	}
}

}  // namespace
