// Effect plug-in interface of After Effects-compatible hosts: the scalar types, records, selectors,
// flags and error codes that the Tilvane module and the host core exchange.
//
// Written for this project from the interface's published behaviour. Every record has the host's
// size and alignment and every declared field the host's offset and type (pf_layout_checks.h
// asserts them); fields and slots the module never uses are kept under their host names, or as
// reserved words and opaque pointers, only to hold the layout.
#pragma once

#include <cstdint>

// ---- Scalars -------------------------------------------------------------------------------------

typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef char A_char;
typedef unsigned char A_u_char;
typedef uint64_t A_u_longlong;
typedef double A_FpLong;
typedef float A_FpShort;
typedef A_FpLong PF_FpLong;
typedef A_FpShort PF_FpShort;

typedef A_long PF_Err;
typedef A_long PF_Cmd;
typedef A_long PF_Fixed;  // signed 16.16 fixed point: value = raw / 65536
typedef A_char PF_Boolean;  // one signed byte, as the host declares it
typedef A_long PF_ParamIndex;
typedef A_long PF_ParamType;
typedef A_long PF_ParamFlags;
typedef A_long PF_ParamUIFlags;
typedef A_long PF_OutFlags;
typedef A_long PF_OutFlags2;
typedef A_long PF_InFlags;
typedef A_long PF_WorldFlags;
typedef A_long PF_Quality;
typedef A_long PF_Field;
typedef A_long PF_ChannelMask;
typedef A_short PF_RenderOutputFlags;
typedef A_long PF_GPU_Framework;
typedef A_long PF_PixelFormat;
typedef A_short PF_ValueDisplayFlags;
typedef A_u_longlong A_HandleSize;

typedef void** PF_Handle;  // a pointer to the host's master pointer
typedef struct _PF_ProgressInfo* PF_ProgPtr;  // opaque to the effect; the host's own per-call record
typedef struct _PF_PixelOpaque* PF_PixelPtr;  // a world's row 0; cast to the pixel type of its depth

struct SPBasicSuite;
struct PF_InData;
struct PF_CustomUIInfo;
typedef struct _PF_LayerAudio* PF_LayerAudio;  // opaque; the audio calls are never made

// ---- Error codes ---------------------------------------------------------------------------------

enum {
	PF_Err_NONE = 0,
	PF_Err_OUT_OF_MEMORY = 4,
	PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
	PF_Err_INVALID_INDEX = 513,
	PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
	PF_Err_INVALID_CALLBACK = 515,
	PF_Err_BAD_CALLBACK_PARAM = 516,
};

// ---- Command selectors ---------------------------------------------------------------------------

enum {
	PF_Cmd_ABOUT = 0,
	PF_Cmd_GLOBAL_SETUP = 1,
	PF_Cmd_PARAMS_SETUP = 4,
	PF_Cmd_RENDER = 11,
	PF_Cmd_SMART_PRE_RENDER = 23,
	PF_Cmd_SMART_RENDER = 24,
};

// ---- Versions and flags --------------------------------------------------------------------------

// The interface version this module is written against (PF_InData.version as the host fills it).
enum { PF_PLUG_IN_VERSION = 13, PF_PLUG_IN_SUBVERS = 28 };
enum { PF_AE_PLUG_IN_VERSION = 13, PF_AE_PLUG_IN_SUBVERS = 28 };

typedef struct {
	A_short major;
	A_short minor;
} PF_SpecVersion;

enum { PF_Stage_DEVELOP = 0, PF_Stage_ALPHA = 1, PF_Stage_BETA = 2, PF_Stage_RELEASE = 3 };

// The low three bits of major in bits 19-21 and the next four in 26-29, minor in 15-18, patch level
// in 11-14, stage in 9-10, build in 0-8.
constexpr A_u_long PF_VERSION(A_u_long major, A_u_long minor, A_u_long bug, A_u_long stage,
                              A_u_long build) {
	return (((major >> 3) & 0xFu) << 26) | ((major & 0x7u) << 19) | ((minor & 0xFu) << 15) |
	       ((bug & 0xFu) << 11) | ((stage & 0x3u) << 9) | (build & 0x1FFu);
}

enum : A_long {
	PF_OutFlag_NONE = 0,
	PF_OutFlag_USE_OUTPUT_EXTENT = 0x00000040,
	PF_OutFlag_DISPLAY_ERROR_MESSAGE = 0x00000100,
	PF_OutFlag_DEEP_COLOR_AWARE = 0x02000000,
};

