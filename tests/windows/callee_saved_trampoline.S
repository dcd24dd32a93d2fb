// Calls a function in the Windows x64 convention with canaries in every register the callee must
// preserve (rbx, rbp, rdi, rsi, r12-r15, xmm6-xmm15) and records which of them came back changed.
//
//   intptr_t tilvane_checked_call(const void* target, intptr_t a1, ..., intptr_t a6);
//     calls target(a1, ..., a6) and returns its rax; unused arguments may be anything.
//   uint32_t tilvane_clobbered_registers;
//     ORed with one bit per changed register after every call: bits 0-7 rbx, rbp, rdi, rsi,
//     r12, r13, r14, r15; bits 8-17 xmm6 to xmm15.
//   int tilvane_abi_violator(void);
//     changes rbx and xmm7 and returns 0: shows that the check sees a violation.
	.intel_syntax noprefix

	.section .rdata,"dr"
	.p2align 4
xmm_canaries:
	.quad 0x0606060606060606, 0x6060606060606060
	.quad 0x0707070707070707, 0x7070707070707070
	.quad 0x0808080808080808, 0x8080808080808080
	.quad 0x0909090909090909, 0x9090909090909090
	.quad 0x0A0A0A0A0A0A0A0A, 0xA0A0A0A0A0A0A0A0
	.quad 0x0B0B0B0B0B0B0B0B, 0xB0B0B0B0B0B0B0B0
	.quad 0x0C0C0C0C0C0C0C0C, 0xC0C0C0C0C0C0C0C0
	.quad 0x0D0D0D0D0D0D0D0D, 0xD0D0D0D0D0D0D0D0
	.quad 0x0E0E0E0E0E0E0E0E, 0xE0E0E0E0E0E0E0E0
	.quad 0x0F0F0F0F0F0F0F0F, 0xF0F0F0F0F0F0F0F0

	.bss
	.p2align 2
	.globl tilvane_clobbered_registers
tilvane_clobbered_registers:
	.long 0

	.text

// Frame after the eight pushes and the 216-byte allocation (rsp 16-byte aligned at the call):
// [rsp+0x00] the callee's shadow space, [rsp+0x20] and [rsp+0x28] its fifth and sixth arguments,
// [rsp+0x30] the caller's xmm6-xmm15; the caller's own stack arguments a4-a6 are at rsp+320..336.
	.globl tilvane_checked_call
	.def tilvane_checked_call; .scl 2; .type 32; .endef
	.seh_proc tilvane_checked_call
