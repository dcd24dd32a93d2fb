// Compile-time checks that the declarations in hostapi/ lay the host's records out as the host
// does on x64 (Windows and Linux alike): every record's size and alignment, every field's offset and
// type, every callback slot's signature, and the constants and suite names the module and the
// host core use. Included by one source file of the module and one of the host core, so a
// drift stops both builds. The facts are the host's measured layout, one assertion each; the CTest
// test host_layout_table checks that this list still states every fact of the measured table.
#pragma once

#include "hostapi/pf_effect.h"
#include "hostapi/pf_pipl.h"
#include "hostapi/pf_suites.h"

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tilvane::layout {

// A type written as the table writes it: i4 / u2 / f8 for scalars, p<pointee>, a<n>x<element>,
// S<size> or U<size> for a struct or union (S? when it is opaque), F<ret>(<args>) for a function.
struct Descriptor {
	// A fixed array is used because the text is built during compilation and returned by value. A
	// descriptor longer than 512 characters stops the build, since constant evaluation rejects a
	// write past the end of the array.
	char text[512] = {};
	// Number of characters in use. The text is not treated as null-terminated, so readers must go
	// through View(), which takes its length from here.
	std::size_t length = 0;

	// Appends one character at a time and moves length along with it. It returns the object so
	// that appends can be chained, and an empty view leaves the text unchanged.
	constexpr Descriptor& operator+=(std::string_view s) {
		for (char c : s) text[length++] = c;
		return *this;
	}
	// Copies just the used part of the other descriptor, not its whole 512-byte buffer. This is
	// how the text of a nested type is joined to the text of the type around it.
	constexpr Descriptor& operator+=(const Descriptor& d) { return *this += d.View(); }
	// Appends n in decimal without leading zeros. The remainders come out lowest digit first, so
	// they are parked in a small buffer and copied back in reverse: 408 is stored as 8, 0, 4 and
	// written as "408".
	constexpr Descriptor& Number(std::size_t n) {
		// Twenty digits are enough for the largest 64-bit value, 18446744073709551615.
		char digits[20] = {};
		int count = 0;
		// The test stands at the end so that zero still yields one digit, "0", instead of an empty
		// string.
		do {
			digits[count++] = char('0' + n % 10);
			n /= 10;
		} while (n);
		while (count) text[length++] = digits[--count];
		return *this;
	}
	// The view points into this object, so it is valid only as long as the Descriptor lives.
	// Appending later does not lengthen a view that was already taken.
	constexpr std::string_view View() const { return {text, length}; }
};

// True when sizeof(T) is well formed, so an incomplete type gives false rather than a compile
// error. The answer for a type must be the same wherever it is asked: defining a struct after it
// has been tested as opaque would make the program ill-formed, with no diagnostic promised.
template <class T>
concept Complete = requires { sizeof(T); };

// Declared ahead of its definition because the two templates need each other: FunctionDescriptor
// describes return and parameter types through Describe, and Describe hands function types to
// FunctionDescriptor.
template <class T>
constexpr Descriptor Describe();

// Left undefined on purpose of matching: a function type must fit one of the two specialisations
// below or the build stops. A noexcept function type fits neither, because noexcept is part of the
// type.
template <class F>
struct FunctionDescriptor;

// Handles functions with a fixed parameter list. The variadic specialisation below also ends up
// here, so the spelling of a signature is decided in one place.
template <class R, class... Args>
struct FunctionDescriptor<R(Args...)> {
	// Writes F, the return type, then the parameters in parentheses. For a function taking two
	// doubles and returning a double the result is "Ff8(f8,f8)"; the leading p seen in the table
	// comes from the pointer branch of Describe.
	static constexpr Descriptor Get(bool variadic = false) {
		Descriptor d;
		d += "F";
		d += Describe<R>();
		d += "(";
		// Tracks whether a comma is due. The fold below runs over the comma operator, which works
		// left to right, so parameters appear in declaration order. With no parameters the fold
		// does nothing and first stays true, giving "()".
		bool first = true;
		((d += (first ? "" : ","), d += Describe<Args>(), first = false), ...);
		// The ellipsis needs a comma only after a named parameter. Two char pointers and an
		// ellipsis give "(pi1,pi1,...)", while a lone ellipsis gives "(...)".
		if (variadic) d += first ? "..." : ",...";
		d += ")";
		return d;
	}
};

// A C-style ellipsis is part of the function type, so R(Args...) does not match it and this second
// form is needed. It strips the ellipsis and passes true so that the shared code writes it back.
template <class R, class... Args>
struct FunctionDescriptor<R(Args..., ...)> {
	static constexpr Descriptor Get() { return FunctionDescriptor<R(Args...)>::Get(true); }
};

// Recurses through pointers, arrays and signatures until it reaches a scalar, void or a record.
// Top-level const and volatile are dropped at each step, so const char* and char* both read "pi1"
// and a difference in constness alone is not detected. The order of the branches matters, because
// sizeof may be applied only after void, functions and incomplete types are out of the way.
template <class T>
constexpr Descriptor Describe() {
	using U = std::remove_cv_t<T>;
	Descriptor d;
	// Void has no standard size, so it gets a plain "v" before any branch that measures the type.
	// A void** becomes "ppv".
	if constexpr (std::is_void_v<U>) {
		d += "v";
	} else if constexpr (std::is_enum_v<U>) {
		// An enum reads as the integer that stores it, so an enum stored in an int satisfies an
		// "i4" row. An enum without a fixed underlying type leaves that choice to the compiler,
		// which could turn the same row into "u4".
		return Describe<std::underlying_type_t<U>>();
	} else if constexpr (std::is_integral_v<U>) {
		// The number is in bytes, not bits. Plain char reads as "i1" because it is signed by
		// default on x64 Windows and Linux; a compiler switch that makes char unsigned would fail
		// the "i1" rows. A C++ bool counts as unsigned and reads "u1".
		d += std::is_signed_v<U> ? "i" : "u";
		d.Number(sizeof(U));
	} else if constexpr (std::is_floating_point_v<U>) {
		// The size tells float from double: "f4" and "f8".
		d += "f";
		d.Number(sizeof(U));
	} else if constexpr (std::is_pointer_v<U>) {
		// The pointee is described in full, so a change in the size of a record also shows up in
		// the rows that merely point to it. PF_ParamDef** reads "ppS176".
		d += "p";
		// A record that points to its own type does not cause endless recursion, because records
		// are written by size and their members are not visited.
		d += Describe<std::remove_pointer_t<U>>();
	} else if constexpr (std::is_array_v<U>) {
		// Takes one dimension off at a time, outermost first. A char[32] becomes "a32xi1", and an
		// array of three void pointers becomes "a3xpv".
		d += "a";
		d.Number(std::extent_v<U>);
		d += "x";
		d += Describe<std::remove_extent_t<U>>();
	} else if constexpr (std::is_function_v<U>) {
		// Function types come here mostly by way of the pointer branch, which has already written
		// its p. They must be caught before the size branches, since a function has no size.
		d += FunctionDescriptor<U>::Get();
	} else if constexpr (!Complete<U>) {
		// Must come before the branch that uses sizeof, which would not compile for an incomplete
		// type. The tag is S? whatever kind of record it is. If an opaque type is later given a
		// body, its rows change to a size and fail.
		d += "S?";
	} else {
		// Only the kind and size are written, so different records of equal size look the same:
		// PF_LRect and PF_PixelFloat are both "S16". The TILVANE_OFF rows are what tell their
		// contents apart.
		d += std::is_union_v<U> ? "U" : "S";
		d.Number(sizeof(U));
	}
	return d;
}

// Builds the text for T and compares it, length included, with the expected one. The temporary
// Descriptor lives until the end of the full expression, so the view into it is still valid during
// the comparison.
template <class T>
constexpr bool Is(std::string_view descriptor) {
	return Describe<T>().View() == descriptor;
}

}  // namespace tilvane::layout

// The key must be a string literal, because it is joined to the message by literal concatenation.
// The descriptor repeats the size and adds the one thing sizeof cannot tell, whether the record is
// a struct or a union.
#define TILVANE_SIZE(key, bytes, descriptor, Record)                                    \
	static_assert(sizeof(Record) == (bytes), "size of " key);                           \
	static_assert(tilvane::layout::Is<Record>(descriptor), "kind of " key)
// Alignment needs its own check because size and offsets can survive a change of packing. With
// 4-byte packing, PF_CheckBoxDef would still be 16 bytes with u at offset 8, and only this
// assertion would notice that its alignment fell from 8 to 4.
#define TILVANE_ALIGN(key, bytes, Record) static_assert(alignof(Record) == (bytes), "alignment of " key)
// The last argument may be a path such as u.ad.value, so nested members can be checked from the
// outer record. The member access inside decltype must stay without extra parentheses: as written
// it yields the declared type of the member, while a parenthesised one would yield a reference,
// which Describe does not report as a pointer, array or scalar. declval supplies an object without
// constructing one.
#define TILVANE_OFF(key, offset, descriptor, Record, ...)                                       \
	static_assert(offsetof(Record, __VA_ARGS__) == (offset), "offset of " key);                  \
	static_assert(tilvane::layout::Is<decltype(std::declval<Record&>().__VA_ARGS__)>(descriptor), \
	              "type of " key)
// Checks a function pointer type by itself, without its place in a record. The type comes last and
// variadic, so a type spelled with commas still reaches both assertions whole.
#define TILVANE_SIG(key, bytes, descriptor, ...)                                 \
	static_assert(sizeof(__VA_ARGS__) == (bytes), "size of " key);               \
	static_assert(tilvane::layout::Is<__VA_ARGS__>(descriptor), "signature of " key)
// Makes the same two tests as TILVANE_SIG but words the message for a plain alias. The size test
// is separate so that a wrong width is reported as such, beside the full descriptor mismatch.
#define TILVANE_TYPE(key, bytes, descriptor, Type)                     \
	static_assert(sizeof(Type) == (bytes), "size of " key);            \
	static_assert(tilvane::layout::Is<Type>(descriptor), "type of " key)
// Compares by value, so the type of the constant is not checked here. The expression must be
// usable at compile time and comparable with an integer, which a scoped enum is not.
#define TILVANE_VAL(key, value, ...) static_assert((__VA_ARGS__) == (value), "value of " key)
// The name must be a char array or a literal, since sizeof on a pointer would give 8 whatever the
// text. The array size includes the terminator, hence length + 1: 15 characters need 16 bytes. The
// length test also catches an embedded null, at which string_view would stop reading.
#define TILVANE_STR(key, length, text, name)                                          \
	static_assert(sizeof(name) == (length) + 1, "length of " key);                    \
	static_assert(std::string_view(name) == std::string_view(text), "text of " key)