enum : A_long {
	PF_OutFlag2_NONE = 0,
	PF_OutFlag2_SUPPORTS_SMART_RENDER = 0x00000400,
	PF_OutFlag2_FLOAT_COLOR_AWARE = 0x00001000,
	PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 0x08000000,
};

enum : A_long { PF_WorldFlag_DEEP = 1 << 0, PF_WorldFlag_WRITEABLE = 1 << 1 };

// Four-character pixel format codes, first character in the least significant byte.
enum : A_long {
	PF_PixelFormat_ARGB32 = 0x62677261,   // 'argb'
	PF_PixelFormat_ARGB64 = 0x36316561,   // 'ae16'
	PF_PixelFormat_ARGB128 = 0x32336561,  // 'ae32'
	PF_PixelFormat_INVALID = 0x66646162,  // 'badf'
};

// ---- Geometry and pixels -------------------------------------------------------------------------

typedef struct {
	A_long left, top, right, bottom;
} PF_LRect;  // empty when left >= right or top >= bottom
typedef PF_LRect PF_Rect;
typedef PF_LRect PF_UnionableRect;

typedef struct {
	A_long h, v;
} PF_Point;

typedef struct {
	A_long num;
	A_u_long den;
} PF_RationalScale;

enum { PF_MAX_CHAN8 = 255, PF_MAX_CHAN16 = 32768 };  // white of 8- and 16-bit pixels
enum : A_long { PF_ChannelMask_ARGB = 0xF };       // every channel of a render request

// 8-bit ARGB, 0..255.
typedef struct {
	A_u_char alpha, red, green, blue;
} PF_Pixel;
typedef PF_Pixel PF_Pixel8;

// 16-bit ARGB, 0..32768: white is 32768, not 65535.
typedef struct {
	A_u_short alpha, red, green, blue;
} PF_Pixel16;

// 32-bit float ARGB, 1.0 = full.
typedef struct {
	PF_FpShort alpha, red, green, blue;
} PF_PixelFloat;
typedef PF_PixelFloat PF_Pixel32;

// An image buffer: `data` addresses row 0, rows are `rowbytes` apart (may be padded).
typedef struct PF_LayerDef {
	void* reserved0;
	void* reserved1;
	PF_WorldFlags world_flags;
	PF_PixelPtr data;
	A_long rowbytes;
	A_long width;
	A_long height;
	PF_UnionableRect extent_hint;
	void* platform_ref;
	A_long reserved_long1;
	void* reserved_long4;
	PF_RationalScale pix_aspect_ratio;
	void* reserved_long2;
	A_long origin_x;
	A_long origin_y;
	A_long reserved_long3;
	A_long dephault;
} PF_LayerDef;
typedef PF_LayerDef PF_EffectWorld;

// ---- Parameters ----------------------------------------------------------------------------------

enum : A_long {
	PF_Param_LAYER = 0,
	PF_Param_SLIDER = 1,
	PF_Param_FIX_SLIDER = 2,
	PF_Param_ANGLE = 3,
	PF_Param_CHECKBOX = 4,
	PF_Param_COLOR = 5,
	PF_Param_POINT = 6,
	PF_Param_POPUP = 7,
};

enum : PF_ValueDisplayFlags { PF_ValueDisplayFlag_NONE = 0, PF_ValueDisplayFlag_PERCENT = 1 };

enum { PF_MAX_EFFECT_NAME_LEN = 31, PF_MAX_EFFECT_PARAM_NAME_LEN = 31, PF_MAX_EFFECT_MSG_LEN = 255 };

typedef A_char PF_ValueDisplayStr[32];

typedef struct {
	PF_Fixed value;
	PF_ValueDisplayStr value_str;
	PF_ValueDisplayStr value_desc;
	PF_Fixed valid_min, valid_max;
	PF_Fixed slider_min, slider_max;
	PF_Fixed dephault;
	A_short precision;
	PF_ValueDisplayFlags display_flags;
} PF_FixedSliderDef;

typedef struct {
	PF_Fixed value;
	PF_Fixed dephault;
	PF_Fixed valid_min, valid_max;
} PF_AngleDef;

typedef struct {
	A_long value;
	PF_Boolean dephault;
	A_char reserved;
	A_short reserved1;
	union {
		const A_char* nameptr;
	} u;
} PF_CheckBoxDef;

typedef struct {
	A_long value;
	A_short num_choices;
	A_short dephault;
	union {
		const A_char* namesptr;
	} u;
} PF_PopupDef;

typedef struct {
	PF_Fixed x_value;
	PF_Fixed y_value;
	A_char reserved[3];
	PF_Boolean restrict_bounds;
	PF_Fixed x_dephault;  // a percentage of the layer's size
	PF_Fixed y_dephault;
} PF_PointDef;

