; The loop of adds that the clock table's notes work through: 20 clocks
; for each taken pass, 13 for the last, not-taken one.
;
; expect: clocks=118 instructions=21 prefix-bytes=5 transfers32=4 two-register=0 code-bytes=50
;
; Working, by the table (Intel's 80386 Programmer's Reference Manual,
; chapter 17); m = the components of the instruction a transfer goes to:
;
;   mov si, data          BE iw        mov r,i         2
;   mov cx, 4             B9 iw        mov r,i         2
;   xor eax, eax          66 31 C0     xor r,r         2
; top:
;   add eax, [si]         66 03 04     add r,m         6
;   add si, 4             83 C6 04     add r,i         2
;   dec cx                49           dec r           2
;   jnz top               75 rel8      taken: 7 + m, m = 3 (66, 03, ModR/M) = 10
;                                      not taken: 3
;   mov ax, 4C00h         B8 iw        mov r,i         2
;   int 21h               CD 21        int i          37
;
;   set-up 2 + 2 + 2 = 6
;   passes 1 to 3: 6 + 2 + 2 + 10 = 20 each, 60; pass 4: 6 + 2 + 2 + 3 = 13
;   exit 2 + 37 = 39
;   total 6 + 60 + 13 + 39 = 118 clocks
;
; Instructions 3 + 4 x 4 + 2 = 21. Prefix bytes: xor eax,eax once and
; add eax,[si] four times, 5. Four 32-bit reads. Code bytes 3 + 3 + 3 +
; 4 x (3 + 3 + 1 + 2) + 3 + 2 = 50.
    bits 16
    org 100h
    mov si, data
    mov cx, 4
    xor eax, eax
top:
    add eax, [si]
    add si, 4
    dec cx
    jnz top
    mov ax, 4C00h
    int 21h
data:
    dd 1, 2, 3, 4
