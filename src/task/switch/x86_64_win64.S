/* x86-64, Windows x64 calling convention: the context switch of the
   cooperative threads, the first frame and first return of a new thread, and
   the shared stack area with its guard page.

   Besides the registers a callee must preserve, each context keeps its own
   three fields of the thread's TIB (gs:0x00 ExceptionList, gs:0x08 StackBase,
   gs:0x10 StackLimit): the system unwinds an exception only through frames
   that lie between the stack limits, and Wine walks ExceptionList, which on
   the main stack points at frames of the main context. */
#include "task/layout.h"

#if !defined(__x86_64__) || !defined(_WIN64)
#error "x86_64_win64.S is the switch for x86-64 with the Windows x64 calling convention only"
#endif

/* The frame, lowest address first (16-byte aligned): xmm6 to xmm15 (160),
   MXCSR (4), x87 control word (2), padding (2), ExceptionList, StackBase,
   StackLimit (24), padding (8), then the pushes r15, r14, r13, r12, rsi,
   rdi, rbx, rbp (64). */
#define FRAME_XMM 0
#define FRAME_MXCSR 160
#define FRAME_FPUCW 164
#define FRAME_LIST 168
#define FRAME_BASE 176
#define FRAME_LIMIT 184
#define FRAME_ALLOCATED 200
/* A new thread's first frame continues with the address where the first
   switch returns (g_thread_begin), then g_thread_begin's own frame: the entry
   routine, the thread, room for the call's home area, and a zero return
   address that ends every unwind there. */
#define BEGIN_FRAME 40
#if YQTB_THREAD_FRAME != 264 || YQTB_THREAD_FIRST_USED != YQTB_THREAD_FRAME + 8 + BEGIN_FRAME + 8
#error "x86_64_win64.S: the frame sizes in task/layout.h do not match this switch"
#endif

#define TIB_LIST 0x00
#define TIB_BASE 0x08
#define TIB_LIMIT 0x10

        .text

/* void g_thread_switch(void): pushes the callee-saved registers, the
   floating-point control words and the TIB's stack fields, exchanges rsp
   with g_thread_stack, and pops the other context's frame, which has the
   same layout. */
        .globl  g_thread_switch
        .def    g_thread_switch; .scl 2; .type 32; .endef
        .p2align 4
g_thread_switch:
        .seh_proc g_thread_switch
        pushq   %rbp
        .seh_pushreg %rbp
        pushq   %rbx
        .seh_pushreg %rbx
        pushq   %rdi
        .seh_pushreg %rdi
        pushq   %rsi
        .seh_pushreg %rsi
        pushq   %r12
        .seh_pushreg %r12
        pushq   %r13
        .seh_pushreg %r13
        pushq   %r14
        .seh_pushreg %r14
        pushq   %r15
        .seh_pushreg %r15
        subq    $FRAME_ALLOCATED, %rsp
        .seh_stackalloc FRAME_ALLOCATED
        movaps  %xmm6, FRAME_XMM+0(%rsp)
        .seh_savexmm %xmm6, FRAME_XMM+0
        movaps  %xmm7, FRAME_XMM+16(%rsp)
        .seh_savexmm %xmm7, FRAME_XMM+16
        movaps  %xmm8, FRAME_XMM+32(%rsp)
        .seh_savexmm %xmm8, FRAME_XMM+32
        movaps  %xmm9, FRAME_XMM+48(%rsp)
        .seh_savexmm %xmm9, FRAME_XMM+48
        movaps  %xmm10, FRAME_XMM+64(%rsp)
        .seh_savexmm %xmm10, FRAME_XMM+64
        movaps  %xmm11, FRAME_XMM+80(%rsp)
        .seh_savexmm %xmm11, FRAME_XMM+80
        movaps  %xmm12, FRAME_XMM+96(%rsp)
        .seh_savexmm %xmm12, FRAME_XMM+96
        movaps  %xmm13, FRAME_XMM+112(%rsp)
        .seh_savexmm %xmm13, FRAME_XMM+112
        movaps  %xmm14, FRAME_XMM+128(%rsp)
        .seh_savexmm %xmm14, FRAME_XMM+128
        movaps  %xmm15, FRAME_XMM+144(%rsp)
        .seh_savexmm %xmm15, FRAME_XMM+144
        .seh_endprologue
        stmxcsr FRAME_MXCSR(%rsp)
        fnstcw  FRAME_FPUCW(%rsp)
        movq    %gs:TIB_LIST, %rax
        movq    %rax, FRAME_LIST(%rsp)
        movq    %gs:TIB_BASE, %rax
        movq    %rax, FRAME_BASE(%rsp)
        movq    %gs:TIB_LIMIT, %rax
        movq    %rax, FRAME_LIMIT(%rsp)
        movq    g_thread_stack(%rip), %rcx
        movq    %rsp, g_thread_stack(%rip)
        /* From here on rsp is the other context's; its frame has the same
           shape, so the unwind rules above describe it as well. */
        movq    %rcx, %rsp
        movq    FRAME_LIMIT(%rsp), %rax
        movq    %rax, %gs:TIB_LIMIT
        movq    FRAME_BASE(%rsp), %rax
        movq    %rax, %gs:TIB_BASE
        movq    FRAME_LIST(%rsp), %rax
        movq    %rax, %gs:TIB_LIST
        ldmxcsr FRAME_MXCSR(%rsp)
        fldcw   FRAME_FPUCW(%rsp)
        movaps  FRAME_XMM+0(%rsp), %xmm6
        movaps  FRAME_XMM+16(%rsp), %xmm7
        movaps  FRAME_XMM+32(%rsp), %xmm8
        movaps  FRAME_XMM+48(%rsp), %xmm9
        movaps  FRAME_XMM+64(%rsp), %xmm10
        movaps  FRAME_XMM+80(%rsp), %xmm11
        movaps  FRAME_XMM+96(%rsp), %xmm12
        movaps  FRAME_XMM+112(%rsp), %xmm13
        movaps  FRAME_XMM+128(%rsp), %xmm14
        movaps  FRAME_XMM+144(%rsp), %xmm15
        addq    $FRAME_ALLOCATED, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rsi
        popq    %rdi
        popq    %rbx
        popq    %rbp
        ret
        .seh_endproc

