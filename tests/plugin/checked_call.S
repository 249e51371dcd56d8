/* uint32_t CallChecked(CheckedCall* call)   (see checked_call.h)
 *
 * Calls call->fn(args[0], ..., args[argc-1]) with the stack pointer at
 * call->offset modulo 16 at the call instruction (the arguments start
 * there), as a 32-bit Windows host that keeps only the 4-byte alignment
 * Win32 promises may call. Before the call ebx, esi, edi and ebp hold the
 * sentinels of the record and the FPU control word and MXCSR are noted;
 * after it the record receives those registers, EFLAGS, the control word,
 * MXCSR and the bytes of arguments the callee removed itself (0 for cdecl).
 * Returns what fn returns in %eax.
 *
 * Every callee-saved register may come back wrong, so the caller's frame is
 * found again through memory: one call at a time, per process.
 */
#if defined(__ELF__)
#define SYMBOL(name) name
#else
#define SYMBOL(name) _##name
#endif

/* Offsets in CheckedCall. */
#define FN 0
#define OFFSET 4
#define ARGS 8
#define ARGC 12
#define SENTINELS 16
#define AFTER 32
#define POPPED 48
#define EFLAGS 52
#define FPU_BEFORE 56
#define FPU_AFTER 58
#define MXCSR_BEFORE 60
#define MXCSR_AFTER 64

        .data
        .p2align 2
record: .long 0                         /* the CheckedCall of the running call */
frame:  .long 0                         /* the caller's %ebp */
at_call: .long 0                        /* %esp at the call instruction */

        .text
        .globl  SYMBOL(CallChecked)
#if defined(__ELF__)
        .type   SYMBOL(CallChecked), @function
#endif
SYMBOL(CallChecked):
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    8(%ebp), %eax
        movl    %eax, record
        movl    %ebp, frame
        fnstcw  FPU_BEFORE(%eax)
        stmxcsr MXCSR_BEFORE(%eax)
        movl    ARGS(%eax), %esi
        movl    ARGC(%eax), %ecx
        leal    0(,%ecx,4), %edx
        movl    %esp, %edi
        subl    %edx, %edi
        subl    $32, %edi               /* room below the saved registers */
        andl    $-16, %edi
        movl    OFFSET(%eax), %edx
        andl    $15, %edx
        addl    %edx, %edi              /* %edi = offset modulo 16 */
        movl    %edi, %esp
        cld
        rep movsl                       /* the arguments, first at the lowest address */
        movl    %esp, at_call
        movl    FN(%eax), %edx
        movl    SENTINELS(%eax), %ebx
        movl    SENTINELS+4(%eax), %esi
        movl    SENTINELS+8(%eax), %edi
        movl    SENTINELS+12(%eax), %ebp
        call    *%edx
        movl    record, %ecx
        movl    %ebx, AFTER(%ecx)
        movl    %esi, AFTER+4(%ecx)
        movl    %edi, AFTER+8(%ecx)
        movl    %ebp, AFTER+12(%ecx)
        movl    %esp, %edx
        subl    at_call, %edx
        movl    %edx, POPPED(%ecx)
        fnstcw  FPU_AFTER(%ecx)
        stmxcsr MXCSR_AFTER(%ecx)
        pushfl
        popl    %edx
        movl    %edx, EFLAGS(%ecx)
        movl    frame, %ebp
        leal    -12(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
#if defined(__ELF__)
        .size   SYMBOL(CallChecked), .-SYMBOL(CallChecked)
        .section .note.GNU-stack,"",@progbits
#endif