// PF_ANSICallbacks
TILVANE_SIZE("PF_ANSICallbacks", 160, "S160", PF_ANSICallbacks);
// Nineteen pointers fill offsets 0 to 151, and the 4-byte array at 152 ends at 156. The 8-byte
// alignment then rounds the record up to 160.
TILVANE_ALIGN("PF_ANSICallbacks", 8, PF_ANSICallbacks);
// These rows are sorted by member name, not by offset, so the declaration order has to be read
// from the numbers: atan is the first slot and acos the last function pointer.
TILVANE_OFF("PF_ANSICallbacks.acos", 144, "pFf8(f8)", PF_ANSICallbacks, acos);
// An array of one element keeps the "a1x" prefix, so replacing it with a plain 4-byte integer
// would fail the type test though no byte had moved.
TILVANE_OFF("PF_ANSICallbacks.ansi_procs", 152, "a1xi4", PF_ANSICallbacks, ansi_procs);
TILVANE_OFF("PF_ANSICallbacks.asin", 136, "pFf8(f8)", PF_ANSICallbacks, asin);
TILVANE_OFF("PF_ANSICallbacks.atan", 0, "pFf8(f8)", PF_ANSICallbacks, atan);
TILVANE_OFF("PF_ANSICallbacks.atan2", 8, "pFf8(f8,f8)", PF_ANSICallbacks, atan2);
TILVANE_OFF("PF_ANSICallbacks.ceil", 16, "pFf8(f8)", PF_ANSICallbacks, ceil);
TILVANE_OFF("PF_ANSICallbacks.cos", 24, "pFf8(f8)", PF_ANSICallbacks, cos);
TILVANE_OFF("PF_ANSICallbacks.exp", 32, "pFf8(f8)", PF_ANSICallbacks, exp);
TILVANE_OFF("PF_ANSICallbacks.fabs", 40, "pFf8(f8)", PF_ANSICallbacks, fabs);
TILVANE_OFF("PF_ANSICallbacks.floor", 48, "pFf8(f8)", PF_ANSICallbacks, floor);
TILVANE_OFF("PF_ANSICallbacks.fmod", 56, "pFf8(f8,f8)", PF_ANSICallbacks, fmod);
TILVANE_OFF("PF_ANSICallbacks.hypot", 64, "pFf8(f8,f8)", PF_ANSICallbacks, hypot);
TILVANE_OFF("PF_ANSICallbacks.log", 72, "pFf8(f8)", PF_ANSICallbacks, log);
TILVANE_OFF("PF_ANSICallbacks.log10", 80, "pFf8(f8)", PF_ANSICallbacks, log10);
TILVANE_OFF("PF_ANSICallbacks.pow", 88, "pFf8(f8,f8)", PF_ANSICallbacks, pow);
TILVANE_OFF("PF_ANSICallbacks.sin", 96, "pFf8(f8)", PF_ANSICallbacks, sin);
// The ellipsis is part of the slot's type. A declaration with just the two pointers would have the
// same size and offset, and the descriptor is what tells them apart.
TILVANE_OFF("PF_ANSICallbacks.sprintf", 120, "pFi4(pi1,pi1,...)", PF_ANSICallbacks, sprintf);
TILVANE_OFF("PF_ANSICallbacks.sqrt", 104, "pFf8(f8)", PF_ANSICallbacks, sqrt);
// The p after F belongs to the return type, a char pointer, while the p before F says that the
// member is a pointer to a function.
TILVANE_OFF("PF_ANSICallbacks.strcpy", 128, "pFpi1(pi1,pi1)", PF_ANSICallbacks, strcpy);
TILVANE_OFF("PF_ANSICallbacks.tan", 112, "pFf8(f8)", PF_ANSICallbacks, tan);
// These rows read the member's type through decltype on the class, apart from its offset. A
// changed signature fails both its TILVANE_OFF and its TILVANE_SIG row, so the two have to be
// edited together.
TILVANE_SIG("PF_ANSICallbacks.acos", 8, "pFf8(f8)", decltype(PF_ANSICallbacks::acos));
TILVANE_SIG("PF_ANSICallbacks.asin", 8, "pFf8(f8)", decltype(PF_ANSICallbacks::asin));
TILVANE_SIG("PF_ANSICallbacks.atan", 8, "pFf8(f8)", decltype(PF_ANSICallbacks::atan));
TILVANE_SIG("PF_ANSICallbacks.atan2", 8, "pFf8(f8,f8)", decltype(PF_ANSICallbacks::atan2));
TILVANE_SIG("PF_ANSICallbacks.ceil", 8, "pFf8(f8)", decltype(PF_ANSICallbacks::ceil));
TILVANE_SIG("PF_ANSICallbacks.cos", 8, "pFf8(f8)", decltype(PF_ANSICallbacks::cos));
TILVANE_SIG("PF_ANSICallbacks.exp", 8, "pFf8(f8)", decltype(PF_ANSICallbacks::exp));
TILVANE_SIG("PF_ANSICallbacks.fabs", 8, "pFf8(f8)", decltype(PF_ANSICallbacks::fabs));
TILVANE_SIG("PF_ANSICallbacks.floor", 8, "pFf8(f8)", decltype(PF_ANSICallbacks::floor));
TILVANE_SIG("PF_ANSICallbacks.fmod", 8, "pFf8(f8,f8)", decltype(PF_ANSICallbacks::fmod));
TILVANE_SIG("PF_ANSICallbacks.hypot", 8, "pFf8(f8,f8)", decltype(PF_ANSICallbacks::hypot));
TILVANE_SIG("PF_ANSICallbacks.log", 8, "pFf8(f8)", decltype(PF_ANSICallbacks::log));
TILVANE_SIG("PF_ANSICallbacks.log10", 8, "pFf8(f8)", decltype(PF_ANSICallbacks::log10));
TILVANE_SIG("PF_ANSICallbacks.pow", 8, "pFf8(f8,f8)", decltype(PF_ANSICallbacks::pow));
TILVANE_SIG("PF_ANSICallbacks.sin", 8, "pFf8(f8)", decltype(PF_ANSICallbacks::sin));
TILVANE_SIG("PF_ANSICallbacks.sprintf", 8, "pFi4(pi1,pi1,...)", decltype(PF_ANSICallbacks::sprintf));
TILVANE_SIG("PF_ANSICallbacks.sqrt", 8, "pFf8(f8)", decltype(PF_ANSICallbacks::sqrt));
TILVANE_SIG("PF_ANSICallbacks.strcpy", 8, "pFpi1(pi1,pi1)", decltype(PF_ANSICallbacks::strcpy));
TILVANE_SIG("PF_ANSICallbacks.tan", 8, "pFf8(f8)", decltype(PF_ANSICallbacks::tan));

// PF_AngleDef
TILVANE_SIZE("PF_AngleDef", 16, "S16", PF_AngleDef);
// Four 4-byte integers at 0, 4, 8 and 12 give 16 bytes with no padding.
TILVANE_ALIGN("PF_AngleDef", 4, PF_AngleDef);
TILVANE_OFF("PF_AngleDef.dephault", 4, "i4", PF_AngleDef, dephault);
TILVANE_OFF("PF_AngleDef.valid_max", 12, "i4", PF_AngleDef, valid_max);
TILVANE_OFF("PF_AngleDef.valid_min", 8, "i4", PF_AngleDef, valid_min);
TILVANE_OFF("PF_AngleDef.value", 0, "i4", PF_AngleDef, value);

// PF_CheckBoxDef
TILVANE_SIZE("PF_CheckBoxDef", 16, "S16", PF_CheckBoxDef);
// The pointer inside u sets the alignment to 8. The members before it take 4 + 1 + 1 + 2 = 8
// bytes, so u starts at 8 without hidden padding; dropping either reserved member would leave a
// hole there.
TILVANE_ALIGN("PF_CheckBoxDef", 8, PF_CheckBoxDef);
TILVANE_OFF("PF_CheckBoxDef.dephault", 4, "i1", PF_CheckBoxDef, dephault);
TILVANE_OFF("PF_CheckBoxDef.reserved", 5, "i1", PF_CheckBoxDef, reserved);
TILVANE_OFF("PF_CheckBoxDef.reserved1", 6, "i2", PF_CheckBoxDef, reserved1);
TILVANE_OFF("PF_CheckBoxDef.u", 8, "U8", PF_CheckBoxDef, u);
// A union member starts where the union starts, so the path u.nameptr has the same offset as u
// itself.
TILVANE_OFF("PF_CheckBoxDef.u.nameptr", 8, "pi1", PF_CheckBoxDef, u.nameptr);
TILVANE_OFF("PF_CheckBoxDef.value", 0, "i4", PF_CheckBoxDef, value);

// PF_CheckoutResult
TILVANE_SIZE("PF_CheckoutResult", 76, "S76", PF_CheckoutResult);
// With 4-byte alignment the record ends exactly where its last array does: 52 + 6 × 4 = 76. That
// size reappears as "pS76" in the checkout_layer signature, so a new field here would break that
// row too.
TILVANE_ALIGN("PF_CheckoutResult", 4, PF_CheckoutResult);
TILVANE_OFF("PF_CheckoutResult.max_result_rect", 16, "S16", PF_CheckoutResult, max_result_rect);
TILVANE_OFF("PF_CheckoutResult.par", 32, "S8", PF_CheckoutResult, par);
TILVANE_OFF("PF_CheckoutResult.ref_height", 48, "i4", PF_CheckoutResult, ref_height);
TILVANE_OFF("PF_CheckoutResult.ref_width", 44, "i4", PF_CheckoutResult, ref_width);
TILVANE_OFF("PF_CheckoutResult.reserved", 52, "a6xi4", PF_CheckoutResult, reserved);
// Three bytes after the flag at 40 fill offsets 41 to 43, which brings ref_width to the 4-byte
// boundary at 44.
TILVANE_OFF("PF_CheckoutResult.reservedB", 41, "a3xi1", PF_CheckoutResult, reservedB);
TILVANE_OFF("PF_CheckoutResult.result_rect", 0, "S16", PF_CheckoutResult, result_rect);
TILVANE_OFF("PF_CheckoutResult.solid", 40, "i1", PF_CheckoutResult, solid);

// PF_DeletePreRenderDataFunc
TILVANE_SIG("PF_DeletePreRenderDataFunc", 8, "pFv(pv)", PF_DeletePreRenderDataFunc);

// PF_EffectWorld
TILVANE_SIZE("PF_EffectWorld", 120, "S120", PF_EffectWorld);
// No fields are stated under this name. Its size and alignment equal those of PF_LayerDef, so
// "pS120" in a signature fits either of them.
TILVANE_ALIGN("PF_EffectWorld", 8, PF_EffectWorld);

// PF_FilterProc(MainEntry)
TILVANE_SIG("PF_FilterProc(MainEntry)", 8, "pFi4(i4,pS408,pS408,ppS176,pS120,pv)", PF_MainEntryFunc);

// PF_FixedSliderDef
TILVANE_SIZE("PF_FixedSliderDef", 92, "S92", PF_FixedSliderDef);
// The record ends at 90 + 2 = 92, already a multiple of its 4-byte alignment, so there is no tail
// padding.
TILVANE_ALIGN("PF_FixedSliderDef", 4, PF_FixedSliderDef);
TILVANE_OFF("PF_FixedSliderDef.dephault", 84, "i4", PF_FixedSliderDef, dephault);
TILVANE_OFF("PF_FixedSliderDef.display_flags", 90, "i2", PF_FixedSliderDef, display_flags);
// Two 2-byte members share the last four bytes, at 88 and 90. Widening either one would push the
// record past 92.
TILVANE_OFF("PF_FixedSliderDef.precision", 88, "i2", PF_FixedSliderDef, precision);
TILVANE_OFF("PF_FixedSliderDef.slider_max", 80, "i4", PF_FixedSliderDef, slider_max);
TILVANE_OFF("PF_FixedSliderDef.slider_min", 76, "i4", PF_FixedSliderDef, slider_min);
TILVANE_OFF("PF_FixedSliderDef.valid_max", 72, "i4", PF_FixedSliderDef, valid_max);
TILVANE_OFF("PF_FixedSliderDef.valid_min", 68, "i4", PF_FixedSliderDef, valid_min);
TILVANE_OFF("PF_FixedSliderDef.value", 0, "i4", PF_FixedSliderDef, value);
// The two 32-byte text arrays lie back to back: 4 + 32 = 36 starts this one and 36 + 32 = 68
// starts valid_min.
TILVANE_OFF("PF_FixedSliderDef.value_desc", 36, "a32xi1", PF_FixedSliderDef, value_desc);
TILVANE_OFF("PF_FixedSliderDef.value_str", 4, "a32xi1", PF_FixedSliderDef, value_str);

