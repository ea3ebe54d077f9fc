; REP MOVSD of 100 dwords: 5 + 4n = 405 clocks; the F3h and 66h prefixes
; are not charged by the table. 100 32-bit reads and 100 32-bit writes.
;
; expect: clocks=452 instructions=7 prefix-bytes=2 transfers32=200
;
; Working:
;   cld                   FC           2
;   mov si, source        BE iw        2
;   mov di, target        BF iw        2
;   mov cx, 100           B9 iw        2
;   rep movsd             F3 66 A5     5 + 4 x 100 = 405
;   mov ax, 4C00h         B8 iw        2
;   int 21h               CD 21       37
;   total 2 + 2 + 2 + 2 + 405 + 2 + 37 = 452 clocks
    bits 16
    org 100h
    cld
    mov si, source
    mov di, target
    mov cx, 100
    rep movsd
    mov ax, 4C00h
    int 21h
source:
    times 100 dd 12345678h
target:
    times 100 dd 0
