; The early-out multiplication: max(ceil(log2 |m|), 3) + 6 clocks for a
; multiplier m other than 0, 9 for 0, + 3 when the r/m operand is in memory.
; The multiplier is the r/m operand of the one- and two-operand forms and
; the immediate of the three-operand forms.
;
; expect: clocks=359 instructions=28 prefix-bytes=23 transfers32=5
;
; Working (m the multiplier; ceil(log2 3) = 2, raised to 3; ceil(log2 1000)
; = 10 as 2^10 = 1024; ceil(log2 2^24) = 24; ceil(log2 (2^32 - 1)) = 32):
;
;   mov eax, 7                    mov r,i              2
;   mov ebx, 3                    mov r,i              2
;   imul ebx                      m = 3: 3 + 6         9
;   mov ebx, 1000                 mov r,i              2
;   imul ebx                      m = 1000: 10 + 6    16
;   mov ebx, 1000000h             mov r,i              2
;   imul ebx                      m = 2^24: 24 + 6    30
;   imul dword [three]            9 + 3 (memory)      12
;   imul dword [thousand]         16 + 3              19
;   imul dword [big]              30 + 3              33
;   mov ecx, 5                    mov r,i              2
;   imul ecx, ebx                 r/m ebx = 2^24      30
;   imul ecx, [thousand]          16 + 3              19
;   imul ecx, ebx, 3              immediate 3          9
;   imul ecx, ebx, 1000           immediate 1000      16
;   imul ecx, [big], 1000         16 + 3 (memory)     19
;   imul ecx, ebx, -5             |-5| = 5: 3 + 6      9
;   mov ebx, -1000                mov r,i              2
;   imul ebx                      |-1000| = 1000      16
;   mov ebx, 0FFFFFFFFh           mov r,i              2
;   mul ebx                       unsigned 2^32 - 1:
;                                 32 + 6              38
;   xor ebx, ebx                  xor r,r              2
;   imul ebx                      m = 0                9
;   mov bx, 3                     mov r,i              2
;   imul bx                       m = 3                9
;   mul bx                        m = 3                9
;   mov ax, 4C00h                 mov r,i              2
;   int 21h                       int i               37
;
;   2+2+9+2+16+2+30+12+19+33+2+30+19+9+16+19+9+2+16+2+38+2+9+2+9+9+2+37
;   = 359 clocks, 28 instructions. Every instruction but the last five has
;   the operand-size prefix 66h: 23 prefix bytes. Five 32-bit reads (the
;   memory multiplicands and sources).
    bits 16
    org 100h
    mov eax, 7
    mov ebx, 3
    imul ebx
    mov ebx, 1000
    imul ebx
    mov ebx, 1000000h
    imul ebx
    imul dword [three]
    imul dword [thousand]
    imul dword [big]
    mov ecx, 5
    imul ecx, ebx
    imul ecx, [thousand]
    imul ecx, ebx, 3
    imul ecx, ebx, 1000
    imul ecx, [big], 1000
    imul ecx, ebx, -5
    mov ebx, -1000
    imul ebx
    mov ebx, 0FFFFFFFFh
    mul ebx
    xor ebx, ebx
    imul ebx
    mov bx, 3
    imul bx
    mul bx
    mov ax, 4C00h
    int 21h
three:
    dd 3
thousand:
    dd 1000
big:
    dd 1000000h
