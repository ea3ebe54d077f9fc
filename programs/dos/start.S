// Start-up of TRILVX.COM. DOS enters at offset 100h with CS = DS = ES = SS =
// the program segment prefix and SP at the top of the segment.
//
// The banner and the processor check run first, in code that an 8086 can
// execute: the section .dosentry holds only 8086 instructions, so an 8086 or
// a 286 shows the banner and the processor message and ends with exit code
// 1. Only once the flags test has seen a 386 does the code go on to 32-bit
// registers and to the compiled program, which uses them everywhere.
    .code16

    .section .dosentry, "ax", @progbits
    .globl _start
_start:
    cld
    mov     $BANNER_TEXT, %dx
    call    printDollarText

    // An 8086 keeps flags bits 12 to 15 set whatever is written to them.
    pushf
    pop     %bx                     // the original flags, restored after each test
    mov     %bx, %ax
    and     $0x0FFF, %ax
    push    %ax
    popf
    pushf
    pop     %ax
    push    %bx
    popf
    and     $0xF000, %ax
    cmp     $0xF000, %ax
    je      processorTooOld

    // A 286 in real mode keeps them clear.
    mov     $0xF000, %ax
    push    %ax
    popf
    pushf
    pop     %ax
    push    %bx
    popf
    test    $0xF000, %ax
    jz      processorTooOld
    jmp     start386

processorTooOld:
    mov     $PROCESSOR_MESSAGE, %dx
    call    printDollarText
    mov     $0x4C01, %ax
    int     $0x21

// Prints the '$'-terminated text at DS:DX (DOS function 09h).
printDollarText:
    mov     $0x09, %ah
    int     $0x21
    ret

    .text
// From here on the processor is a 386 or later.
start386:
    // The alignment-check flag (bit 18) cannot be changed on a 386; it can
    // on a 486 or later. The 32-bit pushes and pops go to a 4-aligned stack.
    mov     %sp, %cx
    and     $0xFFFC, %sp
    pushfl
    popl    %eax
    movl    %eax, %edx
    xorl    $0x40000, %eax
    pushl   %eax
    popfl
    pushfl
    popl    %eax
    pushl   %edx
    popfl
    mov     %cx, %sp
    xorl    %edx, %eax
    mov     $2, %si
    testl   $0x40000, %eax
    jz      1f
    mov     $3, %si
1:
    // The memory block DOS gave the program must hold its zeroed data and
    // its stack; the word at offset 2 of the prefix is the segment just past
    // the block.
    mov     0x02, %ax
    mov     %cs, %bx
    sub     %bx, %ax
    cmp     $__memory_paragraphs, %ax
    jae     2f
    mov     $MEMORY_MESSAGE, %dx
    mov     $0x09, %ah
    int     $0x21
    mov     $0x4C01, %ax
    int     $0x21
2:
    // The program's own stack, with the upper halves of the 32-bit stack
    // and frame registers clear: compiled code addresses through them.
    mov     $__stack_top, %sp
    movzwl  %sp, %esp
    xorl    %ebp, %ebp

    // Zeroed data: DOS does not clear the memory past the file.
    mov     $__bss_start, %di
    mov     $__bss_end, %cx
    sub     %di, %cx
    xor     %al, %al
    rep stosb

    mov     %si, %ax
    mov     %al, dosProcessorClass

    // Give DOS back everything past the stack (ES is the prefix), so that
    // the memory check sees all the free memory there is.
    mov     $__memory_paragraphs, %bx
    mov     $0x4A, %ah
    int     $0x21

    calll   dosMain
    // dosMain ends the program; should it ever return, AL is the exit code.
    mov     $0x4C, %ah
    int     $0x21
