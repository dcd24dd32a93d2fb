// The host's side of the interface: parameter and utility callbacks, the basic suite and the
// suites it serves (handles, worlds, iterate), and the smart render callbacks.
#include "hostcore/host_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace tilvane::hostcore {
namespace {

// Set by ScopedCurrentCall and read by callbacks that receive no effect_ref. Being per thread, it
// starts null on a pool thread, so a chunk has to install its own record before a kernel can use
// handles there.
thread_local CallRecord* t_current_call = nullptr;

// The record behind an effect_ref, or null when it is not one of the host's.
CallRecord* FromRef(PF_ProgPtr effect_ref) {
	CallRecord* call = reinterpret_cast<CallRecord*>(effect_ref);
	// The null test has to come first because the magic is read through the pointer. Callbacks
	// that take an effect_ref pass it through here before they touch the record.
	return call && call->magic == CALL_RECORD_MAGIC ? call : nullptr;
}

// The host of the calling thread's command: the basic suite and the handle suite take no context.
Host* CurrentHost() { return t_current_call ? t_current_call->host : nullptr; }

// An inverted rectangle counts as empty too, so callers can subtract edges afterwards and get
// positive sizes.
bool IsEmpty(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }
A_long Clamp(A_long v, A_long lo, A_long hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A world the host can read or write pixels of: sane size, rows at least as long as the pixels, and
// data present when there are pixels.
bool Usable(const PF_EffectWorld* w) {
	// The sign tests must precede the casts below: a negative rowbytes turned into size_t would
	// become huge and pass the row length test.
	if (!w || w->width < 0 || w->height < 0 || w->rowbytes < 0) return false;
	// A row may be longer than its pixels but not shorter: 100 pixels of 4 bytes need a rowbytes
	// of at least 400.
	if (size_t(w->rowbytes) < size_t(w->width) * WorldPixelBytes(*w)) return false;
	return w->data || w->width == 0 || w->height == 0;
}

// Here x and y count from the first pixel of the buffer, not in layer coordinates, and must not be
// negative. Rows step by rowbytes, which may include padding.
uint8_t* PixelAddress(const PF_EffectWorld& w, int64_t x, int64_t y) {
	return reinterpret_cast<uint8_t*>(w.data) + size_t(y) * size_t(w.rowbytes) + size_t(x) * WorldPixelBytes(w);
}

}  // namespace

// Returns a view, not a copy: it shares the pixels and rowbytes of whole, which must outlive it. A
// region that is not empty has to lie inside whole, since no clipping happens here.
PF_EffectWorld RegionOf(const PF_EffectWorld& whole, const PF_LRect& region) {
	PF_EffectWorld w = whole;
	w.origin_x = region.left;
	w.origin_y = region.top;
	// For an empty region the data pointer stays that of whole. No address is computed, so the
	// region's corner may then lie anywhere.
	if (IsEmptyRect(region)) {
		w.width = w.height = 0;
	} else {
		// The region is in the same coordinates as the origin, so the origin is subtracted to get
		// a buffer position. With an origin of (-10, 5) and a region starting at (0, 5), the view
		// starts at column 10, row 0.
		w.data = reinterpret_cast<PF_PixelPtr>(
		    PixelAddress(whole, int64_t(region.left) - whole.origin_x, int64_t(region.top) - whole.origin_y));
		w.width = region.right - region.left;
		w.height = region.bottom - region.top;
	}
	// The hint is relative to the view itself, so it starts at 0 whatever the origin is.
	w.extent_hint = {0, 0, w.width, w.height};
	return w;
}

namespace {

template <class Pixel>
void FillRect(PF_EffectWorld& world, const PF_LRect& r, const Pixel& value) {
	// The rectangle must already be clipped to the world. Each row is addressed afresh, so padding
	// and pixels outside the rectangle keep their bytes.
	for (A_long y = r.top; y < r.bottom; ++y) {
		Pixel* row = reinterpret_cast<Pixel*>(PixelAddress(world, r.left, y));
		std::fill(row, row + (r.right - r.left), value);
	}
}

// The host's sprintf and strcpy have no size argument. Into the host's own return_msg they are
// bounded to its 256 bytes (truncated, always terminated); elsewhere they are the C functions.
char* ReturnMessageEnd(const char* buffer) {
	// The end is returned rather than a size because the buffer may point into the middle of
	// return_msg. A pointer 200 bytes in leaves 56 of the 256.
	Host* host = CurrentHost();
	if (!host) return nullptr;
	char* msg = host->OutData().return_msg;
	char* end = msg + sizeof host->OutData().return_msg;
	// The addresses are compared as integers because ordering pointers into unrelated arrays has
	// no specified result in C++.
	const auto at = reinterpret_cast<uintptr_t>(buffer);
	return (at >= reinterpret_cast<uintptr_t>(msg) && at < reinterpret_cast<uintptr_t>(end)) ? end : nullptr;
}

int AnsiSprintf(A_char* buffer, const A_char* format, ...) {
	va_list args;
	va_start(args, format);
	int n;
	if (char* end = ReturnMessageEnd(buffer)) {
		const size_t room = size_t(end - buffer);
		n = std::vsnprintf(buffer, room, format, args);
		// vsnprintf returns the length the full text would have had. It is cut back to what was
		// stored: 300 characters into 256 bytes give 255. A negative error result passes through
		// unchanged.
		if (n >= int(room)) n = int(room) - 1;
	} else {
		n = std::vsprintf(buffer, format, args);
	}
	va_end(args);
	return n;
}

A_char* AnsiStrcpy(A_char* dst, const A_char* src) {
	if (char* end = ReturnMessageEnd(dst)) {
		// One byte is held back for the terminator. With dst on the last byte of the message, n is
		// 0 and just the terminator is written.
		const size_t n = strnlen(src, size_t(end - dst) - 1);
		// memmove, because src may itself lie inside return_msg and overlap dst.
		std::memmove(dst, src, n);
		dst[n] = 0;
		return dst;
	}
	return std::strcpy(dst, src);
}

template <class Pixel>
using PixelFunc = PF_Err (*)(void* refcon, A_long x, A_long y, Pixel* in, Pixel* out);

template <class Pixel>
constexpr PF_PixelFormat FormatOf() {
	// The format is told from the pixel's size alone, so this depends on the three pixel types
	// having different sizes. A type matching neither of the first two is taken as float.
	if constexpr (sizeof(Pixel) == sizeof(PF_Pixel)) return PF_PixelFormat_ARGB32;
	else if constexpr (sizeof(Pixel) == sizeof(PF_Pixel16)) return PF_PixelFormat_ARGB64;
	else return PF_PixelFormat_ARGB128;
}

// One iterate call, split into chunks of whole rows. The inner loop is a pointer step and the
// kernel call: the host's cost per pixel.
template <class Pixel>
struct IterateJob {
	// The job is shared by the threads that run its chunks. Apart from error, its fields are set
	// before the first chunk starts and only read afterwards, so they need no lock.
	PixelFunc<Pixel> func;
	void* refcon;
	uint8_t* src;  // pixel (0, 0)
	uint8_t* dst;
	size_t src_rowbytes;
	size_t dst_rowbytes;
	// Half-open bounds: right and bottom are one past the last pixel. They index both buffers from
	// pixel (0, 0), without regard to the worlds' origins.
	A_long left, right, top, bottom;  // clipped to both worlds, not empty
	A_long rows_per_chunk;
	CallRecord* call;
	// Holds the first error that wins the exchange in RunChunk. Later ones are dropped.
	std::atomic<PF_Err> error{PF_Err_NONE};