// PF_HandleSuite1
TILVANE_SIZE("PF_HandleSuite1", 48, "S48", PF_HandleSuite1);
// Six function pointers of 8 bytes make up the whole 48 bytes.
TILVANE_ALIGN("PF_HandleSuite1", 8, PF_HandleSuite1);
TILVANE_OFF("PF_HandleSuite1.host_dispose_handle", 24, "pFv(ppv)", PF_HandleSuite1, host_dispose_handle);
TILVANE_OFF("PF_HandleSuite1.host_get_handle_size", 32, "pFu8(ppv)", PF_HandleSuite1, host_get_handle_size);
TILVANE_OFF("PF_HandleSuite1.host_lock_handle", 8, "pFpv(ppv)", PF_HandleSuite1, host_lock_handle);
// A handle is a pointer to a pointer, "ppv", so this slot takes an unsigned 8-byte size and
// returns one.
TILVANE_OFF("PF_HandleSuite1.host_new_handle", 0, "pFppv(u8)", PF_HandleSuite1, host_new_handle);
// The new size comes first and then "pppv", a pointer to the handle. The extra level lets the
// callee store a different handle in the caller's variable, and the "i4" result leaves the return
// value free for a status.
TILVANE_OFF("PF_HandleSuite1.host_resize_handle", 40, "pFi4(u8,pppv)", PF_HandleSuite1, host_resize_handle);
TILVANE_OFF("PF_HandleSuite1.host_unlock_handle", 16, "pFv(ppv)", PF_HandleSuite1, host_unlock_handle);
TILVANE_SIG("PF_HandleSuite1.host_dispose_handle", 8, "pFv(ppv)", decltype(PF_HandleSuite1::host_dispose_handle));
TILVANE_SIG("PF_HandleSuite1.host_get_handle_size", 8, "pFu8(ppv)", decltype(PF_HandleSuite1::host_get_handle_size));
TILVANE_SIG("PF_HandleSuite1.host_lock_handle", 8, "pFpv(ppv)", decltype(PF_HandleSuite1::host_lock_handle));
TILVANE_SIG("PF_HandleSuite1.host_new_handle", 8, "pFppv(u8)", decltype(PF_HandleSuite1::host_new_handle));
TILVANE_SIG("PF_HandleSuite1.host_resize_handle", 8, "pFi4(u8,pppv)", decltype(PF_HandleSuite1::host_resize_handle));
TILVANE_SIG("PF_HandleSuite1.host_unlock_handle", 8, "pFv(ppv)", decltype(PF_HandleSuite1::host_unlock_handle));

// PF_InData
TILVANE_SIZE("PF_InData", 408, "S408", PF_InData);
// The last listed member, shutter_phase at 400, ends at 404. Rounding up to the 8-byte alignment
// gives 408.
TILVANE_ALIGN("PF_InData", 8, PF_InData);
TILVANE_OFF("PF_InData.appl_id", 204, "i4", PF_InData, appl_id);
TILVANE_OFF("PF_InData.current_time", 224, "i4", PF_InData, current_time);
// The scale is embedded by value, so its den is found at 284 + 4 = 288 and downsample_y follows at
// 292.
TILVANE_OFF("PF_InData.downsample_x", 284, "S8", PF_InData, downsample_x);
TILVANE_OFF("PF_InData.downsample_x.den", 288, "u4", PF_InData, downsample_x.den);
TILVANE_OFF("PF_InData.downsample_y", 292, "S8", PF_InData, downsample_y);
TILVANE_OFF("PF_InData.downsample_y.den", 296, "u4", PF_InData, downsample_y.den);
TILVANE_OFF("PF_InData.dur_sampL", 340, "i4", PF_InData, dur_sampL);
// The pointee must stay incomplete. If PF_ProgPtr's target were defined in these headers, the text
// would change from "S?" to a size and each row using it would fail.
TILVANE_OFF("PF_InData.effect_ref", 184, "pS?", PF_InData, effect_ref);
TILVANE_OFF("PF_InData.extent_hint", 260, "S16", PF_InData, extent_hint);
TILVANE_OFF("PF_InData.field", 244, "i4", PF_InData, field);
TILVANE_OFF("PF_InData.frame_data", 328, "ppv", PF_InData, frame_data);
TILVANE_OFF("PF_InData.global_data", 312, "ppv", PF_InData, global_data);
TILVANE_OFF("PF_InData.height", 256, "i4", PF_InData, height);
TILVANE_OFF("PF_InData.in_flags", 308, "i4", PF_InData, in_flags);
// The callback table is held by value, not by pointer. Its 176 bytes push utils to offset 176, so
// adding a slot to PF_InteractCallbacks would shift the fields that follow it here.
TILVANE_OFF("PF_InData.inter", 0, "S176", PF_InData, inter);
TILVANE_OFF("PF_InData.inter.add_param", 16, "pFi4(pS?,i4,pS176)", PF_InData, inter.add_param);
TILVANE_OFF("PF_InData.inter.checkin_param", 8, "pFi4(pS?,pS176)", PF_InData, inter.checkin_param);
TILVANE_OFF("PF_InData.inter.checkout_param", 0, "pFi4(pS?,i4,i4,i4,u4,pS176)", PF_InData, inter.checkout_param);
TILVANE_OFF("PF_InData.local_time_step", 236, "i4", PF_InData, local_time_step);
TILVANE_OFF("PF_InData.num_params", 208, "i4", PF_InData, num_params);
TILVANE_OFF("PF_InData.output_origin_x", 276, "i4", PF_InData, output_origin_x);
TILVANE_OFF("PF_InData.output_origin_y", 280, "i4", PF_InData, output_origin_y);
TILVANE_OFF("PF_InData.pica_basicP", 384, "pS56", PF_InData, pica_basicP);
TILVANE_OFF("PF_InData.pixel_aspect_ratio", 300, "S8", PF_InData, pixel_aspect_ratio);
TILVANE_OFF("PF_InData.pixel_aspect_ratio.den", 304, "u4", PF_InData, pixel_aspect_ratio.den);
TILVANE_OFF("PF_InData.pre_effect_source_origin_x", 392, "i4", PF_InData, pre_effect_source_origin_x);
TILVANE_OFF("PF_InData.pre_effect_source_origin_y", 396, "i4", PF_InData, pre_effect_source_origin_y);
TILVANE_OFF("PF_InData.quality", 192, "i4", PF_InData, quality);
TILVANE_OFF("PF_InData.reserved", 212, "i4", PF_InData, reserved);
TILVANE_OFF("PF_InData.sequence_data", 320, "ppv", PF_InData, sequence_data);
TILVANE_OFF("PF_InData.serial_num", 200, "i4", PF_InData, serial_num);
TILVANE_OFF("PF_InData.shutter_angle", 248, "i4", PF_InData, shutter_angle);
TILVANE_OFF("PF_InData.shutter_phase", 400, "i4", PF_InData, shutter_phase);
// total_sampL ends at 348, but this record holds a double and a pointer and so needs 8-byte
// alignment. Four bytes of padding bring it to 352, and its 32 bytes end at 384, where pica_basicP
// starts.
TILVANE_OFF("PF_InData.src_snd", 352, "S32", PF_InData, src_snd);
TILVANE_OFF("PF_InData.start_sampL", 336, "i4", PF_InData, start_sampL);
TILVANE_OFF("PF_InData.time_scale", 240, "u4", PF_InData, time_scale);
TILVANE_OFF("PF_InData.time_step", 228, "i4", PF_InData, time_step);
TILVANE_OFF("PF_InData.total_sampL", 344, "i4", PF_InData, total_sampL);
TILVANE_OFF("PF_InData.total_time", 232, "i4", PF_InData, total_time);
// The pointer names the full size of its target, so a PF_UtilCallbacks that grew or shrank would
// fail here even though this field kept its own offset.
TILVANE_OFF("PF_InData.utils", 176, "pS552", PF_InData, utils);
// Two 2-byte members make up these 4 bytes, at 196 and 198, and serial_num follows at 200.
TILVANE_OFF("PF_InData.version", 196, "S4", PF_InData, version);
TILVANE_OFF("PF_InData.version.major", 196, "i2", PF_InData, version.major);
TILVANE_OFF("PF_InData.version.minor", 198, "i2", PF_InData, version.minor);
TILVANE_OFF("PF_InData.what_cpu", 216, "i4", PF_InData, what_cpu);
TILVANE_OFF("PF_InData.what_fpu", 220, "i4", PF_InData, what_fpu);
TILVANE_OFF("PF_InData.width", 252, "i4", PF_InData, width);

// PF_InteractCallbacks
TILVANE_SIZE("PF_InteractCallbacks", 176, "S176", PF_InteractCallbacks);
// Nine function pointers take 72 bytes, then three reserved pointers reach 96 and ten more reach
// 96 + 80 = 176. The reserved arrays must keep their lengths, as this record is embedded at the
// start of PF_InData.
TILVANE_ALIGN("PF_InteractCallbacks", 8, PF_InteractCallbacks);
TILVANE_OFF("PF_InteractCallbacks.abort", 24, "pFi4(pS?)", PF_InteractCallbacks, abort);
TILVANE_OFF("PF_InteractCallbacks.add_param", 16, "pFi4(pS?,i4,pS176)", PF_InteractCallbacks, add_param);
TILVANE_OFF("PF_InteractCallbacks.checkin_layer_audio", 56, "pFi4(pS?,pS?)", PF_InteractCallbacks, checkin_layer_audio);
TILVANE_OFF("PF_InteractCallbacks.checkin_param", 8, "pFi4(pS?,pS176)", PF_InteractCallbacks, checkin_param);
// The last parameter, "ppS?", is a pointer to an opaque pointer, which gives the callee a place to
// store its result while the "i4" return value stays free for a status.
TILVANE_OFF("PF_InteractCallbacks.checkout_layer_audio", 48, "pFi4(pS?,i4,i4,i4,u4,u4,i4,i4,i4,ppS?)", PF_InteractCallbacks, checkout_layer_audio);
TILVANE_OFF("PF_InteractCallbacks.checkout_param", 0, "pFi4(pS?,i4,i4,i4,u4,pS176)", PF_InteractCallbacks, checkout_param);
TILVANE_OFF("PF_InteractCallbacks.get_audio_data", 64, "pFi4(pS?,pS?,ppv,pi4,pu4,pi4,pi4,pi4)", PF_InteractCallbacks, get_audio_data);
TILVANE_OFF("PF_InteractCallbacks.progress", 32, "pFi4(pS?,i4,i4)", PF_InteractCallbacks, progress);
TILVANE_OFF("PF_InteractCallbacks.register_ui", 40, "pFi4(pS?,pS?)", PF_InteractCallbacks, register_ui);
TILVANE_OFF("PF_InteractCallbacks.reserved", 96, "a10xpv", PF_InteractCallbacks, reserved);
TILVANE_OFF("PF_InteractCallbacks.reserved_str", 72, "a3xpv", PF_InteractCallbacks, reserved_str);
// Five of the slots have a separate signature row. The audio slots and register_ui are checked
// through their TILVANE_OFF rows alone.
TILVANE_SIG("PF_InteractCallbacks.abort", 8, "pFi4(pS?)", decltype(PF_InteractCallbacks::abort));
TILVANE_SIG("PF_InteractCallbacks.add_param", 8, "pFi4(pS?,i4,pS176)", decltype(PF_InteractCallbacks::add_param));
TILVANE_SIG("PF_InteractCallbacks.checkin_param", 8, "pFi4(pS?,pS176)", decltype(PF_InteractCallbacks::checkin_param));
TILVANE_SIG("PF_InteractCallbacks.checkout_param", 8, "pFi4(pS?,i4,i4,i4,u4,pS176)", decltype(PF_InteractCallbacks::checkout_param));
TILVANE_SIG("PF_InteractCallbacks.progress", 8, "pFi4(pS?,i4,i4)", decltype(PF_InteractCallbacks::progress));

