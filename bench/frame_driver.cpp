// The stand-in host of frame_driver.h: just enough of the host's side for one render command through
// MainEntry (parameters, the ANSI table, copy and fill, the world and iterate suites).
#include "bench/frame_driver.h"

#include "render/render_context.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

extern "C" PF_Err MainEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                            PF_ParamDef* params[], PF_LayerDef* output, void* extra);

namespace tilvane::bench {
namespace {

constexpr size_t ROW_ALIGN = 64;

// The host's record of the command in progress; in_data->effect_ref points to it.
struct CallState {
	const WipeSettings* settings;
	PF_Fixed center_x, center_y;
	PF_PixelFormat output_format;
	PF_EffectWorld* input;
	PF_EffectWorld* output;
	bool run_kernels;
	Capture* capture;
};

thread_local CallState* g_current_call = nullptr;  // for the suites, which get no effect_ref

CallState& StateOf(PF_ProgPtr effect_ref) { return *reinterpret_cast<CallState*>(effect_ref); }

PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long, A_long, A_u_long,
                     PF_ParamDef* def) {
	const CallState& call = StateOf(effect_ref);
	const WipeSettings& s = *call.settings;
	std::memset(def, 0, sizeof *def);
	switch (index) {
		case PARAM_INPUT: def->param_type = PF_Param_LAYER; def->u.ld = *call.input; break;
		case PARAM_COMPLETION: def->param_type = PF_Param_FIX_SLIDER; def->u.fd.value = s.completion; break;
		case PARAM_CENTER:
			def->param_type = PF_Param_POINT;
			def->u.td.x_value = call.center_x;
			def->u.td.y_value = call.center_y;
			break;
		case PARAM_ROTATION: def->param_type = PF_Param_ANGLE; def->u.ad.value = s.rotation; break;
		case PARAM_BORDER: def->param_type = PF_Param_FIX_SLIDER; def->u.fd.value = s.border; break;
		case PARAM_TILES: def->param_type = PF_Param_FIX_SLIDER; def->u.fd.value = s.tiles; break;
		case PARAM_SHAPE: def->param_type = PF_Param_POPUP; def->u.pd.value = s.shape; break;
		case PARAM_REVERSE: def->param_type = PF_Param_CHECKBOX; def->u.bd.value = s.reverse; break;
		default: return PF_Err_INVALID_INDEX;
	}
	return PF_Err_NONE;
}

PF_Err CheckinParam(PF_ProgPtr, PF_ParamDef*) { return PF_Err_NONE; }

size_t BytesPerPixel(PF_PixelFormat format) {
	switch (format) {
		case PF_PixelFormat_ARGB32: return sizeof(PF_Pixel);
		case PF_PixelFormat_ARGB64: return sizeof(PF_Pixel16);
		case PF_PixelFormat_ARGB128: return sizeof(PF_PixelFloat);
		default: throw std::invalid_argument("unknown pixel format");
	}
}

// Copy and fill act on whole worlds of the same size and depth, the only use the driver makes.
PF_Err Copy(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect*, PF_Rect*) {
	const size_t bytes = size_t(dst->width) * BytesPerPixel(StateOf(effect_ref).output_format);
	for (A_long y = 0; y < dst->height && y < src->height; ++y) {
		std::memcpy(reinterpret_cast<char*>(dst->data) + size_t(y) * dst->rowbytes,
		            reinterpret_cast<const char*>(src->data) + size_t(y) * src->rowbytes, bytes);
	}
	return PF_Err_NONE;
}

PF_Err Fill(PF_ProgPtr effect_ref, const PF_Pixel*, const PF_Rect*, PF_EffectWorld* world) {
	const size_t bytes = size_t(world->width) * BytesPerPixel(StateOf(effect_ref).output_format);
	for (A_long y = 0; y < world->height; ++y) {
		std::memset(reinterpret_cast<char*>(world->data) + size_t(y) * world->rowbytes, 0, bytes);
	}
	return PF_Err_NONE;
}

double Sin(double v) { return std::sin(v); }
double Cos(double v) { return std::cos(v); }
double Sqrt(double v) { return std::sqrt(v); }

int Sprintf(A_char* buffer, const A_char* format, ...) {
	va_list args;
	va_start(args, format);
	const int n = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
	va_end(args);
	return n;
}

PF_Err GetPixelFormat(const PF_EffectWorld*, PF_PixelFormat* format) {
	*format = g_current_call->output_format;
	return PF_Err_NONE;
}

template <class Pixel, class Func>
PF_Err Iterate(PF_InData* in_data, A_long, A_long, PF_EffectWorld* src, const PF_Rect* area,
               void* refcon, Func kernel, PF_EffectWorld* dst) {
	CallState& call = StateOf(in_data->effect_ref);
	const PF_LRect whole = {0, 0, dst->width, dst->height};
	const PF_LRect r = area ? *area : whole;
	if (call.capture) {
		Capture& c = *call.capture;
		c.iterated = true;
		c.format = call.output_format;
		c.kernel = reinterpret_cast<void*>(kernel);
		c.context = *static_cast<const KernelContext*>(refcon);
		c.area = r;
	}
	if (!call.run_kernels) return PF_Err_NONE;
	for (A_long y = r.top; y < r.bottom; ++y) {
		Pixel* in = reinterpret_cast<Pixel*>(reinterpret_cast<char*>(src->data) + size_t(y) * src->rowbytes);
		Pixel* out = reinterpret_cast<Pixel*>(reinterpret_cast<char*>(dst->data) + size_t(y) * dst->rowbytes);
		for (A_long x = r.left; x < r.right; ++x) {
			if (const PF_Err err = kernel(refcon, x, y, in + x, out + x)) return err;
		}
	}
	return PF_Err_NONE;
}

const PF_WorldSuite2 WORLD_SUITE = {nullptr, nullptr, GetPixelFormat};
// Only the first operation of each iterate table is served; the other slots stay null.
template <class Suite, class Func>
constexpr Suite IterateSuite(Func iterate) {
	Suite suite{};
	suite.iterate = iterate;
	return suite;
}
const PF_Iterate8Suite1 ITERATE8 = IterateSuite<PF_Iterate8Suite1>(Iterate<PF_Pixel, PF_IteratePixel8Func>);
const PF_iterate16Suite1 ITERATE16 = IterateSuite<PF_iterate16Suite1>(Iterate<PF_Pixel16, PF_IteratePixel16Func>);
const PF_iterateFloatSuite1 ITERATE_FLOAT =
    IterateSuite<PF_iterateFloatSuite1>(Iterate<PF_PixelFloat, PF_IteratePixelFloatFunc>);

SPErr AcquireSuite(const char* name, int32_t version, const void** suite) {
	*suite = nullptr;
	const struct {
		const char* name;
		int32_t version;
		const void* table;
	} served[] = {
	    {kPFWorldSuite, kPFWorldSuiteVersion2, &WORLD_SUITE},
	    {kPFIterate8Suite, kPFIterate8SuiteVersion1, &ITERATE8},
	    {kPFIterate16Suite, kPFIterate16SuiteVersion1, &ITERATE16},
	    {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1, &ITERATE_FLOAT},
	};
	for (const auto& s : served) {
		if (std::strcmp(name, s.name) == 0 && version == s.version) {
			*suite = s.table;
			return kSPNoError;
		}
	}
	return 0x53214664;  // 'S!Fd': not served
}

SPErr ReleaseSuite(const char*, int32_t) { return kSPNoError; }

PF_Err CheckoutLayerPixels(PF_ProgPtr effect_ref, A_long, PF_EffectWorld** pixels) {
	*pixels = StateOf(effect_ref).input;
	return PF_Err_NONE;
}

PF_Err CheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
	*output = StateOf(effect_ref).output;
	return PF_Err_NONE;
}

