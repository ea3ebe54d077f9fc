// CLASSPRB.COM, a test tool: TRILVX.COM's own start-up code (start.S, linked
// with the same com.ld) in front of this dosMain, which prints the processor
// class the flags test found ("class 2" on a 386, "class 3" on a 486 or
// later) instead of running the decoder.
    .code16

    .section .rodata
    .globl BANNER_TEXT, PROCESSOR_MESSAGE, MEMORY_MESSAGE
BANNER_TEXT:
    .ascii  "$"
PROCESSOR_MESSAGE:
    .ascii  "class 0 or 1\r\n$"
MEMORY_MESSAGE:
    .ascii  "no memory\r\n$"
classText:
    .ascii  "class "
classDigit:
    .ascii  "?\r\n$"

    .bss
    .globl dosProcessorClass
dosProcessorClass:
    .byte   0

    .text
    .globl dosMain
dosMain:
    mov     dosProcessorClass, %al
    add     $'0', %al
    mov     %al, classDigit
    mov     $classText, %dx
    mov     $0x09, %ah
    int     $0x21
    mov     $0x4C00, %ax
    int     $0x21
