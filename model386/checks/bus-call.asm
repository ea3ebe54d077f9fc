; A call and a return, each emptying the queue, and a misaligned dword
; read: 2 bus cycles on the DX, 3 on the SX (the rules: model386/bus.h).
;
; expect: clocks=67 bus-dx0=71 bus-dx1=79 bus-sx0=75 bus-sx1=85
;
;   100 mov bx, data + 1   BB iw      2
;   103 call sub           E8 rel16   7 + m (m = 3: 66, 8B, ModR/M) = 10;
;                                     writes the return address, a word
;   106 mov ax, 4C00h      B8 iw      2
;   109 int 21h            CD 21     37
;   10B mov eax, [bx]      66 8B 07   4; reads the dword at 111h
;   10E ret                C3         10 + m (m = 2: B8, the immediate) = 12;
;                                     reads the return address
;   110 data (aligned)
; By the table 2 + 10 + 4 + 12 + 2 + 37 = 67; 3 transfers.
;
; Fetching starts over at the unit of the target once the transfer has
; begun and its own data has moved. The extra data clocks: DX 0ws 2 (the
; second cycle of the misaligned read); DX 1ws 1 + 4 + 1 (a clock a cycle,
; the read 2 cycles of 3 clocks); SX 0ws 4 (3 cycles for the read); SX 1ws
; 1 + 7 + 1 (3 cycles of 3 clocks for the read).
;
; DX, 0 wait states: 71 = 67 + 2 data + 2 (the first fetch)
;   mov bx 2-4, call 4-14, mov eax 14-20, ret 20-32, mov ax 32-34,
;   int 34-71
;   f100 0-2, f104 2-4, d 4-6; emptied: f108 6-8, f10C 8-10, f110 10-12,
;   f114 12-14, d d 14-18, f118 18-20, d 20-22; emptied: f104 22-24,
;   f108 24-26, f10C 26-28, f110 28-30, f114 32-34
;
; DX, 1 wait state: 79 = 67 + 6 data + 4 code (3 the first fetch, 1 the
; call) + 2 (mov eax's and ret's reads each wait for a fetch to end)
;   mov bx 3-5, call 6-17, mov eax 17-26, ret 26-40, mov ax 40-42,
;   int 42-79
;   f100 0-3, f104 3-6, d 6-9; emptied: f108 9-12, f10C 12-15,
;   f110 15-18, d d 18-24, f114 24-27, d 27-30; emptied: f104 30-33,
;   f108 33-36, f10C 36-39, f110 39-42
;
; SX, 0 wait states: 75 = 67 + 4 data + 4 (the first two fetches)
;   mov bx 4-6, call 6-16, mov eax 16-24, ret 24-36, mov ax 36-38,
;   int 38-75
;   f100 0-2, f102 2-4, f104 4-6, d 6-8; emptied: f10A 8-10, f10C 10-12,
;   f10E 12-14, f110 14-16, d d d 16-22, f112 22-24, d 24-26; emptied:
;   f106 26-28, f108 28-30, f10A 30-32, f10C 32-34, f10E 34-36,
;   f110 36-38
;
; SX, 1 wait state: 85 = 67 + 9 data + 7 code (6 the first two fetches, 1
; the call) + 2 (the two reads wait for a fetch)
;   mov bx 6-8, call 9-20, mov eax 20-32, ret 32-46, mov ax 46-48,
;   int 48-85
;   f100 0-3, f102 3-6, f104 6-9, d 9-12; emptied: f10A 12-15,
;   f10C 15-18, f10E 18-21, d d d 21-30, f110 30-33, d 33-36; emptied:
;   f106 36-39, f108 39-42, f10A 42-45, f10C 45-48
    bits 16
    org 100h
    mov bx, data + 1
    call sub
    mov ax, 4C00h
    int 21h
sub:
    mov eax, [bx]
    ret
    align 4
data:
    dd 0, 0