// The layer's default centre (50%, 50%) in raw buffer coordinates.
PF_Fixed HalfOf(A_long size, A_long factor) {
	return PF_Fixed(std::llround(size * 0.5 / factor * 65536.0));
}

}  // namespace

// ---- Frame -----------------------------------------------------------------------------------------

void Frame::Free::operator()(std::byte* p) const { std::free(p); }

Frame::Frame(PF_PixelFormat format, A_long width, A_long height) : format_(format) {
	const size_t row = (size_t(width) * BytesPerPixel(format) + ROW_ALIGN - 1) / ROW_ALIGN * ROW_ALIGN;
	const size_t bytes = row * size_t(height > 0 ? height : 1);
	data_.reset(static_cast<std::byte*>(std::aligned_alloc(ROW_ALIGN, bytes)));
	if (!data_) throw std::bad_alloc();
	world_.world_flags = PF_WorldFlag_WRITEABLE | (format == PF_PixelFormat_ARGB32 ? 0 : PF_WorldFlag_DEEP);
	world_.data = reinterpret_cast<PF_PixelPtr>(data_.get());
	world_.rowbytes = A_long(row);
	world_.width = width;
	world_.height = height;
	world_.extent_hint = {0, 0, width, height};
	world_.pix_aspect_ratio = {1, 1};
	Clear();
}