typedef union {
	PF_LayerDef ld;
	PF_FixedSliderDef fd;
	PF_AngleDef ad;
	PF_CheckBoxDef bd;
	PF_PopupDef pd;
	PF_PointDef td;
} PF_ParamDefUnion;

typedef struct PF_ParamDef {
	union {
		A_long id;
		A_long change_flags;
	} uu;
	PF_ParamUIFlags ui_flags;
	A_short ui_width;
	A_short ui_height;
	PF_ParamType param_type;
	A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
	PF_ParamFlags flags;
	A_long unused;
	PF_ParamDefUnion u;
} PF_ParamDef;
typedef PF_ParamDef* PF_ParamDefPtr;
typedef PF_ParamDef** PF_ParamList;

// ---- Callback tables -----------------------------------------------------------------------------

// Iterate callback forms, one per pixel type.
typedef PF_Err (*PF_IteratePixel8Func)(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);
typedef PF_Err (*PF_IteratePixel16Func)(void* refcon, A_long x, A_long y, PF_Pixel16* in,
                                        PF_Pixel16* out);
typedef PF_Err (*PF_IteratePixelFloatFunc)(void* refcon, A_long x, A_long y, PF_PixelFloat* in,
                                           PF_PixelFloat* out);


typedef struct {
	PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
	                         A_long time_step, A_u_long time_scale, PF_ParamDef* param);
	PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
	PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
	PF_Err (*abort)(PF_ProgPtr effect_ref);
	PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
	// Custom user interface and audio: never called, declared for the layout.
	PF_Err (*register_ui)(PF_ProgPtr effect_ref, PF_CustomUIInfo* cust_info);
	PF_Err (*checkout_layer_audio)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long start_time,
	                               A_long duration, A_u_long time_scale, A_u_long rate,
	                               A_long bytes_per_sample, A_long num_channels, A_long fmt_signed,
	                               PF_LayerAudio* audio);
	PF_Err (*checkin_layer_audio)(PF_ProgPtr effect_ref, PF_LayerAudio audio);
	PF_Err (*get_audio_data)(PF_ProgPtr effect_ref, PF_LayerAudio audio, void** data0,
	                         A_long* num_samples0, A_u_long* rate0, A_long* bytes_per_sample0,
	                         A_long* num_channels0, A_long* fmt_signed0);
	void* reserved_str[3];
	void* reserved[10];
} PF_InteractCallbacks;

typedef struct {
	A_FpLong (*atan)(A_FpLong);
	A_FpLong (*atan2)(A_FpLong y, A_FpLong x);
	A_FpLong (*ceil)(A_FpLong);
	A_FpLong (*cos)(A_FpLong);
	A_FpLong (*exp)(A_FpLong);
	A_FpLong (*fabs)(A_FpLong);
	A_FpLong (*floor)(A_FpLong);
	A_FpLong (*fmod)(A_FpLong x, A_FpLong y);
	A_FpLong (*hypot)(A_FpLong x, A_FpLong y);
	A_FpLong (*log)(A_FpLong);
	A_FpLong (*log10)(A_FpLong);
	A_FpLong (*pow)(A_FpLong x, A_FpLong y);
	A_FpLong (*sin)(A_FpLong);
	A_FpLong (*sqrt)(A_FpLong);
	A_FpLong (*tan)(A_FpLong);
	int (*sprintf)(A_char* buffer, const A_char* format, ...);
	A_char* (*strcpy)(A_char* dst, const A_char* src);
	A_FpLong (*asin)(A_FpLong);
	A_FpLong (*acos)(A_FpLong);
	A_long ansi_procs[1];
} PF_ANSICallbacks;

typedef A_long PF_ModeFlags;
typedef A_u_long PF_KernelFlags;

// The sampling parameter block of begin_sampling (never called): only its size is declared.
typedef struct PF_SampPB {
	void* opaque[13];
} PF_SampPB;

// The host's colour conversion table (eight callbacks); never called, declared for the layout.
typedef struct {
	void* procs[8];
} PF_ColorCallbacks;

