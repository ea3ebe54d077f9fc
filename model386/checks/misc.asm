; Moves, ALU forms with memory as source and as destination (SUB as the
; manual prints it: 6 with memory the destination, 7 with memory the
; source, the reverse of ADD), the stack, shifts, divide, sign extension, an
; exchange with memory and a bit scan.
;
; expect: clocks=226 instructions=31 prefix-bytes=5 transfers32=3 two-register=2
;
; Working (the words at data start as 5 and 7):
;   mov ax, cs             mov r,s           2
;   mov es, ax             mov s,r           2
;   mov si, data           mov r,i           2
;   xor bx, bx             xor r,r           2
;   mov ax, [bx+si]        mov r,m           4   base and index: 1 two-register address
;   lea di, [bx+si+2]      lea               2   base and index: 1 more
;   add [si], ax           add m,r           7   [si] = 10
;   add ax, [si]           add r,m           6   ax = 15
;   sub [si], ax           sub m,r           6   [si] = FFFBh
;   sub ax, [si]           sub r,m           7
;   cmp [si], ax           cmp m,r           5
;   cmp ax, [si]           cmp r,m           6
;   test [si], ax          test m,r          5
;   push word [si]         push m            5
;   pop ax                 pop r             4
;   push ds                push s            2
;   pop es                 pop s             7
;   shl ax, 1              shl r,1           3
;   shl word [si], 3       shl m,i           7   [si] = FFD8h
;   rcr ax, cl             rcr r,r           9
;   mov dx, 0              mov r,i           2
;   mov ax, 100            mov r,i           2
;   mov cx, 7              mov r,i           2
;   div cx                 div r16          22
;   movsx eax, word [si]   movsx r,m         6   66h
;   mov ebx, [si]          mov r,m           4   66h; ebx = 0007FFD8h; a 32-bit read
;   xchg ebx, [si]         xchg m,r          5   66h; a 32-bit read and write
;   cdq                    cdq               2   66h
;   bsr ecx, ebx           10 + 3n           66h; the top set bit of 0007FFD8h
;                          is bit 18, so n = 31 - 18 = 13 zero bits: 10 + 39 = 49
;   mov ax, 4C00h          mov r,i           2
;   int 21h                int i            37
;
;   2+2+2+2+4+2+7+6+6+7+5+6+5+5+4+2+7+3+7+9+2+2+2+22+6+4+5+2+49+2+37
;   = 226 clocks, 31 instructions.
    bits 16
    org 100h
    mov ax, cs
    mov es, ax
    mov si, data
    xor bx, bx
    mov ax, [bx+si]
    lea di, [bx+si+2]
    add [si], ax
    add ax, [si]
    sub [si], ax
    sub ax, [si]
    cmp [si], ax
    cmp ax, [si]
    test [si], ax
    push word [si]
    pop ax
    push ds
    pop es
    shl ax, 1
    shl word [si], 3
    rcr ax, cl
    mov dx, 0
    mov ax, 100
    mov cx, 7
    div cx
    movsx eax, word [si]
    mov ebx, [si]
    xchg ebx, [si]
    cdq
    bsr ecx, ebx
    mov ax, 4C00h
    int 21h
data:
    dw 5, 7