// PF_Iterate8Suite1
TILVANE_SIZE("PF_Iterate8Suite1", 40, "S40", PF_Iterate8Suite1);
// The listed slots lie at 0, 8 and 32, so the 16 bytes from 16 to 31 have no row of their own.
// They are held in place by the offset of iterate_generic and the total of 40.
TILVANE_ALIGN("PF_Iterate8Suite1", 8, PF_Iterate8Suite1);
// The pixel callback is spelled out inside the parameter list. Its two "pS4" arguments point to
// 4-byte pixels, so a callback for a deeper pixel type cannot be put here unnoticed.
TILVANE_OFF("PF_Iterate8Suite1.iterate", 0, "pFi4(pS408,i4,i4,pS120,pS16,pv,pFi4(pv,i4,i4,pS4,pS4),pS120)", PF_Iterate8Suite1, iterate);
// The callback for this slot takes three integers and no pixel pointers, and the slot itself
// receives neither a world nor a rectangle.
TILVANE_OFF("PF_Iterate8Suite1.iterate_generic", 32, "pFi4(i4,pv,pFi4(pv,i4,i4,i4))", PF_Iterate8Suite1, iterate_generic);
// Compared with iterate, there is one more parameter, an 8-byte record passed by pointer just
// before the "pv".
TILVANE_OFF("PF_Iterate8Suite1.iterate_origin", 8, "pFi4(pS408,i4,i4,pS120,pS16,pS8,pv,pFi4(pv,i4,i4,pS4,pS4),pS120)", PF_Iterate8Suite1, iterate_origin);
TILVANE_SIG("PF_Iterate8Suite1.iterate", 8, "pFi4(pS408,i4,i4,pS120,pS16,pv,pFi4(pv,i4,i4,pS4,pS4),pS120)", decltype(PF_Iterate8Suite1::iterate));

// PF_IteratePixel16Func
TILVANE_SIG("PF_IteratePixel16Func", 8, "pFi4(pv,i4,i4,pS8,pS8)", PF_IteratePixel16Func);

// PF_IteratePixel8Func
TILVANE_SIG("PF_IteratePixel8Func", 8, "pFi4(pv,i4,i4,pS4,pS4)", PF_IteratePixel8Func);

// PF_IteratePixelFloatFunc
TILVANE_SIG("PF_IteratePixelFloatFunc", 8, "pFi4(pv,i4,i4,pS16,pS16)", PF_IteratePixelFloatFunc);

// PF_LRect
TILVANE_SIZE("PF_LRect", 16, "S16", PF_LRect);
// The four members have the same type, so swapping two of them would leave size and alignment
// unchanged. The offsets fix the order as left, top, right, bottom.
TILVANE_ALIGN("PF_LRect", 4, PF_LRect);
TILVANE_OFF("PF_LRect.bottom", 12, "i4", PF_LRect, bottom);
TILVANE_OFF("PF_LRect.left", 0, "i4", PF_LRect, left);
TILVANE_OFF("PF_LRect.right", 8, "i4", PF_LRect, right);
TILVANE_OFF("PF_LRect.top", 4, "i4", PF_LRect, top);

// PF_LayerDef
TILVANE_SIZE("PF_LayerDef", 120, "S120", PF_LayerDef);
// The padding in this record lies between members, not at the end: dephault at 116 ends exactly at
// 120.
TILVANE_ALIGN("PF_LayerDef", 8, PF_LayerDef);
// world_flags ends at 20, and the pointer has to start on a multiple of 8, so four bytes are
// skipped. The pointee is opaque, which means that pixel code must cast before it can read through
// this pointer.
TILVANE_OFF("PF_LayerDef.data", 24, "pS?", PF_LayerDef, data);
TILVANE_OFF("PF_LayerDef.dephault", 116, "i4", PF_LayerDef, dephault);
TILVANE_OFF("PF_LayerDef.extent_hint", 44, "S16", PF_LayerDef, extent_hint);
// Nested offset: 44 for the rectangle plus 12 for bottom inside PF_LRect gives 56.
TILVANE_OFF("PF_LayerDef.extent_hint.bottom", 56, "i4", PF_LayerDef, extent_hint.bottom);
TILVANE_OFF("PF_LayerDef.extent_hint.left", 44, "i4", PF_LayerDef, extent_hint.left);
TILVANE_OFF("PF_LayerDef.height", 40, "i4", PF_LayerDef, height);
TILVANE_OFF("PF_LayerDef.origin_x", 104, "i4", PF_LayerDef, origin_x);
TILVANE_OFF("PF_LayerDef.origin_y", 108, "i4", PF_LayerDef, origin_y);
TILVANE_OFF("PF_LayerDef.pix_aspect_ratio", 88, "S8", PF_LayerDef, pix_aspect_ratio);
// The rectangle at 44 ends at 60, and 8-byte alignment moves this pointer to 64.
TILVANE_OFF("PF_LayerDef.platform_ref", 64, "pv", PF_LayerDef, platform_ref);
TILVANE_OFF("PF_LayerDef.reserved0", 0, "pv", PF_LayerDef, reserved0);
TILVANE_OFF("PF_LayerDef.reserved1", 8, "pv", PF_LayerDef, reserved1);
TILVANE_OFF("PF_LayerDef.reserved_long1", 72, "i4", PF_LayerDef, reserved_long1);
TILVANE_OFF("PF_LayerDef.reserved_long2", 96, "pv", PF_LayerDef, reserved_long2);
TILVANE_OFF("PF_LayerDef.reserved_long3", 112, "i4", PF_LayerDef, reserved_long3);
// The numbers in the reserved names do not follow the layout: by offset the order is long1 at 72,
// long4 at 80, long2 at 96 and long3 at 112. Sorting the declarations by name would break these
// rows.
TILVANE_OFF("PF_LayerDef.reserved_long4", 80, "pv", PF_LayerDef, reserved_long4);
TILVANE_OFF("PF_LayerDef.rowbytes", 32, "i4", PF_LayerDef, rowbytes);
TILVANE_OFF("PF_LayerDef.width", 36, "i4", PF_LayerDef, width);
TILVANE_OFF("PF_LayerDef.world_flags", 16, "i4", PF_LayerDef, world_flags);

// PF_OutData
TILVANE_SIZE("PF_OutData", 408, "S408", PF_OutData);
// PF_InData is also 408 bytes, so a signature containing "pS408,pS408" does not show which of the
// two comes first.
TILVANE_ALIGN("PF_OutData", 8, PF_OutData);
// dur_sampL ends at 364 and this record needs 8-byte alignment, so it starts at 368.
TILVANE_OFF("PF_OutData.dest_snd", 368, "S32", PF_OutData, dest_snd);
TILVANE_OFF("PF_OutData.dur_sampL", 360, "i4", PF_OutData, dur_sampL);
TILVANE_OFF("PF_OutData.flat_sdata_size", 64, "i4", PF_OutData, flat_sdata_size);
TILVANE_OFF("PF_OutData.frame_data", 72, "ppv", PF_OutData, frame_data);
// The name ends at 4 + 32 = 36, and the handle moves up to 40. num_params at 48 and
// flat_sdata_size at 64 are likewise followed by four bytes of padding before the next handle.
TILVANE_OFF("PF_OutData.global_data", 40, "ppv", PF_OutData, global_data);
TILVANE_OFF("PF_OutData.height", 84, "i4", PF_OutData, height);
TILVANE_OFF("PF_OutData.my_version", 0, "u4", PF_OutData, my_version);
// The array is one byte longer than PF_MAX_EFFECT_NAME_LEN, which is checked below as 31, and so
// has room for a terminator.
TILVANE_OFF("PF_OutData.name", 4, "a32xi1", PF_OutData, name);
TILVANE_OFF("PF_OutData.num_params", 48, "i4", PF_OutData, num_params);
TILVANE_OFF("PF_OutData.origin", 88, "S8", PF_OutData, origin);
TILVANE_OFF("PF_OutData.out_flags", 96, "i4", PF_OutData, out_flags);
TILVANE_OFF("PF_OutData.out_flags2", 400, "i4", PF_OutData, out_flags2);
// These 256 bytes are PF_MAX_EFFECT_MSG_LEN plus one. They begin at 100, so start_sampL comes
// directly after them at 356.
TILVANE_OFF("PF_OutData.return_msg", 100, "a256xi1", PF_OutData, return_msg);
TILVANE_OFF("PF_OutData.sequence_data", 56, "ppv", PF_OutData, sequence_data);
TILVANE_OFF("PF_OutData.start_sampL", 356, "i4", PF_OutData, start_sampL);
TILVANE_OFF("PF_OutData.width", 80, "i4", PF_OutData, width);

// PF_ParamDef
TILVANE_SIZE("PF_ParamDef", 176, "S176", PF_ParamDef);
// The fixed head takes 56 bytes and the union 120, which gives 176. This total appears as "pS176"
// or "ppS176" wherever a signature passes a parameter definition.
TILVANE_ALIGN("PF_ParamDef", 8, PF_ParamDef);
TILVANE_OFF("PF_ParamDef.flags", 48, "i4", PF_ParamDef, flags);
TILVANE_OFF("PF_ParamDef.name", 16, "a32xi1", PF_ParamDef, name);
TILVANE_OFF("PF_ParamDef.param_type", 12, "i4", PF_ParamDef, param_type);
// unused at 52 ends at 56, already a multiple of 8, so the union needs no padding before it. A
// nested offset below is 56 plus the member's offset in its own record.
TILVANE_OFF("PF_ParamDef.u", 56, "U120", PF_ParamDef, u);
// Worked out as 56 for u, 0 for ad inside the union and 4 for dephault in PF_AngleDef, which gives
// 60.
TILVANE_OFF("PF_ParamDef.u.ad.dephault", 60, "i4", PF_ParamDef, u.ad.dephault);
TILVANE_OFF("PF_ParamDef.u.ad.value", 56, "i4", PF_ParamDef, u.ad.value);
// The same offset as u.ad.dephault but a single byte here. Which member of the union is in use
// therefore decides how many bytes at 60 are meaningful.
TILVANE_OFF("PF_ParamDef.u.bd.dephault", 60, "i1", PF_ParamDef, u.bd.dephault);
// Two unions are nested in this path: 56 for the outer one plus 8 for the inner one gives 64.
TILVANE_OFF("PF_ParamDef.u.bd.u.nameptr", 64, "pi1", PF_ParamDef, u.bd.u.nameptr);
TILVANE_OFF("PF_ParamDef.u.bd.value", 56, "i4", PF_ParamDef, u.bd.value);
// 56 + 84 = 140. The fixed slider keeps its default far behind its value because two 32-byte text
// arrays lie between them.
TILVANE_OFF("PF_ParamDef.u.fd.dephault", 140, "i4", PF_ParamDef, u.fd.dephault);
TILVANE_OFF("PF_ParamDef.u.fd.display_flags", 146, "i2", PF_ParamDef, u.fd.display_flags);
TILVANE_OFF("PF_ParamDef.u.fd.precision", 144, "i2", PF_ParamDef, u.fd.precision);
TILVANE_OFF("PF_ParamDef.u.fd.slider_max", 136, "i4", PF_ParamDef, u.fd.slider_max);
TILVANE_OFF("PF_ParamDef.u.fd.slider_min", 132, "i4", PF_ParamDef, u.fd.slider_min);
TILVANE_OFF("PF_ParamDef.u.fd.valid_max", 128, "i4", PF_ParamDef, u.fd.valid_max);
TILVANE_OFF("PF_ParamDef.u.fd.valid_min", 124, "i4", PF_ParamDef, u.fd.valid_min);
TILVANE_OFF("PF_ParamDef.u.fd.value", 56, "i4", PF_ParamDef, u.fd.value);
TILVANE_OFF("PF_ParamDef.u.ld", 56, "S120", PF_ParamDef, u.ld);
// 56 + 24 = 80, matching the offset of data in PF_LayerDef.
TILVANE_OFF("PF_ParamDef.u.ld.data", 80, "pS?", PF_ParamDef, u.ld.data);
TILVANE_OFF("PF_ParamDef.u.ld.origin_x", 160, "i4", PF_ParamDef, u.ld.origin_x);
TILVANE_OFF("PF_ParamDef.u.ld.width", 92, "i4", PF_ParamDef, u.ld.width);
// 56 + 6 = 62. The popup default is a 2-byte integer, although the popup value at 56 has 4 bytes.
TILVANE_OFF("PF_ParamDef.u.pd.dephault", 62, "i2", PF_ParamDef, u.pd.dephault);
TILVANE_OFF("PF_ParamDef.u.pd.num_choices", 60, "i2", PF_ParamDef, u.pd.num_choices);
TILVANE_OFF("PF_ParamDef.u.pd.u.namesptr", 64, "pi1", PF_ParamDef, u.pd.u.namesptr);
TILVANE_OFF("PF_ParamDef.u.pd.value", 56, "i4", PF_ParamDef, u.pd.value);
// 56 + 11 = 67: the flag sits after the three reserved bytes and directly before x_dephault at 68.
TILVANE_OFF("PF_ParamDef.u.td.restrict_bounds", 67, "i1", PF_ParamDef, u.td.restrict_bounds);
TILVANE_OFF("PF_ParamDef.u.td.x_dephault", 68, "i4", PF_ParamDef, u.td.x_dephault);
TILVANE_OFF("PF_ParamDef.u.td.x_value", 56, "i4", PF_ParamDef, u.td.x_value);
TILVANE_OFF("PF_ParamDef.u.td.y_dephault", 72, "i4", PF_ParamDef, u.td.y_dephault);
TILVANE_OFF("PF_ParamDef.u.td.y_value", 60, "i4", PF_ParamDef, u.td.y_value);
TILVANE_OFF("PF_ParamDef.ui_flags", 4, "i4", PF_ParamDef, ui_flags);
TILVANE_OFF("PF_ParamDef.ui_height", 10, "i2", PF_ParamDef, ui_height);
TILVANE_OFF("PF_ParamDef.ui_width", 8, "i2", PF_ParamDef, ui_width);
TILVANE_OFF("PF_ParamDef.unused", 52, "i4", PF_ParamDef, unused);
// id and change_flags share these four bytes, so storing one overwrites the other.
TILVANE_OFF("PF_ParamDef.uu", 0, "U4", PF_ParamDef, uu);
TILVANE_OFF("PF_ParamDef.uu.change_flags", 0, "i4", PF_ParamDef, uu.change_flags);
TILVANE_OFF("PF_ParamDef.uu.id", 0, "i4", PF_ParamDef, uu.id);