	// Static with a void context so that it can be passed to the pool as a plain function pointer.
	// Chunks cover separate rows, but kernels on different threads share one refcon, so what they
	// write through it needs its own protection.
	static void RunChunk(void* context, int chunk) {
		IterateJob& job = *static_cast<IterateJob*>(context);
		// The error is tested once per chunk, not per pixel. A chunk already running when another
		// fails goes on to its own end. Relaxed order is enough, as a late view of the error costs
		// no more than some extra work.
		if (job.error.load(std::memory_order_relaxed) != PF_Err_NONE) return;
		// Lets a kernel on a pool thread reach the handle suite and the basic suite, which find
		// the host through the current call. The previous record comes back on leaving, also on
		// the early return.
		ScopedCurrentCall current(job.call);
		const A_long y0 = job.top + A_long(chunk) * job.rows_per_chunk;
		// The last chunk may be short: 10 rows in chunks of 4 give rows 0-3, 4-7 and 8-9.
		const A_long y1 = std::min(job.bottom, y0 + job.rows_per_chunk);
		// Held in locals: the kernel is opaque, so fields read through `job` would be reloaded after
		// every call.
		const PixelFunc<Pixel> func = job.func;
		void* const refcon = job.refcon;
		const A_long left = job.left, right = job.right;
		for (A_long y = y0; y < y1; ++y) {
			// The row offset is in bytes and is added before the cast. The left offset is in
			// pixels and is added after it.
			Pixel* in = reinterpret_cast<Pixel*>(job.src + size_t(y) * job.src_rowbytes) + left;
			Pixel* out = reinterpret_cast<Pixel*>(job.dst + size_t(y) * job.dst_rowbytes) + left;
			for (A_long x = left; x < right; ++x, ++in, ++out) {
				if (const PF_Err err = func(refcon, x, y, in, out)) {
					PF_Err none = PF_Err_NONE;
					// The exchange succeeds only while the error is still PF_Err_NONE, so a second
					// failing chunk cannot overwrite the first error.
					job.error.compare_exchange_strong(none, err);
					return;
				}
			}
		}
	}
};

// The address of table is what AcquireSuite hands out. The tables have static storage, so a
// plug-in may keep the pointer after the call returns.
struct ServedSuite {
	const char* name;
	int32_t version;
	const void* table;
};

// Filled by position, so the order here must follow the member order of PF_HandleSuite1.
const PF_HandleSuite1 HANDLE_SUITE = {HostCallbacks::NewHandle,     HostCallbacks::LockHandle,
                                      HostCallbacks::UnlockHandle,  HostCallbacks::DisposeHandle,
                                      HostCallbacks::GetHandleSize, HostCallbacks::ResizeHandle};

PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* pixel_format) {
	if (!world || !pixel_format) return PF_Err_BAD_CALLBACK_PARAM;
	*pixel_format = WorldPixelFormat(*world);
	// The real format is stored first, so AnswerPixelFormat starts from a valid answer. Without a
	// current host, that answer stands.
	if (Host* host = CurrentHost()) HostCallbacks::AnswerPixelFormat(*host, pixel_format);
	return PF_Err_NONE;
}

const PF_WorldSuite2 WORLD_SUITE = {HostCallbacks::NewWorld, HostCallbacks::DisposeWorld, GetPixelFormat};
// Only the first operation of each iterate table is served; the other slots stay null.
template <class Suite, class Func>
constexpr Suite IterateSuite(Func iterate) {
	// Value initialisation is what makes the remaining slots null.
	Suite suite{};
	suite.iterate = iterate;
	return suite;
}
const PF_Iterate8Suite1 ITERATE8_SUITE = IterateSuite<PF_Iterate8Suite1>(HostCallbacks::Iterate<PF_Pixel>);
const PF_iterate16Suite1 ITERATE16_SUITE = IterateSuite<PF_iterate16Suite1>(HostCallbacks::Iterate<PF_Pixel16>);
const PF_iterateFloatSuite1 ITERATE_FLOAT_SUITE =
    IterateSuite<PF_iterateFloatSuite1>(HostCallbacks::Iterate<PF_PixelFloat>);

// An entry's position is also its index into the host's suite_uses_, through which AcquireSuite
// and ReleaseSuite count uses.
constexpr ServedSuite SERVED_SUITES[] = {
    {kPFHandleSuite, kPFHandleSuiteVersion1, &HANDLE_SUITE},
    {kPFWorldSuite, kPFWorldSuiteVersion2, &WORLD_SUITE},
    {kPFIterate8Suite, kPFIterate8SuiteVersion1, &ITERATE8_SUITE},
    {kPFIterate16Suite, kPFIterate16SuiteVersion1, &ITERATE16_SUITE},
    {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1, &ITERATE_FLOAT_SUITE},
};

// ServedIndex loops up to the constant, so a shorter table would be read past its end and a longer
// one would hold suites that are not found.
static_assert(std::size(SERVED_SUITES) == HOST_SERVED_SUITE_COUNT);

// The suite's place in SERVED_SUITES, or HOST_SERVED_SUITE_COUNT when the host does not serve it.
size_t ServedIndex(const char* name, int32_t version) {
	for (size_t i = 0; i < HOST_SERVED_SUITE_COUNT; ++i) {
		// Both name and version must match. A known suite asked for in another version counts as
		// not served.
		if (SERVED_SUITES[i].version == version && std::strcmp(SERVED_SUITES[i].name, name) == 0) return i;
	}
	return HOST_SERVED_SUITE_COUNT;
}

// Null equals nothing here, not even another null, and strcmp is not reached with one.
SPBoolean IsEqual(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
// A size of 0 is raised to 1 because malloc(0) may return null, which would look like running out
// of memory. On failure the caller's pointer is set to null.
SPErr AllocateBlock(size_t size, void** block) {
	if (!block) return HOST_SUITE_NOT_FOUND;
	*block = std::malloc(std::max<size_t>(size, 1));
	return *block ? kSPNoError : SPErr(PF_Err_OUT_OF_MEMORY);
}
SPErr FreeBlock(void* block) {
	std::free(block);
	return kSPNoError;
}
SPErr ReallocateBlock(void* block, size_t new_size, void** new_block) {
	if (!new_block) return HOST_SUITE_NOT_FOUND;
	// The minimum of 1 also matters here: realloc with size 0 may free the block. A null block
	// makes this a plain allocation.
	void* p = std::realloc(block, std::max<size_t>(new_size, 1));
	// After a failed realloc the old block is still valid and still the caller's, and new_block is
	// left untouched.
	if (!p) return SPErr(PF_Err_OUT_OF_MEMORY);
	*new_block = p;
	return kSPNoError;
}
// Fills the last slot of the basic suite, so that calling it gives an error instead of a jump
// through null.
SPErr Undefined() { return HOST_SUITE_NOT_FOUND; }

}  // namespace

// ---- Current call ----------------------------------------------------------------------------------

CallRecord* CurrentCall() { return t_current_call; }
// The previous record is saved before the new one is installed, so scopes nest: an inner call on
// the same thread gives way to the outer one again. The object must be destroyed on the thread
// that made it.
ScopedCurrentCall::ScopedCurrentCall(CallRecord* call) : outer_(t_current_call) { t_current_call = call; }
ScopedCurrentCall::~ScopedCurrentCall() { t_current_call = outer_; }

// ---- Interaction callbacks -------------------------------------------------------------------------

PF_Err HostCallbacks::AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def) {
	CallRecord* call = FromRef(effect_ref);
	if (!call) return PF_Err_BAD_CALLBACK_PARAM;
	Host& host = *call->host;
	// Counted before the fault hook is asked and before def is checked, so the hook sees 1 for the
	// first call, and refused calls count as well.
	++call->add_param_calls;
	if (host.hooks_.observer) host.hooks_.observer->AddParam();
	if (host.hooks_.faults) {
		if (const PF_Err err = host.hooks_.faults->AddParam(call->add_param_calls)) return err;
	}
	if (!def) return PF_Err_BAD_CALLBACK_PARAM;
	DeclaredParam p;
	// The index argument is merely recorded. A parameter's place in params_, which CheckoutParam
	// looks up, comes from the order of the calls.
	p.index_arg = index;
	std::memcpy(&p.def, def, sizeof p.def);
	// strnlen, because a name may fill its array without leaving room for a terminator.
	p.name.assign(def->name, strnlen(def->name, sizeof def->name));
	if (def->param_type == PF_Param_POPUP && def->u.pd.u.namesptr) p.popup_choices = def->u.pd.u.namesptr;
	if (def->param_type == PF_Param_CHECKBOX && def->u.bd.u.nameptr) p.checkbox_label = def->u.bd.u.nameptr;
	host.params_.push_back(std::move(p));
	return PF_Err_NONE;
}