size_t Frame::PixelBytes() const { return BytesPerPixel(format_); }

void Frame::Clear() { std::memset(data_.get(), 0, size_t(world_.rowbytes) * size_t(world_.height)); }

void Frame::FillPattern(uint32_t seed) {
	uint32_t state = seed * 2654435761u + 0x9E3779B9u;
	auto next = [&state] {  // xorshift32
		state ^= state << 13;
		state ^= state >> 17;
		state ^= state << 5;
		return state;
	};
	for (A_long y = 0; y < Height(); ++y) {
		std::byte* row = Row(y);
		for (A_long x = 0; x < Width(); ++x) {
			const uint32_t r = next();
			// A quarter of the alphas are full, an eighth zero, the rest spread over the range.
			const uint32_t pick = r & 7;
			if (format_ == PF_PixelFormat_ARGB32) {
				PF_Pixel& p = reinterpret_cast<PF_Pixel*>(row)[x];
				p.alpha = A_u_char(pick < 2 ? 255 : pick == 2 ? 0 : (r >> 8) & 0xFF);
				p.red = A_u_char(r >> 16);
				p.green = A_u_char(r >> 24);
				p.blue = A_u_char(r >> 4);
			} else if (format_ == PF_PixelFormat_ARGB64) {
				PF_Pixel16& p = reinterpret_cast<PF_Pixel16*>(row)[x];
				p.alpha = A_u_short(pick < 2 ? 32768 : pick == 2 ? 0 : ((r >> 8) & 0xFFFF) % 32769);
				p.red = A_u_short((r >> 16) % 32769);
				p.green = A_u_short(next() % 32769);
				p.blue = A_u_short((r >> 3) % 32769);
			} else {
				PF_PixelFloat& p = reinterpret_cast<PF_PixelFloat*>(row)[x];
				const float spread = float((r >> 8) & 0xFFFFF) / float(0xFFFFF);  // 0..1
				p.alpha = pick < 2 ? 1.0f : pick == 2 ? 0.0f : pick == 3 ? spread * 1.5f - 0.25f : spread;
				p.red = float(next() & 0xFFFF) / 65535.0f;
				p.green = float(r & 0xFFF) / 1024.0f - 1.0f;
				p.blue = 0.5f;
			}
		}
	}
}