// PF_ParamDefUnion
TILVANE_SIZE("PF_ParamDefUnion", 120, "U120", PF_ParamDefUnion);
// A union is at least as large as its largest member, here ld with 120 bytes, and takes the
// strictest alignment, which is 8 because of the pointers inside. A member larger than 120 bytes
// would enlarge PF_ParamDef as well.
TILVANE_ALIGN("PF_ParamDefUnion", 8, PF_ParamDefUnion);
TILVANE_OFF("PF_ParamDefUnion.ad", 0, "S16", PF_ParamDefUnion, ad);
TILVANE_OFF("PF_ParamDefUnion.bd", 0, "S16", PF_ParamDefUnion, bd);
// The slider needs 92 of the 120 bytes, so the last 28 are not part of it when this member is in
// use.
TILVANE_OFF("PF_ParamDefUnion.fd", 0, "S92", PF_ParamDefUnion, fd);
TILVANE_OFF("PF_ParamDefUnion.ld", 0, "S120", PF_ParamDefUnion, ld);
TILVANE_OFF("PF_ParamDefUnion.pd", 0, "S16", PF_ParamDefUnion, pd);
TILVANE_OFF("PF_ParamDefUnion.td", 0, "S20", PF_ParamDefUnion, td);

// PF_Pixel
TILVANE_SIZE("PF_Pixel", 4, "S4", PF_Pixel);
// Alignment 1 means that a pixel may start at any byte address.
TILVANE_ALIGN("PF_Pixel", 1, PF_Pixel);
// The offsets fix the channel order in memory as alpha, red, green, blue. Four equal bytes in
// another order would pass the size and alignment checks, so these rows are the guard against
// swapped channels.
TILVANE_OFF("PF_Pixel.alpha", 0, "u1", PF_Pixel, alpha);
TILVANE_OFF("PF_Pixel.blue", 3, "u1", PF_Pixel, blue);
TILVANE_OFF("PF_Pixel.green", 2, "u1", PF_Pixel, green);
TILVANE_OFF("PF_Pixel.red", 1, "u1", PF_Pixel, red);

// PF_Pixel16
TILVANE_SIZE("PF_Pixel16", 8, "S8", PF_Pixel16);
// Four 2-byte channels give 8 bytes, which is the "S8" behind the pixel pointers in
// PF_IteratePixel16Func. PF_Point is also 8 bytes, so the descriptor alone does not tell them
// apart.
TILVANE_ALIGN("PF_Pixel16", 2, PF_Pixel16);
TILVANE_OFF("PF_Pixel16.alpha", 0, "u2", PF_Pixel16, alpha);
TILVANE_OFF("PF_Pixel16.blue", 6, "u2", PF_Pixel16, blue);
TILVANE_OFF("PF_Pixel16.green", 4, "u2", PF_Pixel16, green);
TILVANE_OFF("PF_Pixel16.red", 2, "u2", PF_Pixel16, red);

// PF_Pixel32
TILVANE_SIZE("PF_Pixel32", 16, "S16", PF_Pixel32);
// Size and alignment are the same as for PF_PixelFloat, whose channels are checked below; no
// channel offsets are stated under this name.
TILVANE_ALIGN("PF_Pixel32", 4, PF_Pixel32);

// PF_Pixel8
TILVANE_SIZE("PF_Pixel8", 4, "S4", PF_Pixel8);
TILVANE_ALIGN("PF_Pixel8", 1, PF_Pixel8);

// PF_PixelFloat
TILVANE_SIZE("PF_PixelFloat", 16, "S16", PF_PixelFloat);
// The type promises 4-byte alignment although a pixel is 16 bytes long, so vector code cannot
// conclude from the type that a pixel lies on a 16-byte boundary.
TILVANE_ALIGN("PF_PixelFloat", 4, PF_PixelFloat);
TILVANE_OFF("PF_PixelFloat.alpha", 0, "f4", PF_PixelFloat, alpha);
TILVANE_OFF("PF_PixelFloat.blue", 12, "f4", PF_PixelFloat, blue);
TILVANE_OFF("PF_PixelFloat.green", 8, "f4", PF_PixelFloat, green);
TILVANE_OFF("PF_PixelFloat.red", 4, "f4", PF_PixelFloat, red);

// PF_PluginDataCB2
TILVANE_SIG("PF_PluginDataCB2", 8, "pFi4(pS?,pu1,pu1,pu1,pu1,i4,i4,i4,i4,pu1)", PF_PluginDataCB2);

// PF_Point
TILVANE_SIZE("PF_Point", 8, "S8", PF_Point);
// h comes before v, the horizontal part first. Both are "i4", so an exchange would show up in the
// offsets alone.
TILVANE_ALIGN("PF_Point", 4, PF_Point);
TILVANE_OFF("PF_Point.h", 0, "i4", PF_Point, h);
TILVANE_OFF("PF_Point.v", 4, "i4", PF_Point, v);

// PF_PointDef
TILVANE_SIZE("PF_PointDef", 20, "S20", PF_PointDef);
// Both values come first, then three reserved bytes and the flag filling 8 to 11, then both
// defaults at 12 and 16. The last one ends at 20, a multiple of 4, so no padding is added.
TILVANE_ALIGN("PF_PointDef", 4, PF_PointDef);
TILVANE_OFF("PF_PointDef.reserved", 8, "a3xi1", PF_PointDef, reserved);
TILVANE_OFF("PF_PointDef.restrict_bounds", 11, "i1", PF_PointDef, restrict_bounds);
TILVANE_OFF("PF_PointDef.x_dephault", 12, "i4", PF_PointDef, x_dephault);
TILVANE_OFF("PF_PointDef.x_value", 0, "i4", PF_PointDef, x_value);
TILVANE_OFF("PF_PointDef.y_dephault", 16, "i4", PF_PointDef, y_dephault);
TILVANE_OFF("PF_PointDef.y_value", 4, "i4", PF_PointDef, y_value);

// PF_PopupDef
TILVANE_SIZE("PF_PopupDef", 16, "S16", PF_PopupDef);
// 4 + 2 + 2 = 8 bytes precede the union, which places its pointer on an 8-byte boundary without
// padding.
TILVANE_ALIGN("PF_PopupDef", 8, PF_PopupDef);
TILVANE_OFF("PF_PopupDef.dephault", 6, "i2", PF_PopupDef, dephault);
TILVANE_OFF("PF_PopupDef.num_choices", 4, "i2", PF_PopupDef, num_choices);
TILVANE_OFF("PF_PopupDef.u", 8, "U8", PF_PopupDef, u);
TILVANE_OFF("PF_PopupDef.u.namesptr", 8, "pi1", PF_PopupDef, u.namesptr);
TILVANE_OFF("PF_PopupDef.value", 0, "i4", PF_PopupDef, value);

// PF_PreRenderCallbacks
TILVANE_SIZE("PF_PreRenderCallbacks", 16, "S16", PF_PreRenderCallbacks);
// Two function pointers, with checkout_layer first in memory even though GuidMixInPtr is listed
// first.
TILVANE_ALIGN("PF_PreRenderCallbacks", 8, PF_PreRenderCallbacks);
TILVANE_OFF("PF_PreRenderCallbacks.GuidMixInPtr", 8, "pFi4(pS?,u4,pv)", PF_PreRenderCallbacks, GuidMixInPtr);
// "pS44" has the size of PF_RenderRequest and "pS76" that of PF_CheckoutResult. A change in either
// record makes this row fail along with the record's own.
TILVANE_OFF("PF_PreRenderCallbacks.checkout_layer", 0, "pFi4(pS?,i4,i4,pS44,i4,i4,u4,pS76)", PF_PreRenderCallbacks, checkout_layer);
TILVANE_SIG("PF_PreRenderCallbacks.GuidMixInPtr", 8, "pFi4(pS?,u4,pv)", decltype(PF_PreRenderCallbacks::GuidMixInPtr));
TILVANE_SIG("PF_PreRenderCallbacks.checkout_layer", 8, "pFi4(pS?,i4,i4,pS44,i4,i4,u4,pS76)", decltype(PF_PreRenderCallbacks::checkout_layer));

// PF_PreRenderExtra
TILVANE_SIZE("PF_PreRenderExtra", 24, "S24", PF_PreRenderExtra);
// Three pointers, whose descriptors give the sizes of the records behind them: 64 for the input,
// 56 for the output and 16 for the callbacks.
TILVANE_ALIGN("PF_PreRenderExtra", 8, PF_PreRenderExtra);
TILVANE_OFF("PF_PreRenderExtra.cb", 16, "pS16", PF_PreRenderExtra, cb);
TILVANE_OFF("PF_PreRenderExtra.input", 0, "pS64", PF_PreRenderExtra, input);
TILVANE_OFF("PF_PreRenderExtra.output", 8, "pS56", PF_PreRenderExtra, output);

// PF_PreRenderInput
TILVANE_SIZE("PF_PreRenderInput", 64, "S64", PF_PreRenderInput);
// The request fills 0 to 43 and bitdepth ends at 46, so two bytes are skipped before the pointer
// at 48. Two 4-byte members at 56 and 60 then close the record at 64.
TILVANE_ALIGN("PF_PreRenderInput", 8, PF_PreRenderInput);
TILVANE_OFF("PF_PreRenderInput.bitdepth", 44, "i2", PF_PreRenderInput, bitdepth);
TILVANE_OFF("PF_PreRenderInput.device_index", 60, "u4", PF_PreRenderInput, device_index);
TILVANE_OFF("PF_PreRenderInput.gpu_data", 48, "pv", PF_PreRenderInput, gpu_data);
TILVANE_OFF("PF_PreRenderInput.output_request", 0, "S44", PF_PreRenderInput, output_request);
TILVANE_OFF("PF_PreRenderInput.output_request.rect", 0, "S16", PF_PreRenderInput, output_request.rect);
TILVANE_OFF("PF_PreRenderInput.what_gpu", 56, "i4", PF_PreRenderInput, what_gpu);