PF_Err HostCallbacks::CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                                    A_long time_step, A_u_long time_scale, PF_ParamDef* param) {
	CallRecord* call = FromRef(effect_ref);
	if (!call) return PF_Err_BAD_CALLBACK_PARAM;
	Host& host = *call->host;
	// A null param takes precedence over the injected error, and an injected error over the index
	// check.
	PF_Err injected = host.hooks_.faults ? host.hooks_.faults->CheckoutParam(index) : PF_Err_NONE;
	PF_Err err = PF_Err_NONE;
	if (!param) {
		err = PF_Err_BAD_CALLBACK_PARAM;
	} else {
		if (injected) {
			err = injected;
		} else if (index < 0 || size_t(index) >= host.params_.size()) {
			err = PF_Err_INVALID_INDEX;
		}
		// Written on failure too: the caller then gets a zeroed definition, not whatever its
		// memory held before. Sample is reached only with an index that was checked.
		WriteHostRecord(param, err ? PF_ParamDef{} : host.Sample(index, what_time, call->layer),
		                HOST_PARAM_DEF_BYTES);
	}
	if (host.hooks_.observer) host.hooks_.observer->ParamCheckout({index, what_time, time_step, time_scale, err});
	return err;
}

// Nothing is released, since CheckoutParam filled in the caller's own record. The check-in is just
// reported to the observer.
PF_Err HostCallbacks::CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef*) {
	CallRecord* call = FromRef(effect_ref);
	if (!call) return PF_Err_BAD_CALLBACK_PARAM;
	if (HostObserver* observer = call->host->hooks_.observer) observer->ParamCheckin();
	return PF_Err_NONE;
}

