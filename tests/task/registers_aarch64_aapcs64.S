/* Probes of the task tests for aarch64 with the AAPCS64 calling convention. */
#if !defined(__aarch64__)
#error "registers_aarch64_aapcs64.S is the register probe for aarch64 with the AAPCS64 calling convention only"
#endif

/* const uint32_t probe_register_count: the callee-saved registers probed. */
        .section .rodata
        .globl  probe_register_count
        .type   probe_register_count, %object
        .size   probe_register_count, 4
        .p2align 2
probe_register_count:
        .long   19

        .text

/* uintptr_t probe_stack_pointer(void): sp at the call, which the convention
   keeps 16-byte aligned (hardware faults on a misaligned sp; qemu-user does
   not). */
        .globl  probe_stack_pointer
        .type   probe_stack_pointer, %function
        .p2align 4
probe_stack_pointer:
        .cfi_startproc
        mov     x0, sp
        ret
        .cfi_endproc
        .size   probe_stack_pointer, .-probe_stack_pointer

/* int probe_rounding(void): the rounding mode in FPCR, as the C library's
   FE_ value. */
        .globl  probe_rounding
        .type   probe_rounding, %function
        .p2align 4
probe_rounding:
        .cfi_startproc
        mrs     x0, fpcr
        and     w0, w0, #0xc00000
        ret
        .cfi_endproc
        .size   probe_rounding, .-probe_rounding

/* void probe_registers(void (*pause)(void*), void* context, uint64_t seed, uint64_t* out):
   loads x19..x29 with seed, seed+1, ..., seed+10 and the bits of d8..d15 with
   seed+11, ..., seed+18, calls pause(context), and stores what the nineteen
   registers hold afterwards into out[0..18]. */
        .globl  probe_registers
        .type   probe_registers, %function
        .p2align 4
probe_registers:
        .cfi_startproc
        stp     x29, x30, [sp, #-176]!
        .cfi_def_cfa_offset 176
        .cfi_offset x29, -176
        .cfi_offset x30, -168
        stp     x19, x20, [sp, #16]
        .cfi_offset x19, -160
        .cfi_offset x20, -152
        stp     x21, x22, [sp, #32]
        .cfi_offset x21, -144
        .cfi_offset x22, -136
        stp     x23, x24, [sp, #48]
        .cfi_offset x23, -128
        .cfi_offset x24, -120
        stp     x25, x26, [sp, #64]
        .cfi_offset x25, -112
        .cfi_offset x26, -104
        stp     x27, x28, [sp, #80]
        .cfi_offset x27, -96
        .cfi_offset x28, -88
        stp     d8, d9, [sp, #96]
        .cfi_offset d8, -80
        .cfi_offset d9, -72
        stp     d10, d11, [sp, #112]
        .cfi_offset d10, -64
        .cfi_offset d11, -56
        stp     d12, d13, [sp, #128]
        .cfi_offset d12, -48
        .cfi_offset d13, -40
        stp     d14, d15, [sp, #144]
        .cfi_offset d14, -32
        .cfi_offset d15, -24
        str     x3, [sp, #160]
        mov     x9, x0
        mov     x0, x1
        mov     x19, x2
        add     x20, x2, #1
        add     x21, x2, #2
        add     x22, x2, #3
        add     x23, x2, #4
        add     x24, x2, #5
        add     x25, x2, #6
        add     x26, x2, #7
        add     x27, x2, #8
        add     x28, x2, #9
        add     x29, x2, #10
        add     x10, x2, #11
        fmov    d8, x10
        add     x10, x2, #12
        fmov    d9, x10
        add     x10, x2, #13
        fmov    d10, x10
        add     x10, x2, #14
        fmov    d11, x10
        add     x10, x2, #15
        fmov    d12, x10
        add     x10, x2, #16
        fmov    d13, x10
        add     x10, x2, #17
        fmov    d14, x10
        add     x10, x2, #18
        fmov    d15, x10
        blr     x9
        ldr     x3, [sp, #160]
        stp     x19, x20, [x3, #0]
        stp     x21, x22, [x3, #16]
        stp     x23, x24, [x3, #32]
        stp     x25, x26, [x3, #48]
        stp     x27, x28, [x3, #64]
        str     x29, [x3, #80]
        stp     d8, d9, [x3, #88]
        stp     d10, d11, [x3, #104]
        stp     d12, d13, [x3, #120]
        stp     d14, d15, [x3, #136]
        ldp     d14, d15, [sp, #144]
        ldp     d12, d13, [sp, #128]
        ldp     d10, d11, [sp, #112]
        ldp     d8, d9, [sp, #96]
        ldp     x27, x28, [sp, #80]
        ldp     x25, x26, [sp, #64]
        ldp     x23, x24, [sp, #48]
        ldp     x21, x22, [sp, #32]
        ldp     x19, x20, [sp, #16]
        ldp     x29, x30, [sp], #176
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
        .size   probe_registers, .-probe_registers

        .section .note.GNU-stack,"",%progbits