// PF_PreRenderOutput
TILVANE_SIZE("PF_PreRenderOutput", 56, "S56", PF_PreRenderOutput);
// Two rectangles fill the first 32 bytes, followed by two single bytes and the 2-byte flags, which
// end at 36. Four bytes of padding bring pre_render_data to 40.
TILVANE_ALIGN("PF_PreRenderOutput", 8, PF_PreRenderOutput);
// This has the same type as PF_DeletePreRenderDataFunc: one untyped pointer in, nothing returned.
// An error inside such a function therefore cannot be reported through its result.
TILVANE_OFF("PF_PreRenderOutput.delete_pre_render_data_func", 48, "pFv(pv)", PF_PreRenderOutput, delete_pre_render_data_func);
TILVANE_OFF("PF_PreRenderOutput.flags", 34, "i2", PF_PreRenderOutput, flags);
TILVANE_OFF("PF_PreRenderOutput.max_result_rect", 16, "S16", PF_PreRenderOutput, max_result_rect);
TILVANE_OFF("PF_PreRenderOutput.pre_render_data", 40, "pv", PF_PreRenderOutput, pre_render_data);
TILVANE_OFF("PF_PreRenderOutput.reserved", 33, "i1", PF_PreRenderOutput, reserved);
TILVANE_OFF("PF_PreRenderOutput.result_rect", 0, "S16", PF_PreRenderOutput, result_rect);
TILVANE_OFF("PF_PreRenderOutput.solid", 32, "i1", PF_PreRenderOutput, solid);
TILVANE_SIG("PF_PreRenderOutput.delete_pre_render_data_func", 8, "pFv(pv)", decltype(PF_PreRenderOutput::delete_pre_render_data_func));

// PF_RationalScale
TILVANE_SIZE("PF_RationalScale", 8, "S8", PF_RationalScale);
TILVANE_ALIGN("PF_RationalScale", 4, PF_RationalScale);
// The denominator is unsigned while the numerator is signed. In C++ an expression mixing the two
// converts the numerator to unsigned, so a negative scale needs a cast before dividing.
TILVANE_OFF("PF_RationalScale.den", 4, "u4", PF_RationalScale, den);
TILVANE_OFF("PF_RationalScale.num", 0, "i4", PF_RationalScale, num);

// PF_Rect
TILVANE_SIZE("PF_Rect", 16, "S16", PF_Rect);
// No fields are listed under this name; PF_LRect, which has the same size and alignment, has its
// edges checked above.
TILVANE_ALIGN("PF_Rect", 4, PF_Rect);

// PF_RenderRequest
TILVANE_SIZE("PF_RenderRequest", 44, "S44", PF_RenderRequest);
// 16 for the rectangle, 4 + 4 for field and mask, 1 + 3 for the flag and its filler, and 16 for
// the reserved integers add up to 44. Both render inputs hold this record by value, so their
// bitdepth starts at 44.
TILVANE_ALIGN("PF_RenderRequest", 4, PF_RenderRequest);
TILVANE_OFF("PF_RenderRequest.channel_mask", 20, "i4", PF_RenderRequest, channel_mask);
TILVANE_OFF("PF_RenderRequest.field", 16, "i4", PF_RenderRequest, field);
TILVANE_OFF("PF_RenderRequest.preserve_rgb_of_zero_alpha", 24, "i1", PF_RenderRequest, preserve_rgb_of_zero_alpha);
TILVANE_OFF("PF_RenderRequest.rect", 0, "S16", PF_RenderRequest, rect);
TILVANE_OFF("PF_RenderRequest.reserved", 28, "a4xi4", PF_RenderRequest, reserved);
TILVANE_OFF("PF_RenderRequest.unused", 25, "a3xi1", PF_RenderRequest, unused);

// PF_SmartRenderCallbacks
TILVANE_SIZE("PF_SmartRenderCallbacks", 24, "S24", PF_SmartRenderCallbacks);
// Three slots in memory order: checkout_layer_pixels, checkin_layer_pixels, checkout_output.
TILVANE_ALIGN("PF_SmartRenderCallbacks", 8, PF_SmartRenderCallbacks);
TILVANE_OFF("PF_SmartRenderCallbacks.checkin_layer_pixels", 8, "pFi4(pS?,i4)", PF_SmartRenderCallbacks, checkin_layer_pixels);
// The last parameter is a pointer to a world pointer, so the caller receives the address of a
// world instead of having one filled in.
TILVANE_OFF("PF_SmartRenderCallbacks.checkout_layer_pixels", 0, "pFi4(pS?,i4,ppS120)", PF_SmartRenderCallbacks, checkout_layer_pixels);
TILVANE_OFF("PF_SmartRenderCallbacks.checkout_output", 16, "pFi4(pS?,ppS120)", PF_SmartRenderCallbacks, checkout_output);
TILVANE_SIG("PF_SmartRenderCallbacks.checkin_layer_pixels", 8, "pFi4(pS?,i4)", decltype(PF_SmartRenderCallbacks::checkin_layer_pixels));
TILVANE_SIG("PF_SmartRenderCallbacks.checkout_layer_pixels", 8, "pFi4(pS?,i4,ppS120)", decltype(PF_SmartRenderCallbacks::checkout_layer_pixels));
TILVANE_SIG("PF_SmartRenderCallbacks.checkout_output", 8, "pFi4(pS?,ppS120)", decltype(PF_SmartRenderCallbacks::checkout_output));

// PF_SmartRenderExtra
TILVANE_SIZE("PF_SmartRenderExtra", 16, "S16", PF_SmartRenderExtra);
TILVANE_ALIGN("PF_SmartRenderExtra", 8, PF_SmartRenderExtra);
TILVANE_OFF("PF_SmartRenderExtra.cb", 8, "pS24", PF_SmartRenderExtra, cb);
TILVANE_OFF("PF_SmartRenderExtra.input", 0, "pS72", PF_SmartRenderExtra, input);

// PF_SmartRenderInput
TILVANE_SIZE("PF_SmartRenderInput", 72, "S72", PF_SmartRenderInput);
// pre_render_data takes the place at 48, which moves gpu_data, what_gpu and device_index 8 bytes
// further than in PF_PreRenderInput. The two inputs agree through bitdepth, but after that one
// cannot be read as the other.
TILVANE_ALIGN("PF_SmartRenderInput", 8, PF_SmartRenderInput);
TILVANE_OFF("PF_SmartRenderInput.bitdepth", 44, "i2", PF_SmartRenderInput, bitdepth);
TILVANE_OFF("PF_SmartRenderInput.device_index", 68, "u4", PF_SmartRenderInput, device_index);
TILVANE_OFF("PF_SmartRenderInput.gpu_data", 56, "pv", PF_SmartRenderInput, gpu_data);
TILVANE_OFF("PF_SmartRenderInput.output_request", 0, "S44", PF_SmartRenderInput, output_request);
TILVANE_OFF("PF_SmartRenderInput.output_request.rect", 0, "S16", PF_SmartRenderInput, output_request.rect);
TILVANE_OFF("PF_SmartRenderInput.pre_render_data", 48, "pv", PF_SmartRenderInput, pre_render_data);
TILVANE_OFF("PF_SmartRenderInput.what_gpu", 64, "i4", PF_SmartRenderInput, what_gpu);

// PF_SoundFormatInfo
TILVANE_SIZE("PF_SoundFormatInfo", 16, "S16", PF_SoundFormatInfo);
// The double sets the alignment to 8. Three 2-byte members end at 14, and two bytes of tail
// padding bring the size to 16.
TILVANE_ALIGN("PF_SoundFormatInfo", 8, PF_SoundFormatInfo);
TILVANE_OFF("PF_SoundFormatInfo.format", 10, "i2", PF_SoundFormatInfo, format);
TILVANE_OFF("PF_SoundFormatInfo.num_channels", 8, "i2", PF_SoundFormatInfo, num_channels);
TILVANE_OFF("PF_SoundFormatInfo.rateF", 0, "f8", PF_SoundFormatInfo, rateF);
TILVANE_OFF("PF_SoundFormatInfo.sample_size", 12, "i2", PF_SoundFormatInfo, sample_size);

// PF_SoundWorld
TILVANE_SIZE("PF_SoundWorld", 32, "S32", PF_SoundWorld);
// num_samples ends at 20, so the data pointer moves up to 24 and the record ends at 32. This size
// is what PF_InData.src_snd and PF_OutData.dest_snd embed.
TILVANE_ALIGN("PF_SoundWorld", 8, PF_SoundWorld);
TILVANE_OFF("PF_SoundWorld.dataP", 24, "pv", PF_SoundWorld, dataP);
TILVANE_OFF("PF_SoundWorld.fi", 0, "S16", PF_SoundWorld, fi);
TILVANE_OFF("PF_SoundWorld.num_samples", 16, "i4", PF_SoundWorld, num_samples);

// PF_UnionableRect
TILVANE_SIZE("PF_UnionableRect", 16, "S16", PF_UnionableRect);
TILVANE_ALIGN("PF_UnionableRect", 4, PF_UnionableRect);

// PF_UtilCallbacks
TILVANE_SIZE("PF_UtilCallbacks", 552, "S552", PF_UtilCallbacks);
// Rows are given for a selection of the slots. Between the listed offsets, for example from 96 to
// 159, the layout is held by the next listed offset and the total size.
TILVANE_ALIGN("PF_UtilCallbacks", 8, PF_UtilCallbacks);
// The math table is embedded by value: 208 + 160 = 368, which is where colorCB starts.
TILVANE_OFF("PF_UtilCallbacks.ansi", 208, "S160", PF_UtilCallbacks, ansi);
// 208 for the embedded table plus 24 for cos in PF_ANSICallbacks gives 232. The other ansi rows
// add the same base, for example 208 + 120 = 328 for sprintf.
TILVANE_OFF("PF_UtilCallbacks.ansi.cos", 232, "pFf8(f8)", PF_UtilCallbacks, ansi.cos);
TILVANE_OFF("PF_UtilCallbacks.ansi.sin", 304, "pFf8(f8)", PF_UtilCallbacks, ansi.sin);
TILVANE_OFF("PF_UtilCallbacks.ansi.sprintf", 328, "pFi4(pi1,pi1,...)", PF_UtilCallbacks, ansi.sprintf);
TILVANE_OFF("PF_UtilCallbacks.ansi.sqrt", 312, "pFf8(f8)", PF_UtilCallbacks, ansi.sqrt);
TILVANE_OFF("PF_UtilCallbacks.ansi.strcpy", 336, "pFpi1(pi1,pi1)", PF_UtilCallbacks, ansi.strcpy);
// The slot is variadic after an opaque pointer and an integer, so the compiler does not check the
// types of the arguments that follow.
TILVANE_OFF("PF_UtilCallbacks.app", 200, "pFi4(pS?,i4,...)", PF_UtilCallbacks, app);
TILVANE_OFF("PF_UtilCallbacks.begin_sampling", 0, "pFi4(pS?,i4,i4,pS104)", PF_UtilCallbacks, begin_sampling);
TILVANE_OFF("PF_UtilCallbacks.colorCB", 368, "S64", PF_UtilCallbacks, colorCB);
TILVANE_OFF("PF_UtilCallbacks.convolve", 56, "pFi4(pS?,pS120,pS16,u4,i4,pv,pv,pv,pv,pS120)", PF_UtilCallbacks, convolve);
TILVANE_OFF("PF_UtilCallbacks.copy", 64, "pFi4(pS?,pS120,pS120,pS16,pS16)", PF_UtilCallbacks, copy);
TILVANE_OFF("PF_UtilCallbacks.fill", 72, "pFi4(pS?,pS4,pS16,pS120)", PF_UtilCallbacks, fill);
TILVANE_OFF("PF_UtilCallbacks.gaussian_kernel", 80, "pFi4(pS?,f8,u4,f8,pi4,pv)", PF_UtilCallbacks, gaussian_kernel);
TILVANE_OFF("PF_UtilCallbacks.get_pixel_data16", 536, "pFi4(pS120,pS?,ppS8)", PF_UtilCallbacks, get_pixel_data16);
TILVANE_OFF("PF_UtilCallbacks.host_new_handle", 160, "pFppv(u8)", PF_UtilCallbacks, host_new_handle);
// The signature is identical to PF_Iterate8Suite1.iterate, so the same 8-bit pixel callback fits
// both slots.
TILVANE_OFF("PF_UtilCallbacks.iterate", 88, "pFi4(pS408,i4,i4,pS120,pS16,pv,pFi4(pv,i4,i4,pS4,pS4),pS120)", PF_UtilCallbacks, iterate);
// A single 4-byte element at 544 ends at 548, and 8-byte alignment rounds the record up to 552.
TILVANE_OFF("PF_UtilCallbacks.reserved", 544, "a1xi4", PF_UtilCallbacks, reserved);
TILVANE_SIG("PF_UtilCallbacks.copy", 8, "pFi4(pS?,pS120,pS120,pS16,pS16)", decltype(PF_UtilCallbacks::copy));
TILVANE_SIG("PF_UtilCallbacks.fill", 8, "pFi4(pS?,pS4,pS16,pS120)", decltype(PF_UtilCallbacks::fill));