// ---- Utility callbacks -----------------------------------------------------------------------------

// Copies without scaling: the rectangles' top-left corners correspond, the size copied is the
// smaller of the two, and the region is clipped to both worlds.
PF_Err HostCallbacks::Copy(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
                           PF_Rect* dst_r) {
	CallRecord* call = FromRef(effect_ref);
	if (!call) return PF_Err_BAD_CALLBACK_PARAM;
	Host& host = *call->host;
	// The record is built before anything can fail, so the observer sees the rectangles as they
	// were passed, together with the final result.
	UtilCall record{UtilCall::COPY, false, {}, src_r != nullptr, src_r ? *src_r : PF_LRect{},
	                dst_r != nullptr, dst_r ? *dst_r : PF_LRect{}, PF_Err_NONE};
	PF_Err err = host.hooks_.faults ? host.hooks_.faults->Copy() : PF_Err_NONE;
	if (!err && (!Usable(src) || !Usable(dst) || WorldPixelFormat(*src) != WorldPixelFormat(*dst))) {
		err = PF_Err_BAD_CALLBACK_PARAM;
	}
	if (!err) {
		const PF_LRect s = src_r ? *src_r : PF_LRect{0, 0, src->width, src->height};
		const PF_LRect d = dst_r ? *dst_r : PF_LRect{0, 0, dst->width, dst->height};
		// In source coordinates, 64-bit so that hostile rectangles cannot overflow; (x, y) of the
		// source lands on (x + dx, y + dy) of the destination.
		const int64_t dx = int64_t(d.left) - s.left;
		const int64_t dy = int64_t(d.top) - s.top;
		const int64_t w = std::min(int64_t(s.right) - s.left, int64_t(d.right) - d.left);
		const int64_t h = std::min(int64_t(s.bottom) - s.top, int64_t(d.bottom) - d.top);
		// The last bound is the destination's left edge in source coordinates. Copying a 100 wide
		// source to a rectangle starting at -10 gives dx = -10 and left = 10, so source column 10
		// lands on column 0.
		const int64_t left = std::max({int64_t(s.left), int64_t(0), -dx});
		const int64_t top = std::max({int64_t(s.top), int64_t(0), -dy});
		// An inverted rectangle makes w negative, so right ends up below left and nothing is
		// copied. That still counts as success.
		const int64_t right = std::min({int64_t(s.left) + w, int64_t(src->width), int64_t(dst->width) - dx});
		const int64_t bottom = std::min({int64_t(s.top) + h, int64_t(src->height), int64_t(dst->height) - dy});
		if (left < right && top < bottom) {
			const size_t bytes = size_t(right - left) * WorldPixelBytes(*src);
			for (int64_t y = top; y < bottom; ++y) {
				// memmove, because source and destination may be the same world and a row can then
				// overlap itself.
				std::memmove(PixelAddress(*dst, left + dx, y + dy), PixelAddress(*src, left, y), bytes);
			}
		}
	}
	record.result = err;
	if (host.hooks_.observer) host.hooks_.observer->Util(record);
	return err;
}

// The colour is 8-bit; for deeper worlds it is converted: 16-bit v * 32768 / 255 rounded, float
// v / 255. The rectangle is clipped to the world.
PF_Err HostCallbacks::Fill(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_Rect* dst_rect,
                           PF_EffectWorld* world) {
	CallRecord* call = FromRef(effect_ref);
	if (!call) return PF_Err_BAD_CALLBACK_PARAM;
	Host& host = *call->host;
	UtilCall record{UtilCall::FILL, color != nullptr, color ? *color : PF_Pixel{}, dst_rect != nullptr,
	                dst_rect ? *dst_rect : PF_LRect{}, false, {}, PF_Err_NONE};
	PF_Err err = host.hooks_.faults ? host.hooks_.faults->Fill() : PF_Err_NONE;
	if (!err && !Usable(world)) err = PF_Err_BAD_CALLBACK_PARAM;
	if (!err) {
		const PF_LRect given = dst_rect ? *dst_rect : PF_LRect{0, 0, world->width, world->height};
		// A rectangle wholly outside collapses onto an edge and becomes empty: in a world 100
		// wide, 150 to 200 becomes 100 to 100. An inverted one stays inverted or empty.
		const PF_LRect r = {Clamp(given.left, 0, world->width), Clamp(given.top, 0, world->height),
		                    Clamp(given.right, 0, world->width), Clamp(given.bottom, 0, world->height)};
		// With no colour given, the area is cleared to transparent black.
		const PF_Pixel c = color ? *color : PF_Pixel{0, 0, 0, 0};
		// Adding 127 before the division rounds to nearest: 255 gives 32768, and 1 gives 129
		// (128.5 before rounding).
		auto to16 = [](A_u_char v) { return A_u_short((v * 32768 + 127) / 255); };
		auto to_float = [](A_u_char v) { return PF_FpShort(v / 255.0); };
		if (!IsEmpty(r)) {
			switch (WorldPixelFormat(*world)) {
				case PF_PixelFormat_ARGB64:
					FillRect(*world, r, PF_Pixel16{to16(c.alpha), to16(c.red), to16(c.green), to16(c.blue)});
					break;
				case PF_PixelFormat_ARGB128:
					FillRect(*world, r,
					         PF_PixelFloat{to_float(c.alpha), to_float(c.red), to_float(c.green), to_float(c.blue)});
					break;
				default: FillRect(*world, r, c); break;
			}
		}
	}
	record.result = err;
	if (host.hooks_.observer) host.hooks_.observer->Util(record);
	return err;
}

