// Raw frames for the melt cases, worked out independently of the transition's code:
//   frame_tool double IN OUT WIDTH HEIGHT
//       RGBA frames of WIDTH x HEIGHT to twice the size, every pixel repeated 2 x 2 (a layer whose
//       point samples at a downsampling of 2 are the frames themselves).
//   frame_tool yuv-composite A B COVERAGE GOT WIDTH HEIGHT
//       A, B and GOT yuv422p frames, COVERAGE RGBA frames whose alpha is the effect's coverage.
//       GOT must be A over B by the coverage in Y'CbCr: each luma sample the nearest of
//       A a + B (1 - a) for its pixel's a = alpha / 255, each chroma sample the same for the mean
//       of its two pixels' a. Prints how far GOT, shown as RGB (BT.709, limited range), is from
//       A and B shown as RGB and composited there, pixel by pixel, as an RGBA composite is.
// Exits 1 when the frames do not match or a file has the wrong length, 2 on a usage error.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Read(const char* path) {
	std::ifstream in(path, std::ios::binary);
	if (!in) {
		std::fprintf(stderr, "frame_tool: cannot read %s\n", path);
		std::exit(2);
	}
	return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const char* path, const Bytes& bytes) {
	std::ofstream out(path, std::ios::binary);
	out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
	if (!out.flush()) {
		std::fprintf(stderr, "frame_tool: cannot write %s\n", path);
		std::exit(1);
	}
}

size_t Frames(const Bytes& b, size_t frame, const char* what) {
	if (frame == 0 || b.empty() || b.size() % frame != 0) {
		std::fprintf(stderr, "frame_tool: %s holds %zu bytes, not whole frames of %zu\n", what, b.size(), frame);
		std::exit(1);
	}
	return b.size() / frame;
}

int Double(char** argv) {
	const Bytes in = Read(argv[2]);
	const size_t w = std::strtoul(argv[4], nullptr, 10), h = std::strtoul(argv[5], nullptr, 10);
	const size_t frames = Frames(in, w * h * 4, argv[2]);
	Bytes out(in.size() * 4);
	for (size_t f = 0; f < frames; ++f) {
		for (size_t y = 0; y < 2 * h; ++y) {
			for (size_t x = 0; x < 2 * w; ++x) {
				std::memcpy(&out[((f * 2 * h + y) * 2 * w + x) * 4], &in[((f * h + y / 2) * w + x / 2) * 4], 4);
			}
		}
	}
	Write(argv[3], out);
	return 0;
}

double Nearest(double v) { return std::floor(v + 0.5); }

// BT.709 limited-range Y'CbCr to 8-bit R'G'B', each channel rounded and held to 0..255.
void ToRgb(double y, double cb, double cr, double rgb[3]) {
	const double l = (y - 16.0) * 255.0 / 219.0, u = (cb - 128.0) * 255.0 / 224.0, v = (cr - 128.0) * 255.0 / 224.0;
	const double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
	const double r = l + 2.0 * (1.0 - kr) * v;
	const double b = l + 2.0 * (1.0 - kb) * u;
	const double g = (l - kr * r - kb * b) / kg;
	const double c[3] = {r, g, b};
	for (int i = 0; i < 3; ++i) rgb[i] = std::clamp(Nearest(c[i]), 0.0, 255.0);
}

int YuvComposite(char** argv) {
	const Bytes a = Read(argv[2]), b = Read(argv[3]), cov = Read(argv[4]), got = Read(argv[5]);
	const size_t w = std::strtoul(argv[6], nullptr, 10), h = std::strtoul(argv[7], nullptr, 10);
	const size_t cw = (w + 1) / 2, luma = w * h, frame = luma + 2 * cw * h;
	const size_t frames = Frames(got, frame, argv[5]);
	if (Frames(a, frame, argv[2]) != frames || Frames(b, frame, argv[3]) != frames ||
	    Frames(cov, w * h * 4, argv[4]) != frames) {
		std::fprintf(stderr, "frame_tool: the files hold different numbers of frames\n");
		return 1;
	}
	size_t wrong = 0, partial = 0;
	double max_rgb = 0, sum_rgb = 0, sum_partial = 0;
	for (size_t f = 0; f < frames; ++f) {
		const size_t o = f * frame;
		auto alpha = [&](size_t x, size_t y) { return cov[((f * h + y) * w + x) * 4 + 3] / 255.0; };
		auto check = [&](size_t i, double k) {
			const double want = Nearest(a[o + i] * k + b[o + i] * (1.0 - k));
			if (got[o + i] != want && wrong++ < 5) {
				std::fprintf(stderr, "frame %zu, sample %zu: %d, not %g\n", f, i, got[o + i], want);
			}
		};
		for (size_t y = 0; y < h; ++y) {
			for (size_t x = 0; x < w; ++x) check(y * w + x, alpha(x, y));
			for (size_t x = 0; x < cw; ++x) {
				const double k = 2 * x + 1 < w ? (alpha(2 * x, y) + alpha(2 * x + 1, y)) / 2.0 : alpha(2 * x, y);
				check(luma + y * cw + x, k);
				check(luma + cw * h + y * cw + x, k);
			}
		}
		for (size_t y = 0; y < h; ++y) {
			for (size_t x = 0; x < w; ++x) {
				auto rgb = [&](const Bytes& p, double out[3]) {
					ToRgb(p[o + y * w + x], p[o + luma + y * cw + x / 2], p[o + luma + cw * h + y * cw + x / 2], out);
				};
				double ra[3], rb[3], rg[3];
				rgb(a, ra), rgb(b, rb), rgb(got, rg);
				const double k = alpha(x, y);
				for (int c = 0; c < 3; ++c) {
					const double d = std::fabs(rg[c] - Nearest(ra[c] * k + rb[c] * (1.0 - k)));
					max_rgb = std::max(max_rgb, d);
					sum_rgb += d;
					if (k > 0 && k < 1) sum_partial += d;
				}
				if (k > 0 && k < 1) ++partial;
			}
		}
	}
	std::printf("%zu frames: against an RGB composite, max %g, mean %.4f a channel; %.4f in the %zu partly covered pixels\n",
	            frames, max_rgb, sum_rgb / double(frames * luma * 3), partial ? sum_partial / double(partial * 3) : 0.0,
	            partial);
	if (wrong) {
		std::fprintf(stderr, "frame_tool: %zu samples are not A over B by the coverage\n", wrong);
		return 1;
	}
	return 0;
}

}  // namespace

int main(int argc, char** argv) {
	if (argc == 6 && std::strcmp(argv[1], "double") == 0) return Double(argv);
	if (argc == 8 && std::strcmp(argv[1], "yuv-composite") == 0) return YuvComposite(argv);
	std::fprintf(stderr, "usage: frame_tool double IN OUT WIDTH HEIGHT\n"
	                     "       frame_tool yuv-composite A B COVERAGE GOT WIDTH HEIGHT\n");
	return 2;
}