// PF_WorldSuite2
TILVANE_SIZE("PF_WorldSuite2", 24, "S24", PF_WorldSuite2);
// Three slots in memory order: PF_NewWorld, PF_DisposeWorld, PF_GetPixelFormat.
TILVANE_ALIGN("PF_WorldSuite2", 8, PF_WorldSuite2);
TILVANE_OFF("PF_WorldSuite2.PF_DisposeWorld", 8, "pFi4(pS?,pS120)", PF_WorldSuite2, PF_DisposeWorld);
TILVANE_OFF("PF_WorldSuite2.PF_GetPixelFormat", 16, "pFi4(pS120,pi4)", PF_WorldSuite2, PF_GetPixelFormat);
// The "i1" between the integers is a one-byte flag, and the world comes last as a pointer to 120
// bytes that the caller provides.
TILVANE_OFF("PF_WorldSuite2.PF_NewWorld", 0, "pFi4(pS?,i4,i4,i1,i4,pS120)", PF_WorldSuite2, PF_NewWorld);
TILVANE_SIG("PF_WorldSuite2.PF_DisposeWorld", 8, "pFi4(pS?,pS120)", decltype(PF_WorldSuite2::PF_DisposeWorld));
TILVANE_SIG("PF_WorldSuite2.PF_GetPixelFormat", 8, "pFi4(pS120,pi4)", decltype(PF_WorldSuite2::PF_GetPixelFormat));
TILVANE_SIG("PF_WorldSuite2.PF_NewWorld", 8, "pFi4(pS?,i4,i4,i1,i4,pS120)", decltype(PF_WorldSuite2::PF_NewWorld));

// PF_iterate16Suite1
TILVANE_SIZE("PF_iterate16Suite1", 24, "S24", PF_iterate16Suite1);
// Rows are given for the slots at 0 and 16. The 8 bytes at 8 have no row, but the next offset and
// the total of 24 keep their space.
TILVANE_ALIGN("PF_iterate16Suite1", 8, PF_iterate16Suite1);
TILVANE_OFF("PF_iterate16Suite1.iterate", 0, "pFi4(pS408,i4,i4,pS120,pS16,pv,pFi4(pv,i4,i4,pS8,pS8),pS120)", PF_iterate16Suite1, iterate);
TILVANE_OFF("PF_iterate16Suite1.iterate_origin_non_clip_src", 16, "pFi4(pS408,i4,i4,pS120,pS16,pS8,pv,pFi4(pv,i4,i4,pS8,pS8),pS120)", PF_iterate16Suite1, iterate_origin_non_clip_src);
TILVANE_SIG("PF_iterate16Suite1.iterate", 8, "pFi4(pS408,i4,i4,pS120,pS16,pv,pFi4(pv,i4,i4,pS8,pS8),pS120)", decltype(PF_iterate16Suite1::iterate));

// PF_iterateFloatSuite1
TILVANE_SIZE("PF_iterateFloatSuite1", 24, "S24", PF_iterateFloatSuite1);
// The layout matches PF_iterate16Suite1 exactly. The difference lies in the pixel callback, whose
// arguments point to 16-byte pixels instead of 8-byte ones.
TILVANE_ALIGN("PF_iterateFloatSuite1", 8, PF_iterateFloatSuite1);
TILVANE_OFF("PF_iterateFloatSuite1.iterate", 0, "pFi4(pS408,i4,i4,pS120,pS16,pv,pFi4(pv,i4,i4,pS16,pS16),pS120)", PF_iterateFloatSuite1, iterate);
TILVANE_OFF("PF_iterateFloatSuite1.iterate_origin_non_clip_src", 16, "pFi4(pS408,i4,i4,pS120,pS16,pS8,pv,pFi4(pv,i4,i4,pS16,pS16),pS120)", PF_iterateFloatSuite1, iterate_origin_non_clip_src);
TILVANE_SIG("PF_iterateFloatSuite1.iterate", 8, "pFi4(pS408,i4,i4,pS120,pS16,pv,pFi4(pv,i4,i4,pS16,pS16),pS120)", decltype(PF_iterateFloatSuite1::iterate));

// PIProperty
TILVANE_SIZE("PIProperty", 20, "S20", PIProperty);
// Four 4-byte members reach 16 and the one declared data byte ends at 17, so three bytes of
// padding make the size 20. The length of the header before the data is therefore
// offsetof(propertyData), not sizeof.
TILVANE_ALIGN("PIProperty", 4, PIProperty);
TILVANE_OFF("PIProperty.propertyData", 16, "a1xi1", PIProperty, propertyData);
TILVANE_OFF("PIProperty.propertyID", 8, "i4", PIProperty, propertyID);
TILVANE_OFF("PIProperty.propertyKey", 4, "u4", PIProperty, propertyKey);
TILVANE_OFF("PIProperty.propertyLength", 12, "i4", PIProperty, propertyLength);
TILVANE_OFF("PIProperty.vendorID", 0, "u4", PIProperty, vendorID);

// PIPropertyList
TILVANE_SIZE("PIPropertyList", 28, "S28", PIPropertyList);
// 4 + 4 for version and count plus one 20-byte property gives 28. The first property starts at 8,
// so a list with no properties still has this sizeof.
TILVANE_ALIGN("PIPropertyList", 4, PIPropertyList);
TILVANE_OFF("PIPropertyList.count", 4, "i4", PIPropertyList, count);
TILVANE_OFF("PIPropertyList.properties", 8, "a1xS20", PIPropertyList, properties);
TILVANE_OFF("PIPropertyList.version", 0, "i4", PIPropertyList, version);

// PluginDataEntryFunction2Ptr
TILVANE_SIG("PluginDataEntryFunction2Ptr", 8, "pFi4(pS?,pFi4(pS?,pu1,pu1,pu1,pu1,i4,i4,i4,i4,pu1),pS56,pi1,pi1)", PF_PluginDataEntryFunc2);

// SPBasicSuite
TILVANE_SIZE("SPBasicSuite", 56, "S56", SPBasicSuite);
// Seven function pointers of 8 bytes account for all 56 bytes.
TILVANE_ALIGN("SPBasicSuite", 8, SPBasicSuite);
// The suite arrives through the "ppv" parameter, leaving the "i4" result for an error code. The
// name reads "pi1" whether or not it is declared const.
TILVANE_OFF("SPBasicSuite.AcquireSuite", 0, "pFi4(pi1,i4,ppv)", SPBasicSuite, AcquireSuite);
TILVANE_OFF("SPBasicSuite.AllocateBlock", 24, "pFi4(u8,ppv)", SPBasicSuite, AllocateBlock);
TILVANE_OFF("SPBasicSuite.FreeBlock", 32, "pFi4(pv)", SPBasicSuite, FreeBlock);
TILVANE_OFF("SPBasicSuite.IsEqual", 16, "pFi4(pi1,pi1)", SPBasicSuite, IsEqual);
TILVANE_OFF("SPBasicSuite.ReallocateBlock", 40, "pFi4(pv,u8,ppv)", SPBasicSuite, ReallocateBlock);
TILVANE_OFF("SPBasicSuite.ReleaseSuite", 8, "pFi4(pi1,i4)", SPBasicSuite, ReleaseSuite);
// An empty parameter list is written "()", which in C++ means that the function takes no
// arguments.
TILVANE_OFF("SPBasicSuite.Undefined", 48, "pFi4()", SPBasicSuite, Undefined);
TILVANE_SIG("SPBasicSuite.AcquireSuite", 8, "pFi4(pi1,i4,ppv)", decltype(SPBasicSuite::AcquireSuite));
TILVANE_SIG("SPBasicSuite.AllocateBlock", 8, "pFi4(u8,ppv)", decltype(SPBasicSuite::AllocateBlock));
TILVANE_SIG("SPBasicSuite.FreeBlock", 8, "pFi4(pv)", decltype(SPBasicSuite::FreeBlock));
TILVANE_SIG("SPBasicSuite.IsEqual", 8, "pFi4(pi1,pi1)", decltype(SPBasicSuite::IsEqual));
TILVANE_SIG("SPBasicSuite.ReallocateBlock", 8, "pFi4(pv,u8,ppv)", decltype(SPBasicSuite::ReallocateBlock));
TILVANE_SIG("SPBasicSuite.ReleaseSuite", 8, "pFi4(pi1,i4)", decltype(SPBasicSuite::ReleaseSuite));
TILVANE_SIG("SPBasicSuite.Undefined", 8, "pFi4()", decltype(SPBasicSuite::Undefined));

// type
TILVANE_TYPE("A_FpLong", 8, "f8", A_FpLong);
TILVANE_TYPE("A_FpShort", 4, "f4", A_FpShort);
// Eight bytes are required on both platforms. An unsigned long would meet this on 64-bit Linux but
// fail on Windows, where it has 4.
TILVANE_TYPE("A_HandleSize", 8, "u8", A_HandleSize);
TILVANE_TYPE("A_char", 1, "i1", A_char);
// Four bytes in spite of the name. A plain long would pass on Windows and fail on 64-bit Linux,
// where it has 8, so the alias has to rest on a 4-byte type such as int.
TILVANE_TYPE("A_long", 4, "i4", A_long);
TILVANE_TYPE("A_short", 2, "i2", A_short);
TILVANE_TYPE("A_u_char", 1, "u1", A_u_char);
TILVANE_TYPE("A_u_long", 4, "u4", A_u_long);
TILVANE_TYPE("A_u_longlong", 8, "u8", A_u_longlong);
TILVANE_TYPE("A_u_short", 2, "u2", A_u_short);
// A signed single byte. The C++ type bool would have the right size but read "u1", so it cannot
// stand in for this alias.
TILVANE_TYPE("PF_Boolean", 1, "i1", PF_Boolean);
TILVANE_TYPE("PF_ChannelMask", 4, "i4", PF_ChannelMask);
// An enum can satisfy this row as well as an integer, provided that its underlying type is a
// signed 4-byte one.
TILVANE_TYPE("PF_Cmd", 4, "i4", PF_Cmd);
TILVANE_TYPE("PF_Err", 4, "i4", PF_Err);
TILVANE_TYPE("PF_Field", 4, "i4", PF_Field);
TILVANE_TYPE("PF_Fixed", 4, "i4", PF_Fixed);
TILVANE_TYPE("PF_FpLong", 8, "f8", PF_FpLong);
TILVANE_TYPE("PF_FpShort", 4, "f4", PF_FpShort);
TILVANE_TYPE("PF_GPU_Framework", 4, "i4", PF_GPU_Framework);
// Two levels of pointer to void, the same shape as the handles in PF_HandleSuite1 and the data
// fields of PF_InData and PF_OutData.
TILVANE_TYPE("PF_Handle", 8, "ppv", PF_Handle);
TILVANE_TYPE("PF_InFlags", 4, "i4", PF_InFlags);
TILVANE_TYPE("PF_OutFlags", 4, "i4", PF_OutFlags);
TILVANE_TYPE("PF_OutFlags2", 4, "i4", PF_OutFlags2);
TILVANE_TYPE("PF_ParamDefPtr", 8, "pS176", PF_ParamDefPtr);
TILVANE_TYPE("PF_ParamFlags", 4, "i4", PF_ParamFlags);
TILVANE_TYPE("PF_ParamIndex", 4, "i4", PF_ParamIndex);
// An array of pointers to parameter definitions, not an array of definitions, so an entry is
// reached with one more dereference.
TILVANE_TYPE("PF_ParamList", 8, "ppS176", PF_ParamList);
TILVANE_TYPE("PF_ParamType", 4, "i4", PF_ParamType);
TILVANE_TYPE("PF_ParamUIFlags", 4, "i4", PF_ParamUIFlags);
TILVANE_TYPE("PF_PixelFormat", 4, "i4", PF_PixelFormat);
TILVANE_TYPE("PF_PixelPtr", 8, "pS?", PF_PixelPtr);
TILVANE_TYPE("PF_PluginDataPtr", 8, "pS?", PF_PluginDataPtr);
TILVANE_TYPE("PF_ProgPtr", 8, "pS?", PF_ProgPtr);
TILVANE_TYPE("PF_Quality", 4, "i4", PF_Quality);
// Two bytes, unlike the 4-byte PF_OutFlags, which agrees with the "i2" flags field at offset 34 of
// PF_PreRenderOutput.
TILVANE_TYPE("PF_RenderOutputFlags", 2, "i2", PF_RenderOutputFlags);
TILVANE_TYPE("PF_SpecVersion", 4, "S4", PF_SpecVersion);
// Also two bytes, like display_flags in PF_FixedSliderDef.
TILVANE_TYPE("PF_ValueDisplayFlags", 2, "i2", PF_ValueDisplayFlags);
TILVANE_TYPE("PF_WorldFlags", 4, "i4", PF_WorldFlags);
TILVANE_TYPE("SPBoolean", 4, "i4", SPBoolean);
TILVANE_TYPE("SPErr", 4, "i4", SPErr);

