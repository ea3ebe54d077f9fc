// Two test tools for the memory check, assembled from this file with KEEP
// set to a number of paragraphs (-DKEEP=n):
//
// PROBEX.COM (-DPROBE): shrinks its own block to KEEP paragraphs, as
//   TRILVX.COM does at start-up, and prints the size of the largest free
//   block in decimal: what TRILVX.COM would claim when started in its place.
//   Its name is as long as TRILVX.COM's, so DOS gives both the same
//   environment block.
// HOLDMEM.COM: ends and stays resident with KEEP paragraphs, so that the
//   programs run after it find that much less free memory.
    .code16
    .text
    .globl _start
_start:
#ifdef PROBE
    mov     $KEEP, %bx
    mov     $0x4A, %ah              // ES is the program's own block
    int     $0x21
    mov     $0xFFFF, %bx            // never there: DOS says how much is
    mov     $0x48, %ah
    int     $0x21
    mov     %bx, %ax

    // The decimal digits of AX, from the end of the text backwards.
    mov     $digitsEnd, %di
    mov     $10, %cx
1:  xor     %dx, %dx
    div     %cx
    add     $'0', %dl
    dec     %di
    mov     %dl, (%di)
    test    %ax, %ax
    jnz     1b
    mov     %di, %dx
    mov     $0x09, %ah
    int     $0x21
    mov     $0x4C00, %ax
    int     $0x21

digits:
    .ascii  "00000"
digitsEnd:
    .ascii  "\r\n$"
#else
    mov     $KEEP, %dx
    mov     $0x3100, %ax
    int     $0x21
#endif