uint64_t Frame::Digest() const {
	uint64_t h = 0xcbf29ce484222325ull;
	const size_t bytes = size_t(Width()) * PixelBytes();
	for (A_long y = 0; y < Height(); ++y) {
		const unsigned char* p = reinterpret_cast<const unsigned char*>(Row(y));
		for (size_t i = 0; i < bytes; ++i) {
			h ^= p[i];
			h *= 0x100000001b3ull;
		}
	}
	return h;
}

// ---- RunDriver -------------------------------------------------------------------------------------

PF_Err RunDriver(const WipeSettings& s, A_long layer_width, A_long layer_height, Frame& input,
                 Frame& output, bool run_kernels, Capture* capture) {
	if (input.Format() != output.Format()) throw std::invalid_argument("input and output depths differ");
	CallState call{};
	call.settings = &s;
	call.center_x = s.center_given ? s.center_x : HalfOf(layer_width, s.downsample_x);
	call.center_y = s.center_given ? s.center_y : HalfOf(layer_height, s.downsample_y);
	call.output_format = output.Format();
	call.input = &input.World();
	call.output = &output.World();
	call.run_kernels = run_kernels;
	call.capture = capture;
	if (capture) *capture = Capture{};
	input.World().origin_x = s.smart ? s.origin_x : 0;
	input.World().origin_y = s.smart ? s.origin_y : 0;

	PF_UtilCallbacks utils{};
	utils.copy = Copy;
	utils.fill = Fill;
	utils.ansi.sin = Sin;
	utils.ansi.cos = Cos;
	utils.ansi.sqrt = Sqrt;
	utils.ansi.sprintf = Sprintf;
	SPBasicSuite basic{};
	basic.AcquireSuite = AcquireSuite;
	basic.ReleaseSuite = ReleaseSuite;

	PF_InData in_data{};
	in_data.inter.checkout_param = CheckoutParam;
	in_data.inter.checkin_param = CheckinParam;
	in_data.utils = &utils;
	in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(&call);
	in_data.time_step = 1;
	in_data.time_scale = 30;
	in_data.num_params = PARAM_COUNT;
	in_data.width = layer_width;
	in_data.height = layer_height;
	in_data.extent_hint = {0, 0, layer_width, layer_height};
	in_data.downsample_x = {1, A_u_long(s.downsample_x)};
	in_data.downsample_y = {1, A_u_long(s.downsample_y)};
	in_data.pixel_aspect_ratio = {s.par_num, s.par_den};
	in_data.pica_basicP = &basic;
	PF_OutData out_data{};

	PF_ParamDef defs[PARAM_COUNT];
	PF_ParamDef* params[PARAM_COUNT];
	for (A_long i = 0; i < PARAM_COUNT; ++i) {
		CheckoutParam(in_data.effect_ref, i, 0, 1, 30, &defs[i]);
		params[i] = &defs[i];
	}

	g_current_call = &call;
	PF_Err err;
	if (!s.smart) {
		err = MainEntry(PF_Cmd_RENDER, &in_data, &out_data, params, &output.World(), nullptr);
	} else {
		PreRenderRect extent;
		if (s.extent_given) {
			extent = {s.extent.left, s.extent.top, s.extent.right, s.extent.bottom};
		} else {
			extent = {s.origin_x, s.origin_y, s.origin_x + input.Width(), s.origin_y + input.Height()};
		}
		void* master = &extent;
		PF_SmartRenderInput smart_input{};
		smart_input.output_request.rect = {0, 0, output.Width(), output.Height()};
		smart_input.output_request.channel_mask = 0xF;
		smart_input.pre_render_data = &master;
		PF_SmartRenderCallbacks callbacks{};
		callbacks.checkout_layer_pixels = CheckoutLayerPixels;
		callbacks.checkout_output = CheckoutOutput;
		PF_SmartRenderExtra extra{&smart_input, &callbacks};
		err = MainEntry(PF_Cmd_SMART_RENDER, &in_data, &out_data, params, nullptr, &extra);
	}
	g_current_call = nullptr;
	return err;
}

}  // namespace tilvane::bench