// val
TILVANE_VAL("PF_AE_PLUG_IN_SUBVERS", 28, PF_AE_PLUG_IN_SUBVERS);
TILVANE_VAL("PF_AE_PLUG_IN_VERSION", 13, PF_AE_PLUG_IN_VERSION);
// 15 is 1 + 2 + 4 + 8, the four lowest bits set.
TILVANE_VAL("PF_ChannelMask_ARGB", 15, PF_ChannelMask_ARGB);
TILVANE_VAL("PF_Cmd_ABOUT", 0, PF_Cmd_ABOUT);
TILVANE_VAL("PF_Cmd_GLOBAL_SETUP", 1, PF_Cmd_GLOBAL_SETUP);
TILVANE_VAL("PF_Cmd_PARAMS_SETUP", 4, PF_Cmd_PARAMS_SETUP);
TILVANE_VAL("PF_Cmd_RENDER", 11, PF_Cmd_RENDER);
TILVANE_VAL("PF_Cmd_SMART_PRE_RENDER", 23, PF_Cmd_SMART_PRE_RENDER);
TILVANE_VAL("PF_Cmd_SMART_RENDER", 24, PF_Cmd_SMART_RENDER);
TILVANE_VAL("PF_Err_BAD_CALLBACK_PARAM", 516, PF_Err_BAD_CALLBACK_PARAM);
// The codes 512 to 516 are consecutive, but these rows are sorted by name, so the sequence does
// not show in the list.
TILVANE_VAL("PF_Err_INTERNAL_STRUCT_DAMAGED", 512, PF_Err_INTERNAL_STRUCT_DAMAGED);
TILVANE_VAL("PF_Err_INVALID_CALLBACK", 515, PF_Err_INVALID_CALLBACK);
TILVANE_VAL("PF_Err_INVALID_INDEX", 513, PF_Err_INVALID_INDEX);
TILVANE_VAL("PF_Err_NONE", 0, PF_Err_NONE);
TILVANE_VAL("PF_Err_OUT_OF_MEMORY", 4, PF_Err_OUT_OF_MEMORY);
TILVANE_VAL("PF_Err_UNRECOGNIZED_PARAM_TYPE", 514, PF_Err_UNRECOGNIZED_PARAM_TYPE);
// Full scale for a 16-bit channel is 32768, not 65535. It fits the unsigned "u2" channel but would
// overflow a signed 2-byte integer, and scaling from 8 bits means mapping 255 to 32768.
TILVANE_VAL("PF_MAX_CHAN16", 32768, PF_MAX_CHAN16);
TILVANE_VAL("PF_MAX_CHAN8", 255, PF_MAX_CHAN8);
// One less than the 256 bytes of PF_OutData.return_msg, which leaves the last byte for the
// terminator.
TILVANE_VAL("PF_MAX_EFFECT_MSG_LEN", 255, PF_MAX_EFFECT_MSG_LEN);
TILVANE_VAL("PF_MAX_EFFECT_NAME_LEN", 31, PF_MAX_EFFECT_NAME_LEN);
// One less than the 32 bytes of PF_ParamDef.name, again leaving room for the terminator.
TILVANE_VAL("PF_MAX_EFFECT_PARAM_NAME_LEN", 31, PF_MAX_EFFECT_PARAM_NAME_LEN);
// A single bit, 1 << 12. The other nonzero PF_OutFlag2 values here are 1 << 10 and 1 << 27, so
// they can be combined with a bitwise or without overlapping.
TILVANE_VAL("PF_OutFlag2_FLOAT_COLOR_AWARE", 4096, PF_OutFlag2_FLOAT_COLOR_AWARE);
TILVANE_VAL("PF_OutFlag2_NONE", 0, PF_OutFlag2_NONE);
TILVANE_VAL("PF_OutFlag2_SUPPORTS_SMART_RENDER", 1024, PF_OutFlag2_SUPPORTS_SMART_RENDER);
TILVANE_VAL("PF_OutFlag2_SUPPORTS_THREADED_RENDERING", 134217728, PF_OutFlag2_SUPPORTS_THREADED_RENDERING);
// This is 1 << 25 and belongs in out_flags, whereas the PF_OutFlag2 values go into the separate
// field out_flags2 at offset 400.
TILVANE_VAL("PF_OutFlag_DEEP_COLOR_AWARE", 33554432, PF_OutFlag_DEEP_COLOR_AWARE);
TILVANE_VAL("PF_OutFlag_DISPLAY_ERROR_MESSAGE", 256, PF_OutFlag_DISPLAY_ERROR_MESSAGE);
TILVANE_VAL("PF_OutFlag_NONE", 0, PF_OutFlag_NONE);
TILVANE_VAL("PF_OutFlag_USE_OUTPUT_EXTENT", 64, PF_OutFlag_USE_OUTPUT_EXTENT);
// The same pair of numbers, 13 and 28, is also required of the PF_AE_PLUG_IN names above, so a
// change has to be made to both pairs.
TILVANE_VAL("PF_PLUG_IN_SUBVERS", 28, PF_PLUG_IN_SUBVERS);
TILVANE_VAL("PF_PLUG_IN_VERSION", 13, PF_PLUG_IN_VERSION);
TILVANE_VAL("PF_Param_ANGLE", 3, PF_Param_ANGLE);
TILVANE_VAL("PF_Param_CHECKBOX", 4, PF_Param_CHECKBOX);
TILVANE_VAL("PF_Param_COLOR", 5, PF_Param_COLOR);
TILVANE_VAL("PF_Param_FIX_SLIDER", 2, PF_Param_FIX_SLIDER);
// The parameter kinds run from 0 to 7 without a gap. Zero is a layer, so a zero-filled PF_ParamDef
// reads as a layer parameter and not as unset.
TILVANE_VAL("PF_Param_LAYER", 0, PF_Param_LAYER);
TILVANE_VAL("PF_Param_POINT", 6, PF_Param_POINT);
TILVANE_VAL("PF_Param_POPUP", 7, PF_Param_POPUP);
TILVANE_VAL("PF_Param_SLIDER", 1, PF_Param_SLIDER);
TILVANE_VAL("PF_PixelFormat_ARGB128", 842229089, PF_PixelFormat_ARGB128);
TILVANE_VAL("PF_PixelFormat_ARGB32", 1650946657, PF_PixelFormat_ARGB32);
TILVANE_VAL("PF_PixelFormat_ARGB64", 909206881, PF_PixelFormat_ARGB64);
TILVANE_VAL("PF_PixelFormat_INVALID", 1717854562, PF_PixelFormat_INVALID);
TILVANE_VAL("PF_Stage_ALPHA", 1, PF_Stage_ALPHA);
TILVANE_VAL("PF_Stage_BETA", 2, PF_Stage_BETA);
TILVANE_VAL("PF_Stage_DEVELOP", 0, PF_Stage_DEVELOP);
TILVANE_VAL("PF_Stage_RELEASE", 3, PF_Stage_RELEASE);
// The sum is 1 << 19 for the major number, 7 << 15 for the minor and 3 << 9 for the stage: 524288
// + 229376 + 1536 = 755200.
TILVANE_VAL("PF_VERSION(1,7,0,RELEASE,0)", 755200, PF_VERSION(1, 7, 0, PF_Stage_RELEASE, 0));
// With these fields at their largest values the result is 22 set bits, 4194303 = 2^22 - 1. The
// widths 3 + 4 + 4 + 2 + 9 account for them, so neighbouring fields neither overlap nor leave a
// gap.
TILVANE_VAL("PF_VERSION(7,15,15,3,511)", 4194303, PF_VERSION(7, 15, 15, 3, 511));
// Covers a major number above 7, which does not fit in three bits. The low part, 9 - 8 = 1, gives
// 1 << 19 and the carried 8 appears as 1 << 26: 67108864 + 524288 + 32768 + 1536 = 67667456.
TILVANE_VAL("PF_VERSION(9,1,0,RELEASE,0)", 67667456, PF_VERSION(9, 1, 0, PF_Stage_RELEASE, 0));
TILVANE_VAL("PF_ValueDisplayFlag_NONE", 0, PF_ValueDisplayFlag_NONE);
TILVANE_VAL("PF_ValueDisplayFlag_PERCENT", 1, PF_ValueDisplayFlag_PERCENT);
// Separate bits, 1 here and 2 for the writeable flag, so a world can carry both and has to be
// tested with a mask rather than by equality.
TILVANE_VAL("PF_WorldFlag_DEEP", 1, PF_WorldFlag_DEEP);
TILVANE_VAL("PF_WorldFlag_WRITEABLE", 2, PF_WorldFlag_WRITEABLE);
TILVANE_VAL("PIKindProperty", 1802071652, PIKindProperty);
TILVANE_VAL("PIWin64X86CodeProperty", 943076916, PIWin64X86CodeProperty);
TILVANE_VAL("kCurrentPiPLVersion", 0, kCurrentPiPLVersion);
// The value is 2 although the name ends in 1. Code that asks for this suite must pass the constant
// and not a number read from its name.
TILVANE_VAL("kPFHandleSuiteVersion1", 2, kPFHandleSuiteVersion1);
TILVANE_VAL("kPFIterate16SuiteVersion1", 1, kPFIterate16SuiteVersion1);
TILVANE_VAL("kPFIterate8SuiteVersion1", 1, kPFIterate8SuiteVersion1);
TILVANE_VAL("kPFIterateFloatSuiteVersion1", 1, kPFIterateFloatSuiteVersion1);
TILVANE_VAL("kPFWorldSuiteVersion2", 2, kPFWorldSuiteVersion2);
// Zero means success here just as it does for PF_Err_NONE, so a result of either kind can be
// tested against zero.
TILVANE_VAL("kSPNoError", 0, kSPNoError);
TILVANE_VAL("kSPSuiteNotFoundError", 1394689636, kSPSuiteNotFoundError);

// str
TILVANE_STR("kPFHandleSuite", 15, "PF Handle Suite", kPFHandleSuite);
// The comparison is case-sensitive, and the spelling differs between suites: this one has a small
// i in "iterate16", while the 8-bit suite has a capital in "Iterate8".
TILVANE_STR("kPFIterate16Suite", 18, "PF iterate16 Suite", kPFIterate16Suite);
TILVANE_STR("kPFIterate8Suite", 17, "PF Iterate8 Suite", kPFIterate8Suite);
// Small i again, as in the 16-bit suite. The 21 characters require a 22-byte array including the
// terminator.
TILVANE_STR("kPFIterateFloatSuite", 21, "PF iterateFloat Suite", kPFIterateFloatSuite);
TILVANE_STR("kPFWorldSuite", 14, "PF World Suite", kPFWorldSuite);