// ---- Iterate ---------------------------------------------------------------------------------------

// The kernel runs once for every pixel of area that lies inside both dst and src, at the same
// (x, y) in each; pixels of area outside either are skipped. With several threads the first error
// any kernel returns ends the call (no further chunks start) and is returned.
template <class Pixel>
PF_Err HostCallbacks::Iterate(PF_InData* in_data, A_long progress_base, A_long progress_final,
                              PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                              PF_Err (*pix_fn)(void*, A_long, A_long, Pixel*, Pixel*), PF_EffectWorld* dst) {
	// Iterate gets its record through in_data, unlike the callbacks that take effect_ref directly.
	CallRecord* call = in_data ? FromRef(in_data->effect_ref) : nullptr;
	if (!call) return PF_Err_BAD_CALLBACK_PARAM;
	Host& host = *call->host;
	IterateCall record{FormatOf<Pixel>(), area != nullptr, area ? *area : PF_LRect{}, progress_base,
	                   progress_final, PF_Err_NONE};
	// Later returns go through here, so an IterateStarts the observer has seen is matched by an
	// Iterate carrying the result, even when the call was refused.
	auto finish = [&](PF_Err err) {
		record.result = err;
		if (host.hooks_.observer) host.hooks_.observer->Iterate(record);
		return err;
	};
	if (host.hooks_.observer) host.hooks_.observer->IterateStarts(refcon, reinterpret_cast<const void*>(pix_fn));
	if (host.hooks_.faults) {
		if (const PF_Err err = host.hooks_.faults->Iterate()) return finish(err);
	}
	if (!pix_fn || !Usable(src) || !Usable(dst) || WorldPixelFormat(*src) != FormatOf<Pixel>() ||
	    WorldPixelFormat(*dst) != FormatOf<Pixel>()) {
		return finish(PF_Err_BAD_CALLBACK_PARAM);
	}
	// A null area means the whole destination. The source's size is applied in the clipping below.
	const PF_LRect a = area ? *area : PF_LRect{0, 0, dst->width, dst->height};
	IterateJob<Pixel> job;
	job.func = pix_fn;
	job.refcon = refcon;
	job.src = reinterpret_cast<uint8_t*>(src->data);
	job.dst = reinterpret_cast<uint8_t*>(dst->data);
	job.src_rowbytes = size_t(src->rowbytes);
	job.dst_rowbytes = size_t(dst->rowbytes);
	job.left = std::max(a.left, A_long(0));
	job.top = std::max(a.top, A_long(0));
	job.right = std::min({a.right, dst->width, src->width});
	job.bottom = std::min({a.bottom, dst->height, src->height});
	job.call = call;
	// Must come before the chunk arithmetic, which divides by width. An area with nothing to do is
	// a success.
	if (job.left >= job.right || job.top >= job.bottom) return finish(PF_Err_NONE);

	const A_long width = job.right - job.left;
	const A_long rows = job.bottom - job.top;
	const A_long target_chunks = A_long(host.threads_) * HOST_CHUNKS_PER_THREAD;
	// Both divisions round up. With 1080 rows and a target of 32 chunks this gives 34 rows each:
	// 31 full chunks and a last one of 26 rows.
	const A_long for_balance = (rows + target_chunks - 1) / target_chunks;
	// Rows needed to reach the minimum chunk size, so that narrow areas get more rows per chunk.
	// The larger of the two figures wins, which can leave fewer chunks than the target.
	const A_long for_size = (HOST_MIN_CHUNK_PIXELS + width - 1) / width;
	job.rows_per_chunk = std::max({for_balance, for_size, A_long(1)});
	const int chunks = int((rows + job.rows_per_chunk - 1) / job.rows_per_chunk);
	if (chunks == 1) {
		IterateJob<Pixel>::RunChunk(&job, 0);  // no thread wakes for a short call
	} else {
		// The job lives on this stack frame, so Run must not return before the last chunk has
		// finished. The error is read after that.
		host.Pool().Run(chunks, &IterateJob<Pixel>::RunChunk, &job);
	}
	return finish(job.error.load());
}

// ---- Handle suite ----------------------------------------------------------------------------------

PF_Handle HostCallbacks::NewHandle(A_u_longlong size) {
	Host* host = CurrentHost();
	if (!host || (host->hooks_.faults && host->hooks_.faults->NewHandleFails())) return nullptr;
	if (size > A_u_longlong(SIZE_MAX)) return nullptr;
	auto block = std::make_unique<Host::HandleBlock>();
	// Zeroed, and at least one byte, so that a handle of size 0 still has a block that LockHandle
	// can return.
	block->master = std::calloc(1, std::max<size_t>(size_t(size), 1));
	if (!block->master) return nullptr;
	block->size = size;
	// The handle is the address of the master field inside the heap-allocated HandleBlock. Moving
	// the unique_ptr into the map does not move the block, so the handle stays valid until it is
	// disposed of.
	const PF_Handle handle = &block->master;
	std::lock_guard<std::mutex> lock(host->mutex_);
	host->handles_.emplace(handle, std::move(block));
	++host->handles_created_;
	return handle;
}

