/* aarch64, AAPCS64 calling convention (Linux): the context switch of the
   cooperative threads, the first frame and first return of a new thread, and
   the shared stack area with its guard pages. */
#include "task/layout.h"

#if !defined(__aarch64__) || defined(_WIN32) || defined(__APPLE__)
#error "aarch64_aapcs64.S is the switch for aarch64 with the AAPCS64 calling convention on ELF systems only"
#endif

/* The frame, lowest address first: x29, x30, x19 to x28, d8 to d15, FPCR and
   8 bytes of padding; 168 bytes of registers padded to keep sp 16-byte
   aligned. */
#define FRAME_X29 0
#define FRAME_X19 16
#define FRAME_D8 96
#define FRAME_FPCR 160
#if YQTB_THREAD_FRAME != 176 || YQTB_THREAD_FIRST_USED != YQTB_THREAD_FRAME
#error "aarch64_aapcs64.S: the frame sizes in task/layout.h do not match this switch"
#endif

        .text

/* void g_thread_switch(void): stores the callee-saved registers and FPCR
   below sp, exchanges sp with g_thread_stack, and loads the other context's
   frame, which has the same layout. */
        .globl  g_thread_switch
        .type   g_thread_switch, %function
        .p2align 4
g_thread_switch:
        .cfi_startproc
        stp     x29, x30, [sp, #-YQTB_THREAD_FRAME]!
        .cfi_def_cfa_offset YQTB_THREAD_FRAME
        .cfi_offset x29, -YQTB_THREAD_FRAME
        .cfi_offset x30, -YQTB_THREAD_FRAME + 8
        stp     x19, x20, [sp, #FRAME_X19]
        .cfi_offset x19, -YQTB_THREAD_FRAME + FRAME_X19
        .cfi_offset x20, -YQTB_THREAD_FRAME + FRAME_X19 + 8
        stp     x21, x22, [sp, #FRAME_X19 + 16]
        .cfi_offset x21, -YQTB_THREAD_FRAME + FRAME_X19 + 16
        .cfi_offset x22, -YQTB_THREAD_FRAME + FRAME_X19 + 24
        stp     x23, x24, [sp, #FRAME_X19 + 32]
        .cfi_offset x23, -YQTB_THREAD_FRAME + FRAME_X19 + 32
        .cfi_offset x24, -YQTB_THREAD_FRAME + FRAME_X19 + 40
        stp     x25, x26, [sp, #FRAME_X19 + 48]
        .cfi_offset x25, -YQTB_THREAD_FRAME + FRAME_X19 + 48
        .cfi_offset x26, -YQTB_THREAD_FRAME + FRAME_X19 + 56
        stp     x27, x28, [sp, #FRAME_X19 + 64]
        .cfi_offset x27, -YQTB_THREAD_FRAME + FRAME_X19 + 64
        .cfi_offset x28, -YQTB_THREAD_FRAME + FRAME_X19 + 72
        stp     d8, d9, [sp, #FRAME_D8]
        .cfi_offset d8, -YQTB_THREAD_FRAME + FRAME_D8
        .cfi_offset d9, -YQTB_THREAD_FRAME + FRAME_D8 + 8
        stp     d10, d11, [sp, #FRAME_D8 + 16]
        .cfi_offset d10, -YQTB_THREAD_FRAME + FRAME_D8 + 16
        .cfi_offset d11, -YQTB_THREAD_FRAME + FRAME_D8 + 24
        stp     d12, d13, [sp, #FRAME_D8 + 32]
        .cfi_offset d12, -YQTB_THREAD_FRAME + FRAME_D8 + 32
        .cfi_offset d13, -YQTB_THREAD_FRAME + FRAME_D8 + 40
        stp     d14, d15, [sp, #FRAME_D8 + 48]
        .cfi_offset d14, -YQTB_THREAD_FRAME + FRAME_D8 + 48
        .cfi_offset d15, -YQTB_THREAD_FRAME + FRAME_D8 + 56
        mrs     x9, fpcr
        str     x9, [sp, #FRAME_FPCR]
        adrp    x10, :got:g_thread_stack
        ldr     x10, [x10, #:got_lo12:g_thread_stack]
        ldr     x11, [x10]
        mov     x12, sp
        str     x12, [x10]
        /* From here on sp is the other context's; its frame has the same
           shape, so the rules above describe it as well. */
        mov     sp, x11
        ldr     x9, [sp, #FRAME_FPCR]
        msr     fpcr, x9
        ldp     d14, d15, [sp, #FRAME_D8 + 48]
        ldp     d12, d13, [sp, #FRAME_D8 + 32]
        ldp     d10, d11, [sp, #FRAME_D8 + 16]
        ldp     d8, d9, [sp, #FRAME_D8]
        ldp     x27, x28, [sp, #FRAME_X19 + 64]
        ldp     x25, x26, [sp, #FRAME_X19 + 48]
        ldp     x23, x24, [sp, #FRAME_X19 + 32]
        ldp     x21, x22, [sp, #FRAME_X19 + 16]
        ldp     x19, x20, [sp, #FRAME_X19]
        ldp     x29, x30, [sp], #YQTB_THREAD_FRAME
        .cfi_def_cfa_offset 0
        .cfi_restore x29
        .cfi_restore x30
        .cfi_restore x19
        .cfi_restore x20
        .cfi_restore x21
        .cfi_restore x22
        .cfi_restore x23
        .cfi_restore x24
        .cfi_restore x25
        .cfi_restore x26
        .cfi_restore x27
        .cfi_restore x28
        .cfi_restore d8
        .cfi_restore d9
        .cfi_restore d10
        .cfi_restore d11
        .cfi_restore d12
        .cfi_restore d13
        .cfi_restore d14
        .cfi_restore d15
        ret
        .cfi_endproc
        .size   g_thread_switch, .-g_thread_switch

/* uint32_t g_thread_prepare(unsigned char* save, void (*entry)(void*), void* thread):
   lays a new thread's first frame at the start of its zero-filled save block,
   a suspended switch that returns to g_thread_begin with the entry routine in
   x19, the thread in x20, x29 zero (the end of the frame chain) and the
   caller's FPCR; returns the used bytes, YQTB_THREAD_FIRST_USED. */
        .globl  g_thread_prepare
        .hidden g_thread_prepare
        .type   g_thread_prepare, %function
        .p2align 4
g_thread_prepare:
        .cfi_startproc
        mrs     x9, fpcr
        str     x9, [x0, #FRAME_FPCR]
        adr     x9, g_thread_begin
        str     x9, [x0, #FRAME_X29 + 8]
        stp     x1, x2, [x0, #FRAME_X19]
        mov     w0, #YQTB_THREAD_FIRST_USED
        ret
        .cfi_endproc
        .size   g_thread_prepare, .-g_thread_prepare

/* The first switch into a new thread returns to g_thread_begin with sp at the
   area's top, which is 16-byte aligned. When the entry routine returns, the
   thread is dead: it switches away forever. The return address is undefined
   throughout, which ends every unwind and backtrace here; the nop keeps a
   lookup of g_thread_begin minus one inside this routine. */
        .globl  g_thread_start
        .hidden g_thread_start
        .type   g_thread_start, %function
        .p2align 4
g_thread_start:
        .cfi_startproc
        .cfi_undefined x30
        nop
g_thread_begin:
        mov     x0, x20
        blr     x19
1:      bl      g_thread_switch
        b       1b
        .cfi_endproc
        .size   g_thread_start, .-g_thread_start

/* The guard pages, made PROT_NONE before the first thread starts, and the
   area right above them; 64 KiB aligned so that the guard works with any
   page size the kernel uses (4, 16 or 64 KiB). */
        .bss
        .p2align 16
        .globl  g_thread_guard
        .hidden g_thread_guard
        .type   g_thread_guard, %object
        .size   g_thread_guard, YQTB_THREAD_GUARD_SIZE
g_thread_guard:
        .zero   YQTB_THREAD_GUARD_SIZE
        .globl  g_thread_area
        .type   g_thread_area, %object
        .size   g_thread_area, YQTB_THREAD_AREA_SIZE
g_thread_area:
        .zero   YQTB_THREAD_AREA_SIZE

        .section .note.GNU-stack,"",%progbits
