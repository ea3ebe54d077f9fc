; Transfers: taken and not taken, with m the components of the instruction
; each one goes to (each prefix byte, opcode byte, ModR/M, SIB, the whole
; displacement and the whole immediate count one).
;
; expect: clocks=230 instructions=32 prefix-bytes=3 transfers32=0
;
; Working (m in brackets, with the target's encoding):
;   xor cx, cx                 xor r,r                          2
;   jcxz a1                    taken: 9 + m [B8 iw: 2]         11
;   mov ax, 1                  (a1)                             2
;   inc cx                     inc r (DEC's figure)             2
;   jcxz a2                    not taken                        5
;   cmp ax, 1                  cmp r,i                          2
;   je a2                      taken: 7 + m [C7 87 disp imm: 4] 11
;   mov word [bx+1234h], 5678h (a2) mov m,i                     2
;   cmp ax, 2                  cmp r,i                          2
;   je done                    not taken                        3
;   call sub1                  7 + m [66 D3 F8: 3]             10
;   sar eax, cl                sar r,r                          3
;   ret                        10 + m [EB rel8: 2]             12
;   jmp short a3               7 + m [BB iw: 2]                 9
;   mov bx, sub2               (a3) mov r,i                     2
;   call bx                    call r: 7 + m [66 0F B6 04: 4]  11
;   movzx eax, byte [si]       movzx r,m                        6
;   ret                        10 + m [FF 16 disp: 3]          13
;   call [subptr]              call m: 10 + m [4]              14
;   movzx eax, byte [si]                                        6
;   ret                        10 + m [B9 iw: 2]               12
;   mov cx, 3                                                   2
;   l1: cmp cx, 1 / je done / loop l1, CX = 3, 2, 1:
;     CX = 3: 2 + 3 (not taken) + 11 + m [83 F9 01: 3] = 19
;     CX = 2: the same                                  19
;     CX = 1: 2 + je taken 7 + m [B8 iw: 2]            11
;   mov ax, 4C00h              (done)                           2
;   int 21h                                                    37
;
;   2+11+2+2+5+2+11+2+2+3+10+3+12+9+2+11+6+13+14+6+12+2 = 142,
;   the loop 19 + 19 + 11 = 49, the exit 39: 230 clocks.
;   Instructions, one by one: xor, jcxz, mov, inc, jcxz, cmp, je, mov,
;   cmp, je, call, sar, ret, jmp, mov, call, movzx, ret, call, movzx, ret,
;   mov (22); cmp, je, loop, cmp, je, loop, cmp, je (8); mov, int (2): 32.
;   Prefix bytes: sar eax,cl and the two movzx, 3.
    bits 16
    org 100h
    xor cx, cx
    jcxz a1
    nop
a1:
    mov ax, 1
    inc cx
    jcxz a2
    cmp ax, 1
    je a2
    nop
a2:
    mov word [bx+1234h], 5678h
    cmp ax, 2
    je done
    call sub1
    jmp short a3
    nop
a3:
    mov bx, sub2
    call bx
    call [subptr]
    mov cx, 3
l1:
    cmp cx, 1
    je done
    loop l1
    nop
done:
    mov ax, 4C00h
    int 21h
sub1:
    sar eax, cl
    ret
sub2:
    movzx eax, byte [si]
    ret
subptr:
    dw sub2
