/* void probe_registers(void (*pause)(void*), void* context, uint64_t seed, uint64_t* out):
   loads rbx, rbp, rdi, rsi, r12..r15 with seed, seed+1, ..., seed+7 and each
   of xmm6..xmm15 with two more words (low first: seed+8 and seed+9 for
   xmm6, up to seed+26 and seed+27 for xmm15), calls pause(context), and
   stores what the registers hold afterwards into out[0..27] in that order.
   The caller's registers are kept as the Windows x64 convention asks. */
#if !defined(__x86_64__) || !defined(_WIN64)
#error "registers_x86_64_win64.S is the register probe for x86-64 with the Windows x64 calling convention only"
#endif

#define HOME 0
#define SAVED_XMM 32
#define OUT 192
#define ALLOCATED 200

.macro load_xmm reg, index
        leaq    8+2*\index(%r8), %rax
        movq    %rax, \reg
        leaq    9+2*\index(%r8), %rax
        movq    %rax, %xmm0
        punpcklqdq %xmm0, \reg
.endm

/* const uint32_t probe_register_count: the words probe_registers checks. */
        .section .rdata,"dr"
        .globl  probe_register_count
        .p2align 2
probe_register_count:
        .long   28

        .text

/* uintptr_t probe_stack_pointer(void): the caller's rsp at the call, which
   the convention keeps 16-byte aligned. A leaf that leaves rsp alone needs
   no unwind data. */
        .globl  probe_stack_pointer
        .def    probe_stack_pointer; .scl 2; .type 32; .endef
        .p2align 4
probe_stack_pointer:
        leaq    8(%rsp), %rax
        ret

/* int probe_rounding(void): the rounding mode in MXCSR, as the C library's
   FE_ value (which fegetround reads from the x87 control word). The word is
   stored in the caller's home space: there is no red zone. */
        .globl  probe_rounding
        .def    probe_rounding; .scl 2; .type 32; .endef
        .p2align 4
probe_rounding:
        stmxcsr 8(%rsp)
        movl    8(%rsp), %eax
        shrl    $3, %eax
        andl    $0xc00, %eax
        ret

        .globl  probe_registers
        .def    probe_registers; .scl 2; .type 32; .endef
        .p2align 4
probe_registers:
        .seh_proc probe_registers
        pushq   %rbx
        .seh_pushreg %rbx
        pushq   %rbp
        .seh_pushreg %rbp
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
        subq    $ALLOCATED, %rsp
        .seh_stackalloc ALLOCATED
        movaps  %xmm6, SAVED_XMM+0(%rsp)
        .seh_savexmm %xmm6, SAVED_XMM+0
        movaps  %xmm7, SAVED_XMM+16(%rsp)
        .seh_savexmm %xmm7, SAVED_XMM+16
        movaps  %xmm8, SAVED_XMM+32(%rsp)
        .seh_savexmm %xmm8, SAVED_XMM+32
        movaps  %xmm9, SAVED_XMM+48(%rsp)
        .seh_savexmm %xmm9, SAVED_XMM+48
        movaps  %xmm10, SAVED_XMM+64(%rsp)
        .seh_savexmm %xmm10, SAVED_XMM+64
        movaps  %xmm11, SAVED_XMM+80(%rsp)
        .seh_savexmm %xmm11, SAVED_XMM+80
        movaps  %xmm12, SAVED_XMM+96(%rsp)
        .seh_savexmm %xmm12, SAVED_XMM+96
        movaps  %xmm13, SAVED_XMM+112(%rsp)
        .seh_savexmm %xmm13, SAVED_XMM+112
        movaps  %xmm14, SAVED_XMM+128(%rsp)
        .seh_savexmm %xmm14, SAVED_XMM+128
        movaps  %xmm15, SAVED_XMM+144(%rsp)
        .seh_savexmm %xmm15, SAVED_XMM+144
        .seh_endprologue
        movq    %r9, OUT(%rsp)
        movq    %rcx, %r10
        movq    %rdx, %rcx
        movq    %r8, %rbx
        leaq    1(%r8), %rbp
        leaq    2(%r8), %rdi
        leaq    3(%r8), %rsi
        leaq    4(%r8), %r12
        leaq    5(%r8), %r13
        leaq    6(%r8), %r14
        leaq    7(%r8), %r15
        load_xmm %xmm6, 0
        load_xmm %xmm7, 1
        load_xmm %xmm8, 2
        load_xmm %xmm9, 3
        load_xmm %xmm10, 4
        load_xmm %xmm11, 5
        load_xmm %xmm12, 6
        load_xmm %xmm13, 7
        load_xmm %xmm14, 8
        load_xmm %xmm15, 9
        callq   *%r10
        movq    OUT(%rsp), %rax
        movq    %rbx, 0(%rax)
        movq    %rbp, 8(%rax)
        movq    %rdi, 16(%rax)
        movq    %rsi, 24(%rax)
        movq    %r12, 32(%rax)
        movq    %r13, 40(%rax)
        movq    %r14, 48(%rax)
        movq    %r15, 56(%rax)
        movdqu  %xmm6, 64(%rax)
        movdqu  %xmm7, 80(%rax)
        movdqu  %xmm8, 96(%rax)
        movdqu  %xmm9, 112(%rax)
        movdqu  %xmm10, 128(%rax)
        movdqu  %xmm11, 144(%rax)
        movdqu  %xmm12, 160(%rax)
        movdqu  %xmm13, 176(%rax)
        movdqu  %xmm14, 192(%rax)
        movdqu  %xmm15, 208(%rax)
        movaps  SAVED_XMM+0(%rsp), %xmm6
        movaps  SAVED_XMM+16(%rsp), %xmm7
        movaps  SAVED_XMM+32(%rsp), %xmm8
        movaps  SAVED_XMM+48(%rsp), %xmm9
        movaps  SAVED_XMM+64(%rsp), %xmm10
        movaps  SAVED_XMM+80(%rsp), %xmm11
        movaps  SAVED_XMM+96(%rsp), %xmm12
        movaps  SAVED_XMM+112(%rsp), %xmm13
        movaps  SAVED_XMM+128(%rsp), %xmm14
        movaps  SAVED_XMM+144(%rsp), %xmm15
        addq    $ALLOCATED, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rsi
        popq    %rdi
        popq    %rbp
        popq    %rbx
        ret
        .seh_endproc
