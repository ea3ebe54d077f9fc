// SCRDUMP.COM, a test tool: writes what the colour text screen shows to
// SCREEN.BIN, so that a test can look at what a program drew. The file holds
// the text columns, the active page, the cursor row and column on that page
// (one byte each), then 25 rows of character and attribute bytes from the
// start of the text buffer at B800h.
    .code16
    .text
    .globl _start
_start:
    mov     $0x0F, %ah              // columns in AH, active page in BH
    int     $0x10
    mov     %ah, header
    mov     %bh, header + 1
    mov     $0x03, %ah              // cursor of page BH: row DH, column DL
    int     $0x10
    mov     %dh, header + 2
    mov     %dl, header + 3

    mov     $name, %dx
    xor     %cx, %cx
    mov     $0x3C, %ah
    int     $0x21
    jc      failed
    mov     %ax, %bx

    mov     $header, %dx
    mov     $4, %cx
    mov     $0x40, %ah
    int     $0x21
    jc      failed

    // 25 rows of the reported width, two bytes a cell.
    mov     header, %al
    mov     $50, %cl
    mul     %cl
    mov     %ax, %cx
    push    %ds
    mov     $0xB800, %ax
    mov     %ax, %ds
    xor     %dx, %dx
    mov     $0x40, %ah
    int     $0x21
    pop     %ds
    jc      failed

    mov     $0x3E, %ah
    int     $0x21
    mov     $0x4C00, %ax
    int     $0x21
failed:
    mov     $0x4C01, %ax
    int     $0x21

name:
    .asciz  "SCREEN.BIN"
header:
    .byte   0, 0, 0, 0