// The utility table. The module calls only copy, fill and the ANSI table; the other slots hold the
// host's utilities that it never calls, under their names where one is needed for the layout and as
// opaque pointers in between.
typedef struct _PF_UtilCallbacks {
	PF_Err (*begin_sampling)(PF_ProgPtr effect_ref, PF_Quality qual, PF_ModeFlags mf,
	                         PF_SampPB* params);
	void* sampling[6];  // the sampling calls between begin_sampling and convolve
	PF_Err (*convolve)(PF_ProgPtr effect_ref, PF_EffectWorld* src, const PF_Rect* area,
	                   PF_KernelFlags flags, A_long kernel_size, void* a_kernel, void* r_kernel,
	                   void* g_kernel, void* b_kernel, PF_EffectWorld* dst);
	PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
	               PF_Rect* dst_r);
	PF_Err (*fill)(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_Rect* dst_rect,
	               PF_EffectWorld* world);
	PF_Err (*gaussian_kernel)(PF_ProgPtr effect_ref, A_FpLong kRadius, PF_KernelFlags flags,
	                          A_FpLong multiplier, A_long* diameter, void* kernel);
	PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final,
	                  PF_EffectWorld* src, const PF_Rect* area, void* refcon,
	                  PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
	void* iterations[8];  // the other iterate and compositing calls
	PF_Handle (*host_new_handle)(A_u_longlong size);
	void* handles[4];  // the other handle calls
	PF_Err (*app)(PF_ProgPtr effect_ref, A_long selector, ...);
	PF_ANSICallbacks ansi;
	PF_ColorCallbacks colorCB;
	void* platform[13];  // world, platform and colour-space calls up to get_pixel_data16
	PF_Err (*get_pixel_data16)(PF_EffectWorld* world, PF_PixelPtr pixels, PF_Pixel16** pixPP);
	A_long reserved[1];
} PF_UtilCallbacks;

// ---- Per-call records ----------------------------------------------------------------------------

typedef struct {
	PF_FpLong rateF;
	A_short num_channels;
	A_short format;
	A_short sample_size;
} PF_SoundFormatInfo;

typedef struct {
	PF_SoundFormatInfo fi;
	A_long num_samples;
	void* dataP;
} PF_SoundWorld;

typedef struct PF_InData {
	PF_InteractCallbacks inter;
	PF_UtilCallbacks* utils;
	PF_ProgPtr effect_ref;
	PF_Quality quality;
	PF_SpecVersion version;  // the host's interface version
	A_long serial_num;
	A_long appl_id;
	A_long num_params;
	A_long reserved;
	A_long what_cpu;
	A_long what_fpu;
	A_long current_time;
	A_long time_step;
	A_long total_time;
	A_long local_time_step;
	A_u_long time_scale;
	PF_Field field;
	PF_Fixed shutter_angle;
	A_long width;   // the source layer's full-resolution size
	A_long height;
	PF_Rect extent_hint;
	A_long output_origin_x;
	A_long output_origin_y;
	PF_RationalScale downsample_x;
	PF_RationalScale downsample_y;
	PF_RationalScale pixel_aspect_ratio;
	PF_InFlags in_flags;
	PF_Handle global_data;
	PF_Handle sequence_data;
	PF_Handle frame_data;
	A_long start_sampL;
	A_long dur_sampL;
	A_long total_sampL;
	PF_SoundWorld src_snd;
	SPBasicSuite* pica_basicP;
	A_long pre_effect_source_origin_x;
	A_long pre_effect_source_origin_y;
	PF_Fixed shutter_phase;
} PF_InData;

typedef struct PF_OutData {
	A_u_long my_version;
	A_char name[PF_MAX_EFFECT_NAME_LEN + 1];
	PF_Handle global_data;
	A_long num_params;
	PF_Handle sequence_data;
	A_long flat_sdata_size;
	PF_Handle frame_data;
	A_long width;
	A_long height;
	PF_Point origin;
	PF_OutFlags out_flags;
	A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
	A_long start_sampL;
	A_long dur_sampL;
	PF_SoundWorld dest_snd;
	PF_OutFlags2 out_flags2;
} PF_OutData;

// ---- Entry points --------------------------------------------------------------------------------

typedef PF_Err (*PF_MainEntryFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                   PF_ParamDef* params[], PF_LayerDef* output, void* extra);

typedef struct _PF_PluginData* PF_PluginDataPtr;  // the host's, handed back unchanged

typedef PF_Err (*PF_PluginDataCB2)(PF_PluginDataPtr inPtr, const A_u_char* inNameZ,
                                   const A_u_char* inMatchNameZ, const A_u_char* inCategoryZ,
                                   const A_u_char* inEntryPointNameZ, A_long inkind,
                                   A_long inApiVersionMajor, A_long inApiVersionMinor,
                                   A_long inReservedInfo, const A_u_char* inSupportURLZ);

typedef PF_Err (*PF_PluginDataEntryFunc2)(PF_PluginDataPtr inPtr,
                                          PF_PluginDataCB2 inPluginDataCallBackPtr,
                                          SPBasicSuite* inSPBasicSuitePtr, const char* inHostName,
                                          const char* inHostVersion);

