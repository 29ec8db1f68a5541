/* x86-64, System V calling convention: the context switch of the cooperative
   threads, the first frame and first return of a new thread, and the shared
   stack area with its guard page. */
#include "task/layout.h"

#if !defined(__x86_64__) || defined(_WIN64) || defined(__CYGWIN__)
#error "x86_64_sysv.S is the switch for x86-64 with the System V calling convention only"
#endif

/* The frame, lowest address first: MXCSR (4), x87 control word (2),
   padding (2), r15, r14, r13, r12, rbx, rbp. */
#define FRAME_MXCSR 0
#define FRAME_FPUCW 4
#if YQTB_THREAD_FRAME != 56 || YQTB_THREAD_FIRST_USED != YQTB_THREAD_FRAME + 24
#error "x86_64_sysv.S: the frame sizes in task/layout.h do not match this switch"
#endif

        .text

/* void g_thread_switch(void): pushes the callee-saved registers and the
   floating-point control words, exchanges rsp with g_thread_stack, and pops
   the other context's frame, which has the same layout. */
        .globl  g_thread_switch
        .type   g_thread_switch, @function
        .p2align 4
g_thread_switch:
        .cfi_startproc
        pushq   %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %rbp, 0
        pushq   %rbx
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %rbx, 0
        pushq   %r12
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %r12, 0
        pushq   %r13
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %r13, 0
        pushq   %r14
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %r14, 0
        pushq   %r15
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %r15, 0
        subq    $8, %rsp
        .cfi_adjust_cfa_offset 8
        stmxcsr FRAME_MXCSR(%rsp)
        fnstcw  FRAME_FPUCW(%rsp)
        movq    g_thread_stack@GOTPCREL(%rip), %rax
        movq    (%rax), %rcx
        movq    %rsp, (%rax)
        /* From here on rsp is the other context's; its frame has the same
           shape, so the rules above describe it as well. */
        movq    %rcx, %rsp
        ldmxcsr FRAME_MXCSR(%rsp)
        fldcw   FRAME_FPUCW(%rsp)
        addq    $8, %rsp
        .cfi_adjust_cfa_offset -8
        popq    %r15
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r15
        popq    %r14
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r14
        popq    %r13
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r13
        popq    %r12
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r12
        popq    %rbx
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbx
        popq    %rbp
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbp
        ret
        .cfi_endproc
        .size   g_thread_switch, .-g_thread_switch

/* uint32_t g_thread_prepare(unsigned char* save, void (*entry)(void*), void* thread):
   lays a new thread's first frame at the start of its zero-filled save block,
   a suspended switch whose register slots are zero but for the caller's
   floating-point control words, followed by g_thread_begin's operands;
   returns the used bytes, YQTB_THREAD_FIRST_USED. */
        .globl  g_thread_prepare
        .hidden g_thread_prepare
        .type   g_thread_prepare, @function
        .p2align 4
g_thread_prepare:
        .cfi_startproc
        stmxcsr FRAME_MXCSR(%rdi)
        fnstcw  FRAME_FPUCW(%rdi)
        leaq    g_thread_begin(%rip), %rax
        movq    %rax, YQTB_THREAD_FRAME(%rdi)
        movq    %rsi, YQTB_THREAD_FRAME+8(%rdi)
        movq    %rdx, YQTB_THREAD_FRAME+16(%rdi)
        movl    $YQTB_THREAD_FIRST_USED, %eax
        ret
        .cfi_endproc
        .size   g_thread_prepare, .-g_thread_prepare

/* The first switch into a new thread returns to g_thread_begin with the entry
   routine and the thread on the stack; popping them leaves rsp at the area's
   top, so the call below meets the ABI's alignment. When the entry routine
   returns, the thread is dead: it switches away forever. The return address
   is undefined throughout, which ends every unwind and backtrace here; the
   nop keeps a lookup of g_thread_begin minus one inside this routine. */
        .globl  g_thread_start
        .hidden g_thread_start
        .type   g_thread_start, @function
        .p2align 4
g_thread_start:
        .cfi_startproc
        .cfi_def_cfa_offset 24
        .cfi_undefined %rip
        nop
g_thread_begin:
        popq    %rax
        .cfi_adjust_cfa_offset -8
        popq    %rdi
        .cfi_adjust_cfa_offset -8
        callq   *%rax
1:      callq   g_thread_switch@PLT
        jmp     1b
        .cfi_endproc
        .size   g_thread_start, .-g_thread_start

/* The guard page, made PROT_NONE before the first thread starts, and the area
   right above it. */
        .bss
        .p2align 12
        .globl  g_thread_guard
        .hidden g_thread_guard
        .type   g_thread_guard, @object
        .size   g_thread_guard, YQTB_THREAD_GUARD_SIZE
g_thread_guard:
        .zero   YQTB_THREAD_GUARD_SIZE
        .globl  g_thread_area
        .type   g_thread_area, @object
        .size   g_thread_area, YQTB_THREAD_AREA_SIZE
g_thread_area:
        .zero   YQTB_THREAD_AREA_SIZE

        .section .note.GNU-stack,"",@progbits