tilvane_checked_call:
	push rbp
	.seh_pushreg rbp
	push rbx
	.seh_pushreg rbx
	push rdi
	.seh_pushreg rdi
	push rsi
	.seh_pushreg rsi
	push r12
	.seh_pushreg r12
	push r13
	.seh_pushreg r13
	push r14
	.seh_pushreg r14
	push r15
	.seh_pushreg r15
	sub rsp, 216
	.seh_stackalloc 216
	movdqa [rsp+0x30], xmm6
	.seh_savexmm xmm6, 0x30
	movdqa [rsp+0x40], xmm7
	.seh_savexmm xmm7, 0x40
	movdqa [rsp+0x50], xmm8
	.seh_savexmm xmm8, 0x50
	movdqa [rsp+0x60], xmm9
	.seh_savexmm xmm9, 0x60
	movdqa [rsp+0x70], xmm10
	.seh_savexmm xmm10, 0x70
	movdqa [rsp+0x80], xmm11
	.seh_savexmm xmm11, 0x80
	movdqa [rsp+0x90], xmm12
	.seh_savexmm xmm12, 0x90
	movdqa [rsp+0xA0], xmm13
	.seh_savexmm xmm13, 0xA0
	movdqa [rsp+0xB0], xmm14
	.seh_savexmm xmm14, 0xB0
	movdqa [rsp+0xC0], xmm15
	.seh_savexmm xmm15, 0xC0
	.seh_endprologue

	// The arguments move one place down: target leaves rcx, a1-a3 follow it, a4-a6 come from the
	// caller's stack.
	mov rax, rcx
	mov rcx, rdx
	mov rdx, r8
	mov r8, r9
	mov r9, [rsp+320]
	mov r10, [rsp+328]
	mov [rsp+0x20], r10
	mov r10, [rsp+336]
	mov [rsp+0x28], r10

	movabs rbx, 0xB0B0B0B0B0B0B0B1
	movabs rbp, 0xB0B0B0B0B0B0B0B2
	movabs rdi, 0xB0B0B0B0B0B0B0B3
	movabs rsi, 0xB0B0B0B0B0B0B0B4
	movabs r12, 0xB0B0B0B0B0B0B0B5
	movabs r13, 0xB0B0B0B0B0B0B0B6
	movabs r14, 0xB0B0B0B0B0B0B0B7
	movabs r15, 0xB0B0B0B0B0B0B0B8
	movdqa xmm6, [rip+xmm_canaries+0x00]
	movdqa xmm7, [rip+xmm_canaries+0x10]
	movdqa xmm8, [rip+xmm_canaries+0x20]
	movdqa xmm9, [rip+xmm_canaries+0x30]
	movdqa xmm10, [rip+xmm_canaries+0x40]
	movdqa xmm11, [rip+xmm_canaries+0x50]
	movdqa xmm12, [rip+xmm_canaries+0x60]
	movdqa xmm13, [rip+xmm_canaries+0x70]
	movdqa xmm14, [rip+xmm_canaries+0x80]
	movdqa xmm15, [rip+xmm_canaries+0x90]

	call rax

	// rax holds the result; r10, r11 and xmm0 are free to use.
	xor r11d, r11d
	.macro check_gpr reg, value, bit
	movabs r10, \value
	cmp \reg, r10
	je 1f
	or r11d, 1 << \bit
1:
	.endm
	check_gpr rbx, 0xB0B0B0B0B0B0B0B1, 0
	check_gpr rbp, 0xB0B0B0B0B0B0B0B2, 1
	check_gpr rdi, 0xB0B0B0B0B0B0B0B3, 2
	check_gpr rsi, 0xB0B0B0B0B0B0B0B4, 3
	check_gpr r12, 0xB0B0B0B0B0B0B0B5, 4
	check_gpr r13, 0xB0B0B0B0B0B0B0B6, 5
	check_gpr r14, 0xB0B0B0B0B0B0B0B7, 6
	check_gpr r15, 0xB0B0B0B0B0B0B0B8, 7
	.macro check_xmm reg, index
	movdqa xmm0, [rip+xmm_canaries+16*\index]
	pcmpeqb xmm0, \reg
	pmovmskb r10d, xmm0
	cmp r10d, 0xFFFF
	je 1f
	or r11d, 1 << (8 + \index)
1:
	.endm
	check_xmm xmm6, 0
	check_xmm xmm7, 1
	check_xmm xmm8, 2
	check_xmm xmm9, 3
	check_xmm xmm10, 4
	check_xmm xmm11, 5
	check_xmm xmm12, 6
	check_xmm xmm13, 7
	check_xmm xmm14, 8
	check_xmm xmm15, 9
	or [rip+tilvane_clobbered_registers], r11d

	movdqa xmm6, [rsp+0x30]
	movdqa xmm7, [rsp+0x40]
	movdqa xmm8, [rsp+0x50]
	movdqa xmm9, [rsp+0x60]
	movdqa xmm10, [rsp+0x70]
	movdqa xmm11, [rsp+0x80]
	movdqa xmm12, [rsp+0x90]
	movdqa xmm13, [rsp+0xA0]
	movdqa xmm14, [rsp+0xB0]
	movdqa xmm15, [rsp+0xC0]
	add rsp, 216
	pop r15
	pop r14
	pop r13
	pop r12
	pop rsi
	pop rdi
	pop rbx
	pop rbp
	ret
	.seh_endproc

	.globl tilvane_abi_violator
	.def tilvane_abi_violator; .scl 2; .type 32; .endef
tilvane_abi_violator:
	xor ebx, ebx
	pxor xmm7, xmm7
	xor eax, eax
	ret