/* uint32_t g_thread_prepare(unsigned char* save, void (*entry)(void*), void* thread):
   lays a new thread's first frame at the start of its zero-filled save block:
   a suspended switch whose registers are zero but for the caller's
   floating-point control words and whose TIB fields name the shared area as
   the stack (with an empty exception chain), followed by g_thread_begin's
   return address and frame; returns the used bytes, YQTB_THREAD_FIRST_USED. */
        .globl  g_thread_prepare
        .def    g_thread_prepare; .scl 2; .type 32; .endef
        .p2align 4
g_thread_prepare:
        .seh_proc g_thread_prepare
        .seh_endprologue
        stmxcsr FRAME_MXCSR(%rcx)
        fnstcw  FRAME_FPUCW(%rcx)
        movq    $-1, FRAME_LIST(%rcx)
        leaq    g_thread_area(%rip), %rax
        movq    %rax, FRAME_LIMIT(%rcx)
        addq    $YQTB_THREAD_AREA_SIZE, %rax
        movq    %rax, FRAME_BASE(%rcx)
        leaq    g_thread_begin(%rip), %rax
        movq    %rax, YQTB_THREAD_FRAME(%rcx)
        movq    %rdx, YQTB_THREAD_FRAME+8(%rcx)
        movq    %r8, YQTB_THREAD_FRAME+16(%rcx)
        movl    $YQTB_THREAD_FIRST_USED, %eax
        ret
        .seh_endproc

/* The first switch into a new thread returns to g_thread_begin with rsp 48
   bytes below the area's top: the entry routine and the thread at rsp, the
   zero return address at rsp + BEGIN_FRAME. The entry routine is
   called with the thread in rcx and its home area in place; when it returns,
   the thread is dead: it switches away forever. The prologue is never run:
   it tells the unwinder the shape of this frame, whose zero return address
   ends every unwind and backtrace here. */
        .globl  g_thread_start
        .def    g_thread_start; .scl 2; .type 32; .endef
        .globl  g_thread_begin
        .def    g_thread_begin; .scl 2; .type 32; .endef
        .p2align 4
g_thread_start:
        .seh_proc g_thread_start
        subq    $BEGIN_FRAME, %rsp
        .seh_stackalloc BEGIN_FRAME
        .seh_endprologue
g_thread_begin:
        movq    (%rsp), %rax
        movq    8(%rsp), %rcx
        callq   *%rax
1:      callq   g_thread_switch
        jmp     1b
        .seh_endproc

/* The guard page, made inaccessible before the first thread starts, and the
   area right above it. */
        .bss
        .p2align 12
        .globl  g_thread_guard
g_thread_guard:
        .zero   YQTB_THREAD_GUARD_SIZE
        .globl  g_thread_area
g_thread_area:
        .zero   YQTB_THREAD_AREA_SIZE