void* HostCallbacks::LockHandle(PF_Handle handle) {
	Host* host = CurrentHost();
	if (!host || (host->hooks_.faults && host->hooks_.faults->LockHandleFails())) return nullptr;
	std::lock_guard<std::mutex> lock(host->mutex_);
	Host::HandleBlock* block = FindHandle(*host, handle);
	if (!block) return nullptr;
	++block->locks;
	// The pointer is good until the handle is resized or disposed of, as either may free the
	// memory behind it.
	return block->master;
}

void HostCallbacks::UnlockHandle(PF_Handle handle) {
	Host* host = CurrentHost();
	if (!host) return;
	std::lock_guard<std::mutex> lock(host->mutex_);
	Host::HandleBlock* block = FindHandle(*host, handle);
	// The count stops at 0, so surplus unlocks and unknown handles have no effect.
	if (block && block->locks > 0) --block->locks;
}

// A handle that is not (or no longer) one of the host's is counted and otherwise ignored.
void HostCallbacks::DisposeHandle(PF_Handle handle) {
	Host* host = CurrentHost();
	// Dispose takes and releases the mutex itself. The lock for the counter must therefore come
	// after it: std::mutex cannot be locked twice by one thread.
	if (host && !Dispose(*host, handle)) {
		std::lock_guard<std::mutex> lock(host->mutex_);
		++host->stale_disposals_;
	}
}

A_u_longlong HostCallbacks::GetHandleSize(PF_Handle handle) {
	Host* host = CurrentHost();
	if (!host) return 0;
	std::lock_guard<std::mutex> lock(host->mutex_);
	Host::HandleBlock* block = FindHandle(*host, handle);
	return block ? block->size : 0;
}

// Keeps the old bytes up to the smaller size; new bytes are zero. The handle itself stays the same;
// on failure nothing changes.
PF_Err HostCallbacks::ResizeHandle(A_u_longlong new_size, PF_Handle* handle) {
	Host* host = CurrentHost();
	if (!host || !handle) return PF_Err_BAD_CALLBACK_PARAM;
	if (new_size > A_u_longlong(SIZE_MAX)) return PF_Err_OUT_OF_MEMORY;
	std::lock_guard<std::mutex> lock(host->mutex_);
	Host::HandleBlock* block = FindHandle(*host, *handle);
	if (!block) return PF_Err_BAD_CALLBACK_PARAM;
	// On success the old address is no longer valid, so master is replaced below while the lock is
	// still held. On failure realloc leaves the old block as it was.
	void* grown = std::realloc(block->master, std::max<size_t>(size_t(new_size), 1));
	if (!grown) return PF_Err_OUT_OF_MEMORY;
	if (new_size > block->size) {
		// realloc leaves added bytes undefined. Growing from 10 to 16 clears bytes 10 to 15.
		std::memset(static_cast<uint8_t*>(grown) + block->size, 0, size_t(new_size - block->size));
	}
	block->master = grown;
	block->size = new_size;
	return PF_Err_NONE;
}

// The caller must hold the host's mutex, and use the result only while holding it, since another
// thread could dispose of the handle afterwards. The handle is used as a key and not dereferenced,
// so a stale one is simply not found.
Host::HandleBlock* HostCallbacks::FindHandle(Host& host, PF_Handle handle) {
	auto it = host.handles_.find(handle);
	return it == host.handles_.end() ? nullptr : it->second.get();
}

bool HostCallbacks::Dispose(Host& host, PF_Handle handle) {
	std::lock_guard<std::mutex> lock(host.mutex_);
	auto it = host.handles_.find(handle);
	if (it == host.handles_.end()) return false;
	// The memory is freed before the entry is erased, because the entry holds the pointer to it.
	std::free(it->second->master);
	host.handles_.erase(it);
	return true;
}

// Ends the life of the handles and worlds the plug-in did not dispose of. Pointers to either are
// invalid afterwards.
void HostCallbacks::DisposeAll(Host& host) {
	std::lock_guard<std::mutex> lock(host.mutex_);
	for (auto& entry : host.handles_) std::free(entry.second->master);
	host.handles_.clear();
	host.new_worlds_.clear();
}

// ---- World suite -----------------------------------------------------------------------------------

// New worlds always start transparent black, whatever clear_pix says.
PF_Err HostCallbacks::NewWorld(PF_ProgPtr effect_ref, A_long width, A_long height, PF_Boolean,
                               PF_PixelFormat format, PF_EffectWorld* world) {
	CallRecord* call = FromRef(effect_ref);
	if (!call || !world || width < 0 || height < 0) return PF_Err_BAD_CALLBACK_PARAM;
	PixelDepth depth;
	switch (format) {
		case PF_PixelFormat_ARGB32: depth = PixelDepth::U8; break;
		case PF_PixelFormat_ARGB64: depth = PixelDepth::U16; break;
		case PF_PixelFormat_ARGB128: depth = PixelDepth::F32; break;
		default: return PF_Err_BAD_CALLBACK_PARAM;
	}
	std::unique_ptr<Image> image;
	try {
		image = std::make_unique<Image>(width, height, depth);
	} catch (const std::exception&) {
		// Image reports failure by throwing. The exception is turned into an error code here so
		// that it does not pass through the plug-in's C interface.
		return PF_Err_OUT_OF_MEMORY;
	}
	// Has to happen before the image is moved into the map, since image can no longer be used
	// after that.
	WriteHostRecord(world, *image->World(), HOST_EFFECT_WORLD_BYTES);
	Host& host = *call->host;
	std::lock_guard<std::mutex> lock(host.mutex_);
	// The host keeps the image and the caller gets a record pointing at its pixels. The data
	// pointer is the key, so DisposeWorld also works with a copy of that record.
	host.new_worlds_.emplace(image->World()->data, std::move(image));
	return PF_Err_NONE;
}

