// Renders a fixed set of frames through the module's MainEntry on the host core and writes
// each output buffer's raw bytes to its own file. Built for every platform (Linux x86-64 and
// arm64, Windows): every build must write identical files. Usage: tilvane_frame_dump <module> <output folder>
#include "hostcore/host.h"
#include "testing/test_host.h"
#include "tilvane/controls.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tilvane::hostcore;
using namespace tilvane;

constexpr char DUMP_TRIG_FILE[] = "host-trigonometry.bin";

// One set of host conditions and control values, applied to every shape, direction, depth and path.
// Unset controls (center < 0) keep their declared defaults.
struct Setting {
	const char* name;
	A_long width, height;  // the layer at full resolution
	A_long downsample_x, downsample_y;
	A_long par_num;
	A_u_long par_den;
	A_long completion;  // raw 16.16
	A_long center_x, center_y;  // raw 16.16, buffer coordinates; -1: the declared default
	A_long rotation, border, tiles;  // raw 16.16; 0: the declared default
};

const Setting SETTINGS[] = {
    // Declared defaults, square pixels, full resolution.
    {"defaults", 96, 64, 1, 1, 1, 1, 24248 /* 0.37 */, -1, -1, 0, 0, 0},
    // Odd sizes, an off-centre point, an uneven angle, half horizontal resolution, non-square pixels.
    {"skewed", 101, 67, 2, 1, 9, 10, 39977 /* 0.61 */, 17 * FIXED_ONE + 0x4000,
     41 * FIXED_ONE, 1146880 /* 17.5 deg */, 40 * FIXED_ONE, 294912 /* 4.5 */},
};

const char* const SHAPE_NAMES[] = {"doors", "radial", "rectangular"};  // popup values 1..3

// A layer whose alpha and colour vary everywhere, with fully opaque and fully transparent runs,
// made from integers only so that every build starts from the same bytes.
Image MakeLayer(A_long width, A_long height, PixelDepth depth) {
	Image layer(width, height, depth);
	for (A_long y = 0; y < height; ++y) {
		for (A_long x = 0; x < width; ++x) {
			const unsigned a = unsigned(x * 37 + y * 101) % 1031;
			const unsigned r = unsigned(x * 5 + y * 3) % 256, g = unsigned(x * y) % 256,
			               b = unsigned(x ^ y) % 256;
			// Columns 0-3 opaque, 4-5 transparent, the rest graded.
			const unsigned alpha_step = x < 4 ? 1030 : x < 6 ? 0 : a;
			switch (depth) {
				case PixelDepth::U8:
					layer.At<PF_Pixel>(x, y) = {A_u_char(alpha_step * 255 / 1030), A_u_char(r),
					                            A_u_char(g), A_u_char(b)};
					break;
				case PixelDepth::U16:
					layer.At<PF_Pixel16>(x, y) = {A_u_short(alpha_step * 32768 / 1030),
					                              A_u_short(r * 128), A_u_short(g * 128), A_u_short(b * 128)};
					break;
				case PixelDepth::F32:
					layer.At<PF_PixelFloat>(x, y) = {float(alpha_step) / 1030.0f, float(r) / 255.0f,
					                                 float(g) / 255.0f, float(b) / 255.0f};
					break;
			}
		}
	}
	return layer;
}

bool WriteRaw(const std::string& path, const Image& image) {
	std::ofstream file(path, std::ios::binary | std::ios::trunc);
	const size_t row_bytes = size_t(image.Width()) * PixelBytes(image.Depth());
	for (A_long y = 0; y < image.Height() && file; ++y)
		file.write(reinterpret_cast<const char*>(image.Row(y)), std::streamsize(row_bytes));
	return bool(file.flush());
}

