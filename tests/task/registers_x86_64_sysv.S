/* Probes of the task tests for x86-64 with the System V calling convention. */
#if !defined(__x86_64__) || defined(_WIN64) || defined(__CYGWIN__)
#error "registers_x86_64_sysv.S is the register probe for x86-64 with the System V calling convention only"
#endif

/* const uint32_t probe_register_count: the callee-saved registers probed. */
        .section .rodata
        .globl  probe_register_count
        .type   probe_register_count, @object
        .size   probe_register_count, 4
        .p2align 2
probe_register_count:
        .long   6

        .text

/* uintptr_t probe_stack_pointer(void): the caller's rsp at the call, which
   the convention keeps 16-byte aligned. */
        .globl  probe_stack_pointer
        .type   probe_stack_pointer, @function
        .p2align 4
probe_stack_pointer:
        .cfi_startproc
        leaq    8(%rsp), %rax
        ret
        .cfi_endproc
        .size   probe_stack_pointer, .-probe_stack_pointer

/* int probe_rounding(void): the rounding mode in MXCSR, as the C library's
   FE_ value (which fegetround reads from the x87 control word). */
        .globl  probe_rounding
        .type   probe_rounding, @function
        .p2align 4
probe_rounding:
        .cfi_startproc
        stmxcsr -4(%rsp)
        movl    -4(%rsp), %eax
        shrl    $3, %eax
        andl    $0xc00, %eax
        ret
        .cfi_endproc
        .size   probe_rounding, .-probe_rounding

/* void probe_registers(void (*pause)(void*), void* context, uint64_t seed, uint64_t* out):
   loads rbx, rbp, r12..r15 with seed, seed+1, ..., seed+5, calls pause(context),
   and stores what the six registers hold afterwards into out[0..5]. */
        .globl  probe_registers
        .type   probe_registers, @function
        .p2align 4
probe_registers:
        .cfi_startproc
        pushq   %rbx
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %rbx, 0
        pushq   %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %rbp, 0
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
        pushq   %rcx
        .cfi_adjust_cfa_offset 8
        movq    %rdi, %rax
        movq    %rsi, %rdi
        movq    %rdx, %rbx
        leaq    1(%rdx), %rbp
        leaq    2(%rdx), %r12
        leaq    3(%rdx), %r13
        leaq    4(%rdx), %r14
        leaq    5(%rdx), %r15
        callq   *%rax
        movq    (%rsp), %rcx
        movq    %rbx, 0(%rcx)
        movq    %rbp, 8(%rcx)
        movq    %r12, 16(%rcx)
        movq    %r13, 24(%rcx)
        movq    %r14, 32(%rcx)
        movq    %r15, 40(%rcx)
        popq    %rcx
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
        popq    %rbp
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbp
        popq    %rbx
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbx
        ret
        .cfi_endproc
        .size   probe_registers, .-probe_registers

        .section .note.GNU-stack,"",@progbits