PF_Err HostCallbacks::DisposeWorld(PF_ProgPtr effect_ref, PF_EffectWorld* world) {
	CallRecord* call = FromRef(effect_ref);
	if (!call || !world) return PF_Err_BAD_CALLBACK_PARAM;
	Host& host = *call->host;
	std::lock_guard<std::mutex> lock(host.mutex_);
	if (host.new_worlds_.erase(world->data) == 0) return PF_Err_BAD_CALLBACK_PARAM;
	// Clears the caller's record so that it does not go on pointing at pixels that were just
	// freed.
	WriteHostRecord(world, PF_EffectWorld{}, HOST_EFFECT_WORLD_BYTES);
	return PF_Err_NONE;
}

// ---- Basic suite -----------------------------------------------------------------------------------

SPErr HostCallbacks::AcquireSuite(const char* name, int32_t version, const void** suite) {
	// Cleared before any check, so that a caller ignoring the error finds null and not an old
	// table.
	if (suite) *suite = nullptr;
	Host* host = CurrentHost();
	if (!host || !name || !suite) return HOST_SUITE_NOT_FOUND;
	const size_t served = ServedIndex(name, version);
	const bool refused = host->hooks_.faults && host->hooks_.faults->RefusesSuite(name);
	const bool serves = served != HOST_SERVED_SUITE_COUNT && !refused;
	if (serves) {
		std::lock_guard<std::mutex> lock(host->mutex_);
		++host->suite_uses_[served].acquired;
		*suite = SERVED_SUITES[served].table;
	}
	// Reported after the lock is released, and for refused requests too, with serves telling them
	// apart.
	if (host->hooks_.observer) host->hooks_.observer->SuiteAcquire(name, version, serves);
	return serves ? kSPNoError : HOST_SUITE_NOT_FOUND;
}

// Releasing more often than acquired (or a suite the host does not serve) is answered with an error.
SPErr HostCallbacks::ReleaseSuite(const char* name, int32_t version) {
	Host* host = CurrentHost();
	if (!host || !name) return HOST_SUITE_NOT_FOUND;
	if (host->hooks_.observer) host->hooks_.observer->SuiteRelease(name, version);
	const size_t served = ServedIndex(name, version);
	if (served == HOST_SERVED_SUITE_COUNT) return HOST_SUITE_NOT_FOUND;
	std::lock_guard<std::mutex> lock(host->mutex_);
	Host::SuiteUse& use = host->suite_uses_[served];
	// The release is counted even if it is one too many, and the comparison then gives the error.
	// After one acquire, the first release succeeds and the second fails.
	++use.released;
	return use.released <= use.acquired ? kSPNoError : HOST_SUITE_NOT_FOUND;
}

// ---- Smart render callbacks ------------------------------------------------------------------------

// result_rect is the request with each edge clamped into the layer's buffer rectangle;
// max_result_rect is that whole rectangle; par the pixel aspect ratio, ref_width and ref_height the
// layer's full-resolution size; solid false (the layer has alpha), the reserved fields zero. The
// record is written whole, as the host writes it.
PF_Err HostCallbacks::CheckoutLayer(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                                    const PF_RenderRequest* req, A_long what_time, A_long time_step,
                                    A_u_long time_scale, PF_CheckoutResult* checkout_result) {
	CallRecord* call = FromRef(effect_ref);
	if (!call) return PF_Err_BAD_CALLBACK_PARAM;
	Host& host = *call->host;
	LayerCheckout record{index, checkout_id, req ? *req : PF_RenderRequest{}, what_time, time_step,
	                     time_scale, {}, PF_Err_NONE};
	PF_Err err = host.hooks_.faults ? host.hooks_.faults->CheckoutLayer() : PF_Err_NONE;
	// On this and the other errors checkout_result is left unwritten, but the observer still gets
	// the record.
	if (!err && (!req || !checkout_result || !call->layer)) err = PF_Err_BAD_CALLBACK_PARAM;
	if (!err && index != 0) err = PF_Err_INVALID_INDEX;  // the input layer is the only layer
	if (!err) {
		const PF_EffectWorld& layer = *call->layer;
		// Saturated, so that an origin near the end of the 32-bit range cannot wrap the rectangle.
		const auto end = [](A_long origin, A_long size) {
			// An origin of 2147483600 with a size of 100 ends at 2147483647 instead of wrapping to
			// a negative edge.
			return A_long(std::min<int64_t>(int64_t(origin) + size, INT32_MAX));
		};
		const PF_LRect full = {layer.origin_x, layer.origin_y, end(layer.origin_x, layer.width),
		                       end(layer.origin_y, layer.height)};
		const PF_LRect& want = req->rect;
		PF_CheckoutResult result{};
		// A request that misses the layer becomes an empty rectangle on its edge: 150 to 200
		// against a layer from 0 to 100 gives 100 to 100.
		result.result_rect = {Clamp(want.left, full.left, full.right), Clamp(want.top, full.top, full.bottom),
		                      Clamp(want.right, full.left, full.right), Clamp(want.bottom, full.top, full.bottom)};
		result.max_result_rect = full;
		result.par = host.in_data_.pixel_aspect_ratio;
		result.solid = false;
		result.ref_width = host.in_data_.width;
		result.ref_height = host.in_data_.height;
		WriteHostRecord(checkout_result, result, HOST_CHECKOUT_RESULT_BYTES);
		record.result = result;
	}
	record.err = err;
	if (host.hooks_.observer) host.hooks_.observer->LayerCheckout(record);
	return err;
}

