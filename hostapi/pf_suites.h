// Host suites reached through the basic suite: the basic suite itself, handles, worlds, the three
// iterate suites, and the two-stage (smart) render records and callbacks.
#pragma once

#include "hostapi/pf_effect.h"

#include <cstddef>

// Result type of the basic suite only; the functions in the other tables that report errors return
// PF_Err.
typedef int32_t SPErr;
typedef int32_t SPBoolean;

// The fixed underlying type keeps the constants as wide as the returned codes. 0x53214664 is below
// 0x80000000, so the error is a positive number: test for nonzero, not for a negative value.
enum : SPErr { kSPNoError = 0, kSPSuiteNotFoundError = 0x53214664 };  // 'S!Fd'

typedef struct SPBasicSuite {
	// The table comes back untyped, so the caller must cast it to the struct that belongs to this
	// exact name and version. The compiler can't catch a wrong pairing, which would call through
	// the wrong slots.
	SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
	SPErr (*ReleaseSuite)(const char* name, int32_t version);
	// Nonzero means the tokens match, the reverse of the neighbouring functions, where zero is
	// success.
	SPBoolean (*IsEqual)(const char* token1, const char* token2);
	SPErr (*AllocateBlock)(size_t size, void** block);
	SPErr (*FreeBlock)(void* block);
	SPErr (*ReallocateBlock)(void* block, size_t new_size, void** new_block);
	SPErr (*Undefined)(void);
} SPBasicSuite;

// ---- Suite names and versions --------------------------------------------------------------------

#define kPFHandleSuite "PF Handle Suite"
// The value can't be read off PF_HandleSuite1: the struct ends in 1, but AcquireSuite must be
// passed 2.
#define kPFHandleSuiteVersion1 2  // the handle suite's first table is its version 2
#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2
#define kPFIterate8Suite "PF Iterate8 Suite"
#define kPFIterate8SuiteVersion1 1
// Suites are looked up by string, so the lower-case "iterate" must stay, unlike the capital in the
// 8-bit name.
#define kPFIterate16Suite "PF iterate16 Suite"
#define kPFIterate16SuiteVersion1 1
#define kPFIterateFloatSuite "PF iterateFloat Suite"
#define kPFIterateFloatSuiteVersion1 1

typedef struct {
	// Returns the handle itself with no error code, so failure can show only in the returned
	// value.
	PF_Handle (*host_new_handle)(A_HandleSize size);
	void* (*host_lock_handle)(PF_Handle handle);
	void (*host_unlock_handle)(PF_Handle handle);
	void (*host_dispose_handle)(PF_Handle handle);
	A_HandleSize (*host_get_handle_size)(PF_Handle handle);
	// Takes the handle's address because resizing can replace it; other copies of the old handle
	// may then be stale.
	PF_Err (*host_resize_handle)(A_HandleSize new_size, PF_Handle* handle);
} PF_HandleSuite1;

typedef struct {
	// Fills in a record the caller supplies, while the pixels belong to the host until
	// PF_DisposeWorld is called on that record. Without clear_pix the initial pixels must not be
	// relied on.
	PF_Err (*PF_NewWorld)(PF_ProgPtr effect_ref, A_long width, A_long height, PF_Boolean clear_pix,
	                      PF_PixelFormat pixel_format, PF_EffectWorld* world);
	PF_Err (*PF_DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
	PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
} PF_WorldSuite2;

// Only `iterate`, the first operation of each table, is called. The tables are declared at the
// host's full size; slots the module never calls are opaque pointers.
typedef PF_Err (*PF_IterateGenericFunc)(void* refcon, A_long thread_index, A_long i, A_long iterations);

typedef struct {
	PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final,
	                  PF_EffectWorld* src, const PF_Rect* area, void* refcon,
	                  PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
	PF_Err (*iterate_origin)(PF_InData* in_data, A_long progress_base, A_long progress_final,
	                         PF_EffectWorld* src, const PF_Rect* area, const PF_Point* origin,
	                         void* refcon, PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
	// Holds slots 2 and 3 so that iterate_generic stays in slot 4, at byte 32 with 8-byte
	// pointers.
	void* reserved[2];
	PF_Err (*iterate_generic)(A_long iterations, void* refcon, PF_IterateGenericFunc fn_func);
} PF_Iterate8Suite1;

typedef struct {
	// Same argument order as the 8-bit call; only the pixel function's type differs, so the table
	// must match the worlds' pixel format.
	PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final,
	                  PF_EffectWorld* src, const PF_Rect* area, void* refcon,
	                  PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);
	// One slot here, not two as in the 8-bit table, which puts the next function in slot 2.
	void* reserved[1];
	PF_Err (*iterate_origin_non_clip_src)(PF_InData* in_data, A_long progress_base,
	                                      A_long progress_final, PF_EffectWorld* src,
	                                      const PF_Rect* area, const PF_Point* origin, void* refcon,
	                                      PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);
} PF_iterate16Suite1;

typedef struct {
	PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final,
	                  PF_EffectWorld* src, const PF_Rect* area, void* refcon,
	                  PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst);
	void* reserved[1];
	PF_Err (*iterate_origin_non_clip_src)(PF_InData* in_data, A_long progress_base,
	                                      A_long progress_final, PF_EffectWorld* src,
	                                      const PF_Rect* area, const PF_Point* origin, void* refcon,
	                                      PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst);
} PF_iterateFloatSuite1;