int Run(const std::string& module_path, const std::string& out_dir) {
	const Module module(module_path);
	int frames = 0;
	for (const Setting& s : SETTINGS) {
		for (const PixelDepth depth : {PixelDepth::U8, PixelDepth::U16, PixelDepth::F32}) {
			const char* depth_name = depth == PixelDepth::U8 ? "8" : depth == PixelDepth::U16 ? "16" : "32f";
			const Image layer = MakeLayer(s.width, s.height, depth);
			for (A_long shape = SHAPE_DOORS; shape <= SHAPE_RECTANGULAR; ++shape) {
				for (const bool reverse : {false, true}) {
					for (const bool smart : {false, true}) {
						Host host(module);
						host.SetDownsample(s.downsample_x, s.downsample_y);
						host.SetPixelAspect(s.par_num, s.par_den);
						const Image input = host.LayerBuffer(layer);
						if (host.GlobalSetup() != PF_Err_NONE || host.ParamsSetup() != PF_Err_NONE) {
							std::fprintf(stderr, "tilvane_frame_dump: global or parameter setup failed\n");
							return 1;
						}
						host.SetParam(PARAM_COMPLETION, s.completion);
						if (s.center_x >= 0) host.SetParamPoint(PARAM_CENTER, s.center_x, s.center_y);
						if (s.rotation) host.SetParam(PARAM_ROTATION, s.rotation);
						if (s.border) host.SetParam(PARAM_BORDER, s.border);
						if (s.tiles) host.SetParam(PARAM_TILES, s.tiles);
						host.SetParam(PARAM_SHAPE, shape);
						host.SetParam(PARAM_REVERSE, reverse ? 1 : 0);

						Image output(input.Width(), input.Height(), depth);
						const PF_Err err = smart ? host.SmartFrame(input, output) : host.Render(input, output);
						const std::string name = std::string(s.name) + "-" + SHAPE_NAMES[shape - SHAPE_DOORS] + "-" +
						                         (reverse ? "reverse" : "forward") + "-" + depth_name + "-" +
						                         (smart ? "smart" : "classic");
						if (err != PF_Err_NONE) {
							std::fprintf(stderr, "tilvane_frame_dump: %s: the module returned %d\n", name.c_str(),
							             int(err));
							return 1;
						}
						if (!WriteRaw(out_dir + "/" + name + ".raw", output)) {
							std::fprintf(stderr, "tilvane_frame_dump: cannot write %s/%s.raw\n", out_dir.c_str(),
							             name.c_str());
							return 1;
						}
						++frames;
					}
				}
			}
		}
	}
	// The host's own sine and cosine at the frames' angles: they come from each platform's C library,
	// so a difference in these bytes is the hosts' and not the module's.
	tilvane::host_testing::TestHost host(module);
	std::vector<A_FpLong> trig;
	host.CallAsModule([&](PF_InData* in_data, PF_OutData*) {
		for (const Setting& s : SETTINGS) {
			const double degrees = s.rotation ? s.rotation / 65536.0 : Control(PARAM_ROTATION).dephault / 65536.0;
			const double angle = -degrees * 0.017453292519943295;
			trig.push_back(in_data->utils->ansi.sin(angle));
			trig.push_back(in_data->utils->ansi.cos(angle));
		}
		return PF_Err_NONE;
	});
	std::ofstream trig_file(out_dir + "/" + DUMP_TRIG_FILE, std::ios::binary | std::ios::trunc);
	if (!trig_file.write(reinterpret_cast<const char*>(trig.data()), std::streamsize(trig.size() * sizeof(A_FpLong))) ||
	    !trig_file.flush()) {
		std::fprintf(stderr, "tilvane_frame_dump: cannot write %s/%s\n", out_dir.c_str(), DUMP_TRIG_FILE);
		return 1;
	}
	std::printf("tilvane_frame_dump: %d frames written to %s\n", frames, out_dir.c_str());
	return 0;
}

}  // namespace

int main(int argc, char** argv) {
	if (argc != 3) {
		std::fprintf(stderr, "usage: %s <module> <output folder>\n", argv[0]);
		return 2;
	}
	try {
		return Run(argv[1], argv[2]);
	} catch (const std::exception& e) {
		std::fprintf(stderr, "tilvane_frame_dump: %s\n", e.what());
		return 1;
	}
}