// The mixed-in bytes are ignored; the observer just learns that the call was made.
PF_Err HostCallbacks::GuidMixIn(PF_ProgPtr effect_ref, A_u_long, const void*) {
	CallRecord* call = FromRef(effect_ref);
	if (!call) return PF_Err_BAD_CALLBACK_PARAM;
	if (HostObserver* observer = call->host->hooks_.observer) observer->GuidMixIn();
	return PF_Err_NONE;
}

PF_Err HostCallbacks::CheckoutLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels) {
	CallRecord* call = FromRef(effect_ref);
	if (!call || !pixels) return PF_Err_BAD_CALLBACK_PARAM;
	Host& host = *call->host;
	if (host.hooks_.observer) host.hooks_.observer->PixelCheckout(checkout_id);
	// The fault hook has two ways to act: return an error, or set null_world for a call that
	// succeeds but delivers no world.
	bool null_world = false;
	if (host.hooks_.faults) {
		if (const PF_Err err = host.hooks_.faults->CheckoutLayerPixels(&null_world)) return err;
	}
	if (null_world) {
		*pixels = nullptr;
		return PF_Err_NONE;
	}
	if (!call->layer) return PF_Err_BAD_CALLBACK_PARAM;
	// The view lives in the call record, so the pointer handed out is good as long as that record.
	// Another checkout in the same call writes the same view again; checkout_id is not used to
	// choose one.
	call->layer_checkout = RegionOf(*call->layer, call->layer_region);
	*pixels = &call->layer_checkout;
	return PF_Err_NONE;
}

PF_Err HostCallbacks::CheckinLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id) {
	CallRecord* call = FromRef(effect_ref);
	if (!call) return PF_Err_BAD_CALLBACK_PARAM;
	if (HostObserver* observer = call->host->hooks_.observer) observer->PixelCheckin(checkout_id);
	return PF_Err_NONE;
}

PF_Err HostCallbacks::CheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
	CallRecord* call = FromRef(effect_ref);
	if (!call || !output) return PF_Err_BAD_CALLBACK_PARAM;
	Host& host = *call->host;
	if (host.hooks_.observer) host.hooks_.observer->OutputCheckout();
	bool null_world = false;
	if (host.hooks_.faults) {
		if (const PF_Err err = host.hooks_.faults->CheckoutOutput(&null_world)) return err;
	}
	if (null_world) {
		*output = nullptr;
		return PF_Err_NONE;
	}
	if (!call->output) return PF_Err_BAD_CALLBACK_PARAM;
	*output = call->output;
	return PF_Err_NONE;
}

// ---- Tables ----------------------------------------------------------------------------------------

PF_InteractCallbacks HostCallbacks::Interact() {
	// Zeroed first, so slots not assigned below stay null.
	PF_InteractCallbacks inter{};
	inter.checkout_param = CheckoutParam;
	inter.checkin_param = CheckinParam;
	inter.add_param = AddParam;
	// PF_Err_NONE tells the plug-in to carry on. Neither abort nor progress asks it to stop; they
	// fail only for a bad ref.
	inter.abort = [](PF_ProgPtr ref) { return FromRef(ref) ? PF_Err_NONE : PF_Err(PF_Err_BAD_CALLBACK_PARAM); };
	inter.progress = [](PF_ProgPtr ref, A_long, A_long) {
		return FromRef(ref) ? PF_Err_NONE : PF_Err(PF_Err_BAD_CALLBACK_PARAM);
	};
	return inter;
}

PF_UtilCallbacks HostCallbacks::Utils() {
	PF_UtilCallbacks utils{};
	utils.copy = Copy;
	utils.fill = Fill;
	PF_ANSICallbacks& a = utils.ansi;
	// The lambdas are needed because the std functions are overloaded. The A_FpLong argument
	// selects the overload, and a lambda without captures converts to the plain function pointer
	// the table holds.
	a.atan = [](A_FpLong v) { return std::atan(v); };
	a.atan2 = [](A_FpLong y, A_FpLong x) { return std::atan2(y, x); };
	a.ceil = [](A_FpLong v) { return std::ceil(v); };
	a.cos = [](A_FpLong v) { return std::cos(v); };
	a.exp = [](A_FpLong v) { return std::exp(v); };
	a.fabs = [](A_FpLong v) { return std::fabs(v); };
	a.floor = [](A_FpLong v) { return std::floor(v); };
	a.fmod = [](A_FpLong x, A_FpLong y) { return std::fmod(x, y); };
	a.hypot = [](A_FpLong x, A_FpLong y) { return std::hypot(x, y); };
	a.log = [](A_FpLong v) { return std::log(v); };
	a.log10 = [](A_FpLong v) { return std::log10(v); };
	a.pow = [](A_FpLong x, A_FpLong y) { return std::pow(x, y); };
	a.sin = [](A_FpLong v) { return std::sin(v); };
	a.sqrt = [](A_FpLong v) { return std::sqrt(v); };
	a.tan = [](A_FpLong v) { return std::tan(v); };
	a.sprintf = AnsiSprintf;
	a.strcpy = AnsiStrcpy;
	a.asin = [](A_FpLong v) { return std::asin(v); };
	a.acos = [](A_FpLong v) { return std::acos(v); };
	return utils;
}

SPBasicSuite HostCallbacks::Basic() {
	// Filled by position, as are the two tables below, so the order must match the members of the
	// struct.
	return {AcquireSuite, ReleaseSuite, IsEqual, AllocateBlock, FreeBlock, ReallocateBlock, Undefined};
}

PF_PreRenderCallbacks HostCallbacks::PreRender() { return {CheckoutLayer, GuidMixIn}; }

PF_SmartRenderCallbacks HostCallbacks::SmartRender() {
	return {CheckoutLayerPixels, CheckinLayerPixels, CheckoutOutput};
}

}  // namespace tilvane::hostcore
