; String instructions with their real repetition counts: a REP with CX = 0
; processes nothing; REPE/REPNE count the comparisons made, the last one
; included.
;
; expect: clocks=189 instructions=21 prefix-bytes=4 transfers32=0
;
; Working:
;   cld                       2
;   xor cx, cx                2
;   mov di, buf               2
;   rep stosb                 CX = 0: 5 + 5 x 0 = 5
;   mov si, left              2
;   mov di, right             2
;   mov cx, 10                2
;   repe cmpsb                left and right differ at the 4th byte:
;                             4 comparisons, 5 + 9 x 4 = 41
;   mov di, right             2
;   mov cx, 10                2
;   mov al, 3                 2
;   repne scasb               3 is the 3rd byte: 3 comparisons, 5 + 8 x 3 = 29
;   mov si, left              2
;   mov di, buf               2
;   movsb                     7
;   stosw                     4
;   lodsb                     5
;   mov cx, 6                 2
;   rep stosw                 5 + 5 x 6 = 35
;   mov ax, 4C00h             2
;   int 21h                  37
;   total 2+2+2+5+2+2+2+41+2+2+2+29+2+2+7+4+5+2+35+2+37 = 189 clocks
;   Prefix bytes: the four REP prefixes.
    bits 16
    org 100h
    cld
    xor cx, cx
    mov di, buf
    rep stosb
    mov si, left
    mov di, right
    mov cx, 10
    repe cmpsb
    mov di, right
    mov cx, 10
    mov al, 3
    repne scasb
    mov si, left
    mov di, buf
    movsb
    stosw
    lodsb
    mov cx, 6
    rep stosw
    mov ax, 4C00h
    int 21h
left:
    db 1, 2, 3, 4, 5, 6, 7, 8, 9, 10
right:
    db 1, 2, 3, 9, 5, 6, 7, 8, 9, 10
buf:
    times 32 db 0