// ---- Two-stage render ----------------------------------------------------------------------------

typedef struct {
	PF_LRect rect;
	PF_Field field;
	PF_ChannelMask channel_mask;
	PF_Boolean preserve_rgb_of_zero_alpha;
	A_char unused[3];
	A_long reserved[4];
} PF_RenderRequest;

// Written by the host's checkout_layer at its full 76 bytes.
typedef struct {
	PF_LRect result_rect;      // the part of the request the layer covers
	PF_LRect max_result_rect;  // the layer's whole extent
	PF_RationalScale par;      // the layer's pixel aspect ratio
	PF_Boolean solid;
	PF_Boolean reservedB[3];
	A_long ref_width;   // the layer's full-resolution size
	A_long ref_height;
	// Completes the size: 32 bytes of rectangles, 8 of ratio, 4 for the flag and its padding, 8 of
	// reference size and 24 here make 76. A shorter struct would let the host write past the
	// caller's variable.
	A_long reserved[6];
} PF_CheckoutResult;

typedef void (*PF_DeletePreRenderDataFunc)(void* pre_render_data);

typedef struct {
	PF_RenderRequest output_request;
	A_short bitdepth;
	const void* gpu_data;
	PF_GPU_Framework what_gpu;
	A_u_long device_index;
} PF_PreRenderInput;

typedef struct {
	PF_LRect result_rect;
	PF_LRect max_result_rect;
	PF_Boolean solid;
	PF_Boolean reserved;
	PF_RenderOutputFlags flags;
	// Carries state from the first stage to the second, where it reappears in PF_SmartRenderInput.
	// It must outlive the pre-render call, so it can't point to a local variable.
	void* pre_render_data;
	// Receives pre_render_data as its argument and must free it the way it was allocated.
	PF_DeletePreRenderDataFunc delete_pre_render_data_func;
} PF_PreRenderOutput;

typedef struct {
	// The caller picks checkout_idL, and the render stage uses the same number to fetch the
	// pixels, so each checkout needs its own. Time is what_time divided by time_scale: 50 at scale
	// 25 is 2 seconds.
	PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_idL,
	                         const PF_RenderRequest* req, A_long what_time, A_long time_step,
	                         A_u_long time_scale, PF_CheckoutResult* checkout_result);
	// Reads buf_size raw bytes, so uninitialised padding or addresses in the buffer would make
	// equal settings look different.
	PF_Err (*GuidMixInPtr)(PF_ProgPtr effect_ref, A_u_long buf_size, const void* buf);
} PF_PreRenderCallbacks;

typedef struct {
	PF_PreRenderInput* input;
	PF_PreRenderOutput* output;
	PF_PreRenderCallbacks* cb;
} PF_PreRenderExtra;

typedef struct {
	PF_RenderRequest output_request;
	A_short bitdepth;
	void* pre_render_data;
	const void* gpu_data;
	PF_GPU_Framework what_gpu;
	A_u_long device_index;
} PF_SmartRenderInput;

typedef struct {
	PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL,
	                                PF_EffectWorld** pixels);
	// Takes the id, not the world pointer; don't use the pixels after this call.
	PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL);
	// The table has no matching check-in for the output world.
	PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
} PF_SmartRenderCallbacks;

typedef struct {
	PF_SmartRenderInput* input;
	PF_SmartRenderCallbacks* cb;
} PF_SmartRenderExtra;
